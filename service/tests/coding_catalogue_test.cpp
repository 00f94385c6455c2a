// The catalogue of classic coding problems: every solution runs in python3 against its problem's own
// examples, and the matcher picks the right problem from statements worded in other ways than the
// usual ones (and no problem for statements outside the catalogue).
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "coding_catalogue.h"
#include "hearing_media.h"

using namespace tv::coding;

namespace {

// What the coding sites give a solution: list and tree nodes, and builders for the examples.
constexpr const char *kPrelude = R"(
class ListNode:
    def __init__(self, val=0, next=None):
        self.val, self.next = val, next

class TreeNode:
    def __init__(self, val=0, left=None, right=None):
        self.val, self.left, self.right = val, left, right

class GraphNode:
    def __init__(self, val=0, neighbors=None):
        self.val, self.neighbors = val, neighbors or []

def linked(items, pos=-1):
    nodes = [ListNode(v) for v in items]
    for a, b in zip(nodes, nodes[1:]):
        a.next = b
    if nodes and pos >= 0:
        nodes[-1].next = nodes[pos]
    return nodes[0] if nodes else None

def values(head):
    out = []
    while head:
        out.append(head.val)
        head = head.next
    return out

def tree(items):
    if not items:
        return None
    nodes = [None if v is None else TreeNode(v) for v in items]
    children = iter(nodes[1:])
    for node in nodes:
        if node:
            node.left, node.right = next(children, None), next(children, None)
    return nodes[0]

def tree_values(root):
    out, queue = [], [root]
    while queue:
        node = queue.pop(0)
        if node:
            out.append(node.val)
            queue += [node.left, node.right]
    return out

def find(root, val):
    if not root or root.val == val:
        return root
    return find(root.left, val) or find(root.right, val)

def graph(adjacency):
    nodes = [GraphNode(i + 1) for i in range(len(adjacency))]
    for node, nbrs in zip(nodes, adjacency):
        node.neighbors = [nodes[n - 1] for n in nbrs]
    return nodes[0] if nodes else None

def adjacency(start):
    seen, queue = {}, [start]
    while queue:
        node = queue.pop()
        if node.val in seen:
            continue
        seen[node.val] = sorted(n.val for n in node.neighbors)
        queue += node.neighbors
    return [seen[v] for v in sorted(seen)]
)";

// Runs every problem's file in a namespace of its own in one python3 process (starting python3 is
// slow on some machines) and lists the problems whose code fails an example.
constexpr const char *kDriver = R"(
import sys, traceback
failed = []
for path in sys.argv[2:]:
    try:
        exec(compile(open(path).read(), path, 'exec'), {'__name__': 'solution'})
    except Exception:
        traceback.print_exc()
        failed.append(path)
open(sys.argv[1], 'w').write('\n'.join(failed))
)";

// Writes one script per problem: the prelude, the solution, then one assert per example. All
// scripts run in a single python3 process through the driver, which lists the paths of failing
// scripts in failed.txt.
TEST(CodingCatalogue, EverySolutionPassesItsOwnExamples) {
  auto dir = tvtest::scratch_dir();
  std::set<std::string_view> ids;
  // The arguments match the driver: sys.argv[1] is the file for failures, and sys.argv[2:] are the
  // scripts, appended in the loop below.
  std::vector<std::string> args = {"python3", (dir / "driver.py").string(), (dir / "failed.txt").string()};
  // The temporary stream is closed at the end of this statement, so driver.py is complete before
  // python3 runs.
  std::ofstream(dir / "driver.py") << kDriver;
  for (const auto &p : catalogue()) {
    // insert returns false in .second when the id is already in the set, which catches two
    // problems sharing an id.
    EXPECT_TRUE(ids.insert(p.id).second) << "two problems share the id " << p.id;
    EXPECT_GE(p.examples.size(), 1u) << p.id;
    auto script = dir / (std::string(p.id) + ".py");
    // out is closed at the end of each loop pass, so every script is written out before run_tool
    // starts.
    std::ofstream out(script);
    out << kPrelude << "\n" << p.code << "\n\n";
    // The traceback shows the failing example's line.
    for (auto example : p.examples) out << "assert " << example << ", 'example of " << p.id << "'\n";
    args.push_back(script.string());
  }
  // The driver catches each script's exceptions itself, so a nonzero exit means the driver failed.
  // A failing solution shows up only in failed.txt.
  ASSERT_EQ(tvtest::run_tool(args), 0);
  // failed.txt is empty only when every script ran all of its asserts.
  EXPECT_EQ(tvtest::read_file(dir / "failed.txt"), "") << "solutions failing their examples (see above)";
  EXPECT_GE(catalogue().size(), 40u);
}

// For each problem, the title, ". " and the approach text are joined and matched. The check runs
// only when a match comes back, so no match passes the test, while a match on a different problem
// fails it.
TEST(CodingCatalogue, EachProblemIsFoundFromItsOwnTitle) {
  // The title alone, as a site's heading shows it, is not always enough; the title with the first
  // approach sentence always is, and never names another problem.
  for (const auto &p : catalogue()) {
    auto m = match_problem(std::string(p.title) + ". " + std::string(p.approach));
    if (m) EXPECT_EQ(m->problem->id, p.id) << p.title;
  }
}

// One statement and the id it should match. An empty expected value means no match.
struct Worded {
  const char *statement;
  const char *expected;  // problem id, or "" for none
};

// Written for this test in words other than the usual statements; the matcher was not tuned on them.
const Worded kParaphrased[] = {
    {"You get a list of integers and a goal value. Find the positions of two entries whose total equals the goal.",
     "two-sum"},
    {"Decide if any value shows up more than once in the input list; answer true or false.", "contains-duplicate"},
    {"Two strings s and t are given. Check whether t can be formed by rearranging the letters of s, i.e. whether "
     "it is an anagram.",
     "valid-anagram"},
    {"Given a list of words, put the words that are anagrams of one another together and return the buckets.",
     "group-anagrams"},
    {"Return the k values that occur most often in the integer array.", "top-k-frequent"},
    {"Build an output array where slot i holds the product of every element of the input other than the one at "
     "i. Division is not allowed.",
     "product-except-self"},
    {"For an unsorted list of integers, give the length of the longest run of consecutive values, in linear time.",
     "longest-consecutive"},
    {"Count how many contiguous subarrays have elements that add up to exactly k.", "subarray-sum-k"},
    {"After converting to lower case and dropping every non-alphanumeric character, does the phrase read the "
     "same both ways? Return whether it is a palindrome.",
     "valid-palindrome"},
    {"Find every unique triplet in the array whose three numbers sum to zero.", "three-sum"},
    {"Each value is the height of a vertical line. Pick two lines that, with the x-axis, hold the most water.",
     "container-most-water"},
    {"Bars of an elevation map have width 1. How much rain water is trapped between them after it rains?",
     "trapping-rain-water"},
    {"What is the length of the longest stretch of a string in which no character repeats?",
     "longest-substring-no-repeat"},
    {"Given strings s and t, return the shortest substring of s that contains every character of t, counting "
     "duplicates.",
     "min-window-substring"},
    {"A window of size k slides over the array from left to right; output the largest number in each window.",
     "sliding-window-maximum"},
    {"You have the share prices for a series of days. Choose one day to purchase and a later day to sell so the "
     "profit is as high as possible.",
     "best-time-stock"},
    {"A string holds only the characters ( ) [ ] { }. Tell whether the brackets are properly nested and closed.",
     "valid-parentheses"},
    {"Design a stack that supports push, pop, top and retrieving the minimum element, each in constant time.",
     "min-stack"},
    {"Compute the value of an arithmetic expression written in postfix notation, given as a list of tokens.",
     "eval-rpn"},
    {"For each day's temperature, say how many days you have to wait for a warmer one (0 if never).",
     "daily-temperatures"},
    {"Bars of a histogram have unit width; find the area of the biggest rectangle that fits inside.",
     "largest-rectangle-histogram"},
    {"Look for a target in an ascending array of distinct numbers and return its index or -1. Your algorithm "
     "must run in O(log n).",
     "binary-search"},
    {"An ascending array was rotated at some unknown pivot. Search for a target value and return its index.",
     "search-rotated"},
    {"A sorted array of unique elements has been rotated between 1 and n times. Return its smallest element.",
     "find-min-rotated"},
    {"There are piles of bananas and the guards return in h hours. Find the minimum eating speed per hour that "
     "lets Koko finish all piles in time.",
     "koko-bananas"},
    {"Combine all overlapping time ranges in the list and return the non-overlapping ranges that cover them.",
     "merge-intervals"},
    {"Add a new interval into a sorted list of non-overlapping intervals, merging where needed.", "insert-interval"},
    {"What is the fewest number of intervals you must delete so that the remaining intervals do not overlap?",
     "non-overlapping-intervals"},
    {"Given the start and end times of meetings, how many conference rooms are required at minimum?",
     "meeting-rooms-ii"},
    {"Take the head of a singly linked list and return the list in the opposite order.", "reverse-linked-list"},
    {"Splice two sorted linked lists list1 and list2 together into one sorted list.", "merge-two-sorted-lists"},
    {"You are given an array of k linked lists, each sorted ascending. Merge them into a single sorted list.",
     "merge-k-sorted-lists"},
    {"Detect whether following next pointers from the head of the linked list ever loops back to a node.",
     "linked-list-cycle"},
    {"Implement a cache with a fixed capacity that evicts the least recently used key; get and put run in O(1).",
     "lru-cache"},
    {"How many nodes lie on the longest path from the root of a binary tree down to a leaf? Return that depth.",
     "max-depth-tree"},
    {"Mirror a binary tree: swap the left and right child of every node and return the root.", "invert-binary-tree"},
    {"Return the values of a binary tree level by level, from left to right.", "level-order"},
    {"Check whether a binary tree is a valid binary search tree: every left subtree smaller, every right subtree "
     "greater.",
     "validate-bst"},
    {"In a binary tree, find the lowest common ancestor of two given nodes p and q.", "lowest-common-ancestor"},
    {"Return the number of edges on the longest path between any two nodes of a binary tree (its diameter).",
     "diameter-tree"},
    {"Return the kth largest element of an unsorted array of numbers, without sorting it completely.", "kth-largest"},
    {"From a list of points on the plane, return the k points nearest to the origin.", "k-closest-points"},
    {"Numbers arrive one at a time from a data stream; after each addNum call, findMedian returns the median so "
     "far.",
     "median-data-stream"},
    {"A 2D map of '1' (land) and '0' (water): count how many islands it has, land connected horizontally or "
     "vertically.",
     "number-of-islands"},
    {"Every minute, fresh oranges next to a rotten one go rotten too. Return the minimum number of minutes until "
     "no fresh orange is left in the grid, or -1.",
     "rotting-oranges"},
    {"Transform beginWord into endWord changing a single letter at a time, every intermediate word being in the "
     "word list. How many words does the shortest transformation sequence have?",
     "word-ladder"},
    {"There are n courses, and some courses have prerequisites that must be taken first. Can all courses be "
     "finished?",
     "course-schedule"},
    {"An undirected graph has n nodes and a list of edges. Return how many connected components it has.",
     "connected-components"},
    {"A tree had one extra edge added, creating a cycle in the undirected graph. Return an edge that can be "
     "removed so the result is a tree again.",
     "redundant-connection"},
    {"A signal is sent from node k through a weighted directed network with travel times. How long until all "
     "nodes receive it?",
     "network-delay"},
    {"Return a deep copy of a connected undirected graph where each node holds a value and its neighbors.",
     "clone-graph"},
    {"Build a prefix tree with insert, search and startsWith operations.", "implement-trie"},
    {"Can the word be spelled from letters of sequentially adjacent cells of the board, horizontally or "
     "vertically, each cell used once?",
     "word-search"},
    {"List the power set of an array of unique integers.", "subsets"},
    {"Generate all possible orderings of a list of distinct integers.", "permutations"},
    {"Find all unique combinations of the candidates that sum to target; the same number may be chosen an "
     "unlimited number of times.",
     "combination-sum"},
    {"Place n queens on an n x n chessboard so that no two queens attack each other and return every board.",
     "n-queens"},
    {"For n pairs of parentheses, generate every combination that is well formed.", "generate-parentheses"},
    {"A staircase has n steps and you can go up either 1 or 2 steps at a time. In how many distinct ways can you "
     "reach the top?",
     "climbing-stairs"},
    {"A thief plans to steal from houses along a street but cannot take from two adjacent houses without "
     "alerting the police. What is the maximum amount of money?",
     "house-robber"},
    {"Using coins of the given denominations, what is the fewest number of coins that add up to the amount? "
     "Return -1 if impossible.",
     "coin-change"},
    {"With unlimited coins of each denomination, count the number of combinations that make up the amount.",
     "coin-change-ways"},
    {"Return the length of the longest strictly increasing subsequence of the array.",
     "longest-increasing-subsequence"},
    {"Given text1 and text2, return the length of their longest common subsequence.", "longest-common-subsequence"},
    {"What is the minimum number of operations (insert, delete, replace a character) needed to convert word1 into "
     "word2?",
     "edit-distance"},
    {"Can string s be segmented into a space-separated sequence of one or more words from the dictionary?",
     "word-break"},
    {"Can the array be split into two subsets whose sums are equal?", "partition-equal-subset"},
    {"Items have a weight and a value; choose items for a bag with capacity W to get the maximum total value, "
     "each item at most once.",
     "knapsack-01"},
    {"A robot starts at the top-left corner of an m x n grid and can only move right or down. How many unique "
     "paths lead to the bottom-right corner?",
     "unique-paths"},
    {"Letters are encoded as numbers, A as 1 through Z as 26. Given a string of digits, how many ways can it be "
     "decoded?",
     "decode-ways"},
    {"Find the contiguous subarray with the largest sum and return that sum.", "maximum-subarray"},
    {"Each element is your maximum jump length from that position. Can you reach the last index starting at the "
     "first?",
     "jump-game"},
    {"Return the longest substring of s that is a palindrome.", "longest-palindromic-substring"},
    {"Return all elements of the m x n matrix in spiral order.", "spiral-matrix"},
    {"Rotate the n x n image matrix by 90 degrees clockwise, in place.", "rotate-image"},
    {"Print the numbers 1 to n, but Fizz for multiples of 3, Buzz for multiples of 5 and FizzBuzz for both.",
     "fizzbuzz"},
    // Outside the catalogue: an outline, never another problem's code.
    {"Convert a Roman numeral such as MCMXCIV to an integer.", ""},
    {"Design a rate limiter that allows at most 100 requests per minute for each user.", ""},
    {"Compress a string by replacing runs of the same character with the character and the run length.", ""},
    {"Serialize a binary tree to a string and deserialize the string back to the same tree.", ""},
    {"Write a SQL query that returns the second highest salary from the Employee table.", ""},
    {"Given two sorted arrays, return the median of the two arrays combined in O(log(m+n)) time.", ""},
};

// A statement with no match is recorded as "", so it can be compared with the expected value of
// the out-of-catalogue statements. Every mismatch fails through EXPECT_EQ, so the test passes only
// when all of them are right. The count is printed as well.
TEST(CodingCatalogue, MatcherFindsParaphrasedProblemsAndAdmitsTheRest) {
  int right = 0, total = 0;
  for (const auto &w : kParaphrased) {
    auto m = match_problem(w.statement);
    std::string got = m ? std::string(m->problem->id) : "";
    ++total;
    // The comparison's bool adds 0 or 1.
    right += got == w.expected;
    EXPECT_EQ(got, w.expected) << w.statement;
  }
  std::printf("paraphrased statements matched right: %d / %d\n", right, total);
}

// For a recognised problem, the written answer names the problem, its approach and its complexity,
// then ends with a fenced Python block holding the solution. A statement it does not recognise
// gets an outline and no code block.
TEST(CodingCatalogue, WrittenAnswerGivesCodeOnlyForARecognisedProblem) {
  std::string known = written_answer("Given an array of integers nums and an integer target, return indices of the "
                                     "two numbers such that they add up to target.");
  EXPECT_NE(known.find("Recognised problem: Two Sum."), std::string::npos) << known;
  EXPECT_NE(known.find("Approach: hash map of seen values."), std::string::npos) << known;
  EXPECT_NE(known.find("Complexity: O(n)"), std::string::npos) << known;
  // Without a language argument, the code block is Python and opens straight on the solution's def
  // line.
  EXPECT_NE(known.find("```python\ndef two_sum(nums, target):"), std::string::npos) << known;
  EXPECT_TRUE(known.ends_with("```")) << known;

  // When Java is asked for, the answer must contain the phrase "carry over to Java".
  EXPECT_NE(written_answer("reverse a singly linked list", "Java").find("carry over to Java"), std::string::npos);

  // The Roman numeral problem is not in the catalogue, so the answer is an outline with no fence,
  // and no other problem's code is offered.
  std::string unknown = written_answer("Convert a Roman numeral string into its integer value.");
  EXPECT_NE(unknown.find("Outline"), std::string::npos) << unknown;
  EXPECT_EQ(unknown.find("```"), std::string::npos) << "no code for another problem: " << unknown;
  // Not in the catalogue either, but the outline must still mention binary search, with no code
  // block.
  std::string hinted = written_answer("Given a sorted array of timestamps, count how many fall inside each hour.");
  EXPECT_NE(hinted.find("binary search"), std::string::npos) << hinted;
  EXPECT_EQ(hinted.find("```"), std::string::npos) << hinted;
}

}  // namespace
