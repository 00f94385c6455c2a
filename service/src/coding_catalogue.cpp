#include "coding_catalogue.h"

#include <algorithm>
#include <cctype>

namespace tv::coding {

const std::vector<Problem> &catalogue() {
  static const std::vector<Problem> problems = {
      // --- arrays and hashing -------------------------------------------------------------------
      {"two-sum", "Two Sum", "hash map of seen values",
       "!two numbers|two elements|two values|two entries|two integers|two distinct|two different|two indices|pair*|"
       "two of|two items;!sum|sums|add up|adds up|added|total|equal to target;target|given value;indices|index|"
       "positions;-three|triplet*|3sum|four|quadruplet*|closest|subarray|count the number|bst|tree|linked list",
       "I walk through the array once and keep a hash map from each value to its index. For every number I check "
       "whether target minus that number is already in the map; if it is, those two indices are the answer, "
       "otherwise I store the current number and move on.",
       "O(n) time and O(n) extra space, one pass.",
       R"(def two_sum(nums, target):
    seen = {}
    for i, x in enumerate(nums):
        if target - x in seen:
            return [seen[target - x], i]
        seen[x] = i
    return [])",
       {"two_sum([2, 7, 11, 15], 9) == [0, 1]", "two_sum([3, 2, 4], 6) == [1, 2]", "two_sum([3, 3], 6) == [0, 1]"}},
      {"contains-duplicate", "Contains Duplicate", "hash set",
       "!duplicate*|appears at least twice|appear twice|repeated|same value twice|more than once;!true|false|"
       "whether|boolean|check;-remove|delete|in place|missing|linked list|nearby|within k|index of|find the duplicate",
       "I put the numbers into a set as I go; the first number that is already in the set is a duplicate. If the "
       "loop ends, every value was distinct.",
       "O(n) time and O(n) space.",
       R"(def contains_duplicate(nums):
    seen = set()
    for x in nums:
        if x in seen:
            return True
        seen.add(x)
    return False)",
       {"contains_duplicate([1, 2, 3, 1]) is True", "contains_duplicate([1, 2, 3, 4]) is False",
        "contains_duplicate([1, 1, 1, 3, 3, 4, 3, 2, 4, 2]) is True"}},
      {"valid-anagram", "Valid Anagram", "character counts",
       "!anagram*;!two strings|string s and t|strings s and t|s and t|second string|another string|other string;"
       "-group*|all anagrams|start indices|substring*|list of strings|array of strings",
       "Two strings are anagrams when they use the same letters the same number of times, so I count the letters "
       "of both and compare the counts.",
       "O(n) time and O(k) space for the k different characters.",
       R"(from collections import Counter

def is_anagram(s, t):
    return len(s) == len(t) and Counter(s) == Counter(t))",
       {"is_anagram('anagram', 'nagaram') is True", "is_anagram('rat', 'car') is False"}},
      {"group-anagrams", "Group Anagrams", "hash map keyed by sorted letters",
       "!anagram*;!group*|together|buckets|categor*|cluster*;array of strings|list of strings|list of words|strs|words",
       "Words that are anagrams of each other have the same letters in sorted order, so I use the sorted word as "
       "a key in a hash map and collect the words under their key.",
       "O(n * k log k) time for n words of length up to k, O(n * k) space.",
       R"(from collections import defaultdict

def group_anagrams(strs):
    groups = defaultdict(list)
    for word in strs:
        groups[''.join(sorted(word))].append(word)
    return list(groups.values()))",
       {"sorted(map(sorted, group_anagrams(['eat', 'tea', 'tan', 'ate', 'nat', 'bat']))) == "
        "[['ate', 'eat', 'tea'], ['bat'], ['nat', 'tan']]",
        "group_anagrams(['']) == [['']]", "group_anagrams(['a']) == [['a']]"}},
      {"top-k-frequent", "Top K Frequent Elements", "counting, then bucket by frequency",
       "!frequent|frequency|frequencies|occur*|appear* most|most common|most often;!k|top;elements|numbers|values|"
       "integers;-words|strings|sorted by frequency|sort characters",
       "I count every value with a hash map, then put each value in a bucket indexed by its count. Walking the "
       "buckets from the highest count down gives the k most frequent values without a full sort.",
       "O(n) time and O(n) space.",
       R"(from collections import Counter

def top_k_frequent(nums, k):
    buckets = [[] for _ in range(len(nums) + 1)]
    for value, count in Counter(nums).items():
        buckets[count].append(value)
    out = []
    for count in range(len(nums), 0, -1):
        for value in buckets[count]:
            out.append(value)
            if len(out) == k:
                return out
    return out)",
       {"sorted(top_k_frequent([1, 1, 1, 2, 2, 3], 2)) == [1, 2]", "top_k_frequent([1], 1) == [1]"}},
      {"product-except-self", "Product of Array Except Self", "prefix and suffix products",
       "!product*;!except|other than|excluding|all the other|all other|other elements;without division|"
       "without using division|division operator|answer i",
       "For each position the answer is the product of everything to its left times everything to its right. I "
       "fill the output with running products from the left, then multiply in running products from the right, "
       "so no division is needed.",
       "O(n) time and O(1) extra space besides the output.",
       R"(def product_except_self(nums):
    n = len(nums)
    out = [1] * n
    left = 1
    for i in range(n):
        out[i] = left
        left *= nums[i]
    right = 1
    for i in range(n - 1, -1, -1):
        out[i] *= right
        right *= nums[i]
    return out)",
       {"product_except_self([1, 2, 3, 4]) == [24, 12, 8, 6]",
        "product_except_self([-1, 1, 0, -3, 3]) == [0, 0, 9, 0, 0]"}},
      {"longest-consecutive", "Longest Consecutive Sequence", "hash set, counting from run starts",
       "!consecutive;!longest|length|maximum length|max length|longest run;sequence|run|streak;unsorted|o n time|"
       "linear time;-subarray|substring|ones|binary|increasing subsequence",
       "I put every number in a set. A number starts a run only when number minus one is not in the set; from "
       "each start I count upwards while the next number is present. Each number is visited a constant number "
       "of times.",
       "O(n) time and O(n) space.",
       R"(def longest_consecutive(nums):
    values = set(nums)
    best = 0
    for x in values:
        if x - 1 not in values:
            length = 1
            while x + length in values:
                length += 1
            best = max(best, length)
    return best)",
       {"longest_consecutive([100, 4, 200, 1, 3, 2]) == 4",
        "longest_consecutive([0, 3, 7, 2, 5, 8, 4, 6, 0, 1]) == 9", "longest_consecutive([]) == 0"}},
      {"subarray-sum-k", "Subarray Sum Equals K", "prefix sums with a hash map of counts",
       "!subarray*|contiguous|continuous;!sum|sums|add up|adds up|total;!number of|count|how many|total number;"
       "k|target;-maximum|largest|minimum|smallest|length|longest|shortest|product|divisible",
       "A subarray sums to k when two prefix sums differ by k. I keep a running prefix sum and a hash map counting "
       "how often each prefix sum has been seen; at each step I add the count of prefix sum minus k.",
       "O(n) time and O(n) space.",
       R"(from collections import defaultdict

def subarray_sum(nums, k):
    seen = defaultdict(int)
    seen[0] = 1
    total = count = 0
    for x in nums:
        total += x
        count += seen[total - k]
        seen[total] += 1
    return count)",
       {"subarray_sum([1, 1, 1], 2) == 2", "subarray_sum([1, 2, 3], 3) == 2"}},
      // --- two pointers -------------------------------------------------------------------------
      {"valid-palindrome", "Valid Palindrome", "two pointers from both ends",
       "!palindrome;!alphanumeric|non alphanumeric|ignoring cases|ignore case|ignoring case|punctuation|"
       "letters and digits|spaces;string|phrase|sentence;-longest|substring*|partition*|number|linked list|"
       "at most one|delete|remove",
       "I move one pointer from the start and one from the end, skipping characters that are not letters or "
       "digits, and compare the rest case-insensitively. Any mismatch means it is not a palindrome.",
       "O(n) time and O(1) extra space.",
       R"(def is_palindrome(s):
    i, j = 0, len(s) - 1
    while i < j:
        if not s[i].isalnum():
            i += 1
        elif not s[j].isalnum():
            j -= 1
        elif s[i].lower() != s[j].lower():
            return False
        else:
            i, j = i + 1, j - 1
    return True)",
       {"is_palindrome('A man, a plan, a canal: Panama') is True", "is_palindrome('race a car') is False",
        "is_palindrome(' ') is True"}},
      {"three-sum", "3Sum", "sort, then two pointers",
       "!three|triplet*|3sum|3 numbers|3 elements;sum|sums|add up|adds up|zero|0;distinct|duplicate|unique;"
       "-closest|smaller|four|quadruplet*|multiplicity|count the number",
       "I sort the array. For each first element I look for the other two with two pointers moving inwards from "
       "both ends of the rest: too small moves the left pointer, too large the right one. Skipping equal values "
       "keeps the triplets unique.",
       "O(n^2) time and O(1) extra space besides the output (the sort aside).",
       R"(def three_sum(nums):
    nums = sorted(nums)
    out = []
    for i in range(len(nums) - 2):
        if i > 0 and nums[i] == nums[i - 1]:
            continue
        lo, hi = i + 1, len(nums) - 1
        while lo < hi:
            total = nums[i] + nums[lo] + nums[hi]
            if total < 0:
                lo += 1
            elif total > 0:
                hi -= 1
            else:
                out.append([nums[i], nums[lo], nums[hi]])
                while lo < hi and nums[lo] == nums[lo + 1]:
                    lo += 1
                lo, hi = lo + 1, hi - 1
    return out)",
       {"sorted(three_sum([-1, 0, 1, 2, -1, -4])) == [[-1, -1, 2], [-1, 0, 1]]", "three_sum([0, 1, 1]) == []",
        "three_sum([0, 0, 0]) == [[0, 0, 0]]"}},
      {"container-most-water", "Container With Most Water", "two pointers from both ends",
       "!water|container;!most|maximum|max|largest;height*|lines|vertical|walls;-trap*|rain*|after raining|"
       "elevation|units of",
       "I start with the widest container, one pointer at each end. The area is limited by the shorter line, so "
       "I always move the shorter side inwards, the only move that can find a taller limit, and keep the best area.",
       "O(n) time and O(1) space.",
       R"(def max_area(height):
    i, j = 0, len(height) - 1
    best = 0
    while i < j:
        best = max(best, (j - i) * min(height[i], height[j]))
        if height[i] < height[j]:
            i += 1
        else:
            j -= 1
    return best)",
       {"max_area([1, 8, 6, 2, 5, 4, 8, 3, 7]) == 49", "max_area([1, 1]) == 1"}},
      {"trapping-rain-water", "Trapping Rain Water", "two pointers with running maxima",
       "!trap*|rain*|collect water|hold water|held water|water can be|water it can;!elevation|height*|bars|"
       "histogram|walls|blocks;-container|most water|two lines",
       "Water above a bar is the smaller of the highest bar to its left and to its right, minus its own height. "
       "With two pointers I keep the running maximum from each side and always settle the side whose maximum is "
       "lower, because that side's level is already decided.",
       "O(n) time and O(1) space.",
       R"(def trap(height):
    i, j = 0, len(height) - 1
    left_max = right_max = water = 0
    while i < j:
        if height[i] < height[j]:
            left_max = max(left_max, height[i])
            water += left_max - height[i]
            i += 1
        else:
            right_max = max(right_max, height[j])
            water += right_max - height[j]
            j -= 1
    return water)",
       {"trap([0, 1, 0, 2, 1, 0, 1, 3, 2, 1, 2, 1]) == 6", "trap([4, 2, 0, 3, 2, 5]) == 9"}},
      // --- sliding window -----------------------------------------------------------------------
      {"longest-substring-no-repeat", "Longest Substring Without Repeating Characters", "sliding window",
       "!substring*|substr*|contiguous|window|run of characters|stretch*|portion|part of;!without repeating|no repeating|without repeat*|"
       "without duplicate*|no duplicate*|repeating characters|unique characters|distinct characters|all distinct|"
       "characters are distinct|all unique|each character at most once|no character repeats|not repeat;"
       "longest|length|maximum|max;-at most k|at most two|k distinct|replace|replacement|palindrom*",
       "I keep a window with two pointers and remember the last index of every character. When the right "
       "pointer meets a character already inside the window, I move the left pointer just past its previous "
       "position. The answer is the widest window seen.",
       "O(n) time; O(k) space for the k different characters.",
       R"(def longest_unique(s):
    last = {}
    left = best = 0
    for right, ch in enumerate(s):
        if last.get(ch, -1) >= left:
            left = last[ch] + 1
        last[ch] = right
        best = max(best, right - left + 1)
    return best)",
       {"longest_unique('abcabcbb') == 3", "longest_unique('bbbbb') == 1", "longest_unique('pwwkew') == 3",
        "longest_unique('') == 0"}},
      {"min-window-substring", "Minimum Window Substring", "sliding window with character counts",
       "!minimum|smallest|shortest|min;!window|substring*|substr*;!every character|all the characters|all characters|"
       "each character|characters of t|contains all|containing all|includes all|including duplicates|covers;"
       "string t|strings s and t|s and t;-repeating",
       "I count the characters t needs, then grow a window to the right until it covers all of them, and shrink "
       "it from the left while it still covers them, recording the smallest window. Each pointer only moves "
       "forward.",
       "O(|s| + |t|) time and O(k) space for the character counts.",
       R"(from collections import Counter

def min_window(s, t):
    need = Counter(t)
    missing = len(t)
    start, end = 0, 0
    left = 0
    for right, ch in enumerate(s, 1):
        if need[ch] > 0:
            missing -= 1
        need[ch] -= 1
        if missing == 0:
            while need[s[left]] < 0:
                need[s[left]] += 1
                left += 1
            if end == 0 or right - left < end - start:
                start, end = left, right
            need[s[left]] += 1
            missing += 1
            left += 1
    return s[start:end])",
       {"min_window('ADOBECODEBANC', 'ABC') == 'BANC'", "min_window('a', 'a') == 'a'", "min_window('a', 'aa') == ''"}},
      {"sliding-window-maximum", "Sliding Window Maximum", "monotonic deque",
       "!window;!maximum|max|largest;size k|of size|length k|k consecutive|moves|slides|sliding;-substring*|"
       "minimum size|sum|average|median",
       "I keep a deque of indices whose values are in decreasing order. Each new value pops smaller values from "
       "the back, the front drops out when it leaves the window, and the front is the window's maximum.",
       "O(n) time and O(k) space.",
       R"(from collections import deque

def max_sliding_window(nums, k):
    window = deque()
    out = []
    for i, x in enumerate(nums):
        while window and nums[window[-1]] <= x:
            window.pop()
        window.append(i)
        if window[0] <= i - k:
            window.popleft()
        if i >= k - 1:
            out.append(nums[window[0]])
    return out)",
       {"max_sliding_window([1, 3, -1, -3, 5, 3, 6, 7], 3) == [3, 3, 5, 5, 6, 7]",
        "max_sliding_window([1], 1) == [1]"}},
      {"best-time-stock", "Best Time to Buy and Sell Stock", "one pass keeping the lowest price so far",
       "!stock|share price*|prices;!buy|purchase;!sell|selling|sold;profit;-at most two|two transactions|"
       "k transactions|cooldown|fee|as many transactions|multiple transactions|several transactions",
       "I scan the prices once, keeping the lowest price seen so far; selling today would earn today's price "
       "minus that low, and the best such profit is the answer.",
       "O(n) time and O(1) space.",
       R"(def max_profit(prices):
    lowest = float('inf')
    best = 0
    for price in prices:
        lowest = min(lowest, price)
        best = max(best, price - lowest)
    return best)",
       {"max_profit([7, 1, 5, 3, 6, 4]) == 5", "max_profit([7, 6, 4, 3, 1]) == 0"}},
      // --- stacks -------------------------------------------------------------------------------
      {"valid-parentheses", "Valid Parentheses", "stack",
       "!parenthes*|bracket*|braces;!valid|balanced|well formed|properly closed|matched|correctly closed|"
       "closed in the correct order|properly nested;-generate|longest|minimum|remove|score|all combinations",
       "I push every opening bracket on a stack. For a closing bracket the top of the stack has to be its "
       "matching opener, otherwise the string is invalid. At the end the stack must be empty.",
       "O(n) time and O(n) space for the stack.",
       R"(def is_valid(s):
    pairs = {')': '(', ']': '[', '}': '{'}
    stack = []
    for ch in s:
        if ch in pairs:
            if not stack or stack.pop() != pairs[ch]:
                return False
        else:
            stack.append(ch)
    return not stack)",
       {"is_valid('()') is True", "is_valid('()[]{}') is True", "is_valid('(]') is False", "is_valid('([)]') is False",
        "is_valid('{[]}') is True"}},
      {"min-stack", "Min Stack", "stack of (value, minimum so far) pairs",
       "!stack;!minimum|min|smallest;!constant time|o 1|getmin|get min|retrieving the minimum|retrieve the minimum;"
       "push|pop|top",
       "Each stack entry stores the value and the minimum of the stack up to and including it, so push, pop, top "
       "and getMin all read or write only the top entry.",
       "O(1) time per operation and O(n) space.",
       R"(class MinStack:
    def __init__(self):
        self.items = []

    def push(self, val):
        low = min(val, self.items[-1][1]) if self.items else val
        self.items.append((val, low))

    def pop(self):
        self.items.pop()

    def top(self):
        return self.items[-1][0]

    def getMin(self):
        return self.items[-1][1])",
       {"(lambda s: [s.push(-2), s.push(0), s.push(-3), s.getMin(), s.pop(), s.top(), s.getMin()])(MinStack()) "
        "== [None, None, None, -3, None, 0, -2]"}},
      {"eval-rpn", "Evaluate Reverse Polish Notation", "stack of operands",
       "!reverse polish|postfix|rpn;evaluate|value of|result;tokens|operators|operand*",
       "I read the tokens left to right and push numbers on a stack; an operator pops two operands, applies "
       "itself with the first popped as the right-hand side, and pushes the result. Division truncates towards "
       "zero.",
       "O(n) time and O(n) space.",
       R"(def eval_rpn(tokens):
    stack = []
    for tok in tokens:
        if tok in ('+', '-', '*', '/'):
            b, a = stack.pop(), stack.pop()
            if tok == '+':
                stack.append(a + b)
            elif tok == '-':
                stack.append(a - b)
            elif tok == '*':
                stack.append(a * b)
            else:
                stack.append(int(a / b))
        else:
            stack.append(int(tok))
    return stack[0])",
       {"eval_rpn(['2', '1', '+', '3', '*']) == 9", "eval_rpn(['4', '13', '5', '/', '+']) == 6",
        "eval_rpn(['10', '6', '9', '3', '+', '-11', '*', '/', '*', '17', '+', '5', '+']) == 22"}},
      {"daily-temperatures", "Daily Temperatures", "monotonic stack",
       "!temperature*|next warmer|warmer|next greater|next larger|next higher;!days|day|wait|how many|number of "
       "positions|distance|element*;-circular",
       "I keep a stack of the days still waiting for a warmer day, their temperatures decreasing. Each new day "
       "settles every colder day on top of the stack: its answer is the difference of the indices.",
       "O(n) time and O(n) space.",
       R"(def daily_temperatures(temperatures):
    answer = [0] * len(temperatures)
    waiting = []
    for i, t in enumerate(temperatures):
        while waiting and temperatures[waiting[-1]] < t:
            j = waiting.pop()
            answer[j] = i - j
        waiting.append(i)
    return answer)",
       {"daily_temperatures([73, 74, 75, 71, 69, 72, 76, 73]) == [1, 1, 4, 2, 1, 1, 0, 0]",
        "daily_temperatures([30, 40, 50, 60]) == [1, 1, 1, 0]", "daily_temperatures([30, 60, 90]) == [1, 1, 0]"}},
      {"largest-rectangle-histogram", "Largest Rectangle in Histogram", "monotonic stack",
       "!histogram|bar heights|bars;!rectangle|area;largest|maximum|max|biggest;-water|trap*|rain*|matrix|"
       "binary|square",
       "I keep a stack of bar indices with increasing heights. When a lower bar arrives, each taller bar popped "
       "can stretch from the bar below it on the stack to just before the current one, which gives its widest "
       "rectangle.",
       "O(n) time and O(n) space.",
       R"(def largest_rectangle_area(heights):
    stack = []
    best = 0
    for i, h in enumerate(heights + [0]):
        while stack and heights[stack[-1]] >= h:
            height = heights[stack.pop()]
            left = stack[-1] + 1 if stack else 0
            best = max(best, height * (i - left))
        stack.append(i)
    return best)",
       {"largest_rectangle_area([2, 1, 5, 6, 2, 3]) == 10", "largest_rectangle_area([2, 4]) == 4"}},
      // --- binary search ------------------------------------------------------------------------
      {"binary-search", "Binary Search", "binary search",
       "!sorted|ascending|increasing order|non decreasing;!search|find|look for|locate|index of|position of;"
       "+o log n|log n|logarithmic|binary search;target|value;-rotated|insert|first and last|range|minimum|peak|"
       "matrix|two arrays|median|square root|sqrt|kth|closest|duplicates|two sum|pair|add up",
       "The array is sorted, so I compare the target with the middle element and throw away the half that cannot "
       "hold it, until the range is empty or the middle is the target.",
       "O(log n) time and O(1) space.",
       R"(def search(nums, target):
    lo, hi = 0, len(nums) - 1
    while lo <= hi:
        mid = (lo + hi) // 2
        if nums[mid] == target:
            return mid
        if nums[mid] < target:
            lo = mid + 1
        else:
            hi = mid - 1
    return -1)",
       {"search([-1, 0, 3, 5, 9, 12], 9) == 4", "search([-1, 0, 3, 5, 9, 12], 2) == -1"}},
      {"search-rotated", "Search in Rotated Sorted Array", "binary search on the sorted half",
       "!rotated|rotation|pivot*|shifted;!search|find|index of|target|position;sorted|ascending;"
       "-minimum|smallest|min",
       "At every step of a binary search one half of the range is in order. I check whether the target lies "
       "inside that sorted half; if so I search there, otherwise in the other half.",
       "O(log n) time and O(1) space.",
       R"(def search_rotated(nums, target):
    lo, hi = 0, len(nums) - 1
    while lo <= hi:
        mid = (lo + hi) // 2
        if nums[mid] == target:
            return mid
        if nums[lo] <= nums[mid]:
            if nums[lo] <= target < nums[mid]:
                hi = mid - 1
            else:
                lo = mid + 1
        else:
            if nums[mid] < target <= nums[hi]:
                lo = mid + 1
            else:
                hi = mid - 1
    return -1)",
       {"search_rotated([4, 5, 6, 7, 0, 1, 2], 0) == 4", "search_rotated([4, 5, 6, 7, 0, 1, 2], 3) == -1",
        "search_rotated([1], 0) == -1"}},
      {"find-min-rotated", "Find Minimum in Rotated Sorted Array", "binary search against the right end",
       "!rotated|rotation|pivot*|shifted;!minimum|smallest|min;sorted|ascending;-target|search for",
       "I compare the middle element with the last one: if it is larger, the minimum lies to the right of the "
       "middle; otherwise it is the middle or to its left. The range shrinks to the minimum.",
       "O(log n) time and O(1) space.",
       R"(def find_min(nums):
    lo, hi = 0, len(nums) - 1
    while lo < hi:
        mid = (lo + hi) // 2
        if nums[mid] > nums[hi]:
            lo = mid + 1
        else:
            hi = mid
    return nums[lo])",
       {"find_min([3, 4, 5, 1, 2]) == 1", "find_min([4, 5, 6, 7, 0, 1, 2]) == 0", "find_min([11, 13, 15, 17]) == 11"}},
      {"koko-bananas", "Koko Eating Bananas", "binary search on the answer",
       "!banana*|piles|pile;!hour*|h hours|within|deadline;speed|rate|per hour|eating;minimum|smallest|min",
       "The eating speed has a monotone effect: if a speed is fast enough, every faster one is too. So I binary "
       "search the smallest speed between 1 and the largest pile for which the hours needed stay within h.",
       "O(n log m) time for n piles and largest pile m, O(1) space.",
       R"(def min_eating_speed(piles, h):
    lo, hi = 1, max(piles)
    while lo < hi:
        speed = (lo + hi) // 2
        hours = sum((p + speed - 1) // speed for p in piles)
        if hours <= h:
            hi = speed
        else:
            lo = speed + 1
    return lo)",
       {"min_eating_speed([3, 6, 7, 11], 8) == 4", "min_eating_speed([30, 11, 23, 4, 20], 5) == 30",
        "min_eating_speed([30, 11, 23, 4, 20], 6) == 23"}},
      // --- intervals ----------------------------------------------------------------------------
      {"merge-intervals", "Merge Intervals", "sort, then sweep",
       "!interval*|ranges|time ranges|segments;!merge|merging|combine|union|consolidat*|collapse;overlap*;"
       "-insert|new interval|minimum number|remove|rooms|meeting rooms|attend",
       "I sort the intervals by their start. Then I sweep once: if the next interval starts before the last "
       "merged one ends, I extend that one; otherwise I start a new merged interval.",
       "O(n log n) time for the sort, O(n) space for the output.",
       R"(def merge(intervals):
    merged = []
    for start, end in sorted(intervals):
        if merged and start <= merged[-1][1]:
            merged[-1][1] = max(merged[-1][1], end)
        else:
            merged.append([start, end])
    return merged)",
       {"merge([[1, 3], [2, 6], [8, 10], [15, 18]]) == [[1, 6], [8, 10], [15, 18]]", "merge([[1, 4], [4, 5]]) == [[1, 5]]"}},
      {"insert-interval", "Insert Interval", "one sweep: before, overlapping, after",
       "!interval*;!insert|new interval|add an interval|newinterval;sorted|non overlapping;merge|overlap*",
       "The intervals are sorted and disjoint, so I copy those that end before the new one starts, merge every "
       "interval that overlaps it into one, and copy the rest.",
       "O(n) time and O(n) space for the output.",
       R"(def insert(intervals, new_interval):
    start, end = new_interval
    out = []
    i = 0
    while i < len(intervals) and intervals[i][1] < start:
        out.append(intervals[i])
        i += 1
    while i < len(intervals) and intervals[i][0] <= end:
        start = min(start, intervals[i][0])
        end = max(end, intervals[i][1])
        i += 1
    out.append([start, end])
    out.extend(intervals[i:])
    return out)",
       {"insert([[1, 3], [6, 9]], [2, 5]) == [[1, 5], [6, 9]]",
        "insert([[1, 2], [3, 5], [6, 7], [8, 10], [12, 16]], [4, 8]) == [[1, 2], [3, 10], [12, 16]]"}},
      {"non-overlapping-intervals", "Non-overlapping Intervals", "greedy by earliest end",
       "!interval*;!remove|erase|delete|drop;!non overlapping|no overlap*|do not overlap|don t overlap|"
       "rest non overlapping|remaining intervals|overlap*;minimum|fewest|least|smallest",
       "To keep as many intervals as possible I sort by end time and greedily keep every interval that starts "
       "after the last kept one ends; everything else has to be removed.",
       "O(n log n) time for the sort and O(1) extra space.",
       R"(def erase_overlap_intervals(intervals):
    removed = 0
    last_end = float('-inf')
    for start, end in sorted(intervals, key=lambda iv: iv[1]):
        if start >= last_end:
            last_end = end
        else:
            removed += 1
    return removed)",
       {"erase_overlap_intervals([[1, 2], [2, 3], [3, 4], [1, 3]]) == 1",
        "erase_overlap_intervals([[1, 2], [1, 2], [1, 2]]) == 2", "erase_overlap_intervals([[1, 2], [2, 3]]) == 0"}},
      {"meeting-rooms-ii", "Meeting Rooms II", "sort by start, min-heap of end times",
       "!meeting*|lectures|classes|bookings|appointments|events;!rooms|room|conference rooms|halls|resources|"
       "platforms;minimum|fewest|least|how many|number of;interval*|start|end times",
       "I sort the meetings by start time and keep a min-heap of the end times of rooms in use. A meeting reuses "
       "the room that frees up first when it has ended by then; otherwise it needs a new room. The heap's largest "
       "size is the answer.",
       "O(n log n) time and O(n) space.",
       R"(import heapq

def min_meeting_rooms(intervals):
    ends = []
    for start, end in sorted(intervals):
        if ends and ends[0] <= start:
            heapq.heapreplace(ends, end)
        else:
            heapq.heappush(ends, end)
    return len(ends))",
       {"min_meeting_rooms([[0, 30], [5, 10], [15, 20]]) == 2", "min_meeting_rooms([[7, 10], [2, 4]]) == 1"}},
      // --- linked lists -------------------------------------------------------------------------
      {"reverse-linked-list", "Reverse Linked List", "iterative pointer reversal",
       "!linked list|singly linked|list node*|listnode|nodes;!reverse*|reversal|backwards|opposite order;"
       "head;-k group|between|positions left|left and right|pairs|palindrome|print",
       "I walk the list once with three pointers, previous, current and next, and turn each node's next pointer "
       "around. When current runs off the end, previous is the new head.",
       "O(n) time and O(1) extra space.",
       R"(def reverse_list(head):
    prev = None
    while head:
        head.next, prev, head = prev, head, head.next
    return prev)",
       {"values(reverse_list(linked([1, 2, 3, 4, 5]))) == [5, 4, 3, 2, 1]", "values(reverse_list(linked([1, 2]))) == [2, 1]",
        "values(reverse_list(linked([]))) == []"}},
      {"merge-two-sorted-lists", "Merge Two Sorted Lists", "two pointers with a dummy head",
       "!two|both|list1|l1;!sorted;!linked list*|lists|list1|list2;merge|merging|combine|splice*|join;"
       "-k sorted|k lists|array of k|arrays|intervals",
       "A dummy head makes the splicing uniform: I repeatedly attach the smaller of the two current nodes and "
       "advance in that list, then attach whatever remains of the other one.",
       "O(n + m) time and O(1) extra space.",
       R"(def merge_two_lists(a, b):
    dummy = tail = ListNode()
    while a and b:
        if a.val <= b.val:
            tail.next, a = a, a.next
        else:
            tail.next, b = b, b.next
        tail = tail.next
    tail.next = a or b
    return dummy.next)",
       {"values(merge_two_lists(linked([1, 2, 4]), linked([1, 3, 4]))) == [1, 1, 2, 3, 4, 4]",
        "values(merge_two_lists(linked([]), linked([0]))) == [0]"}},
      {"merge-k-sorted-lists", "Merge k Sorted Lists", "min-heap of list heads",
       "!k sorted|k linked|k lists|array of k|list of k|several sorted|multiple sorted|many sorted|lists of "
       "sorted;!merge|merging|combine|one sorted;linked list*|lists",
       "I put the head of every list in a min-heap keyed by value; popping the smallest node and pushing its "
       "successor yields the merged list in order.",
       "O(N log k) time for N nodes in k lists, O(k) space for the heap.",
       R"(import heapq

def merge_k_lists(lists):
    heap = [(node.val, i, node) for i, node in enumerate(lists) if node]
    heapq.heapify(heap)
    dummy = tail = ListNode()
    while heap:
        _, i, node = heapq.heappop(heap)
        tail.next = tail = node
        if node.next:
            heapq.heappush(heap, (node.next.val, i, node.next))
    return dummy.next)",
       {"values(merge_k_lists([linked([1, 4, 5]), linked([1, 3, 4]), linked([2, 6])])) == [1, 1, 2, 3, 4, 4, 5, 6]",
        "values(merge_k_lists([])) == []"}},
      {"linked-list-cycle", "Linked List Cycle", "fast and slow pointers",
       "!cycl*|loop*|circular;!linked list|list node*|nodes|next pointer|head;-graph|course*|directed|start of the "
       "cycle|where the cycle begins|node where",
       "I move a slow pointer one step and a fast pointer two steps at a time. If there is a cycle the fast "
       "pointer laps the slow one and they meet; otherwise the fast pointer reaches the end.",
       "O(n) time and O(1) space.",
       R"(def has_cycle(head):
    slow = fast = head
    while fast and fast.next:
        slow, fast = slow.next, fast.next.next
        if slow is fast:
            return True
    return False)",
       {"has_cycle(linked([3, 2, 0, -4], pos=1)) is True", "has_cycle(linked([1, 2], pos=0)) is True",
        "has_cycle(linked([1])) is False"}},
      {"lru-cache", "LRU Cache", "hash map with recency order",
       "!lru|least recently used|least recently|evict*;!cache|capacity;get|put",
       "A hash map gives O(1) lookup, and keeping the keys in recency order tells me which one to evict: an "
       "ordered dictionary (a hash map over a doubly linked list) moves a key to the end on every use and drops "
       "the first key when the capacity is exceeded.",
       "O(1) time per get and put, O(capacity) space.",
       R"(from collections import OrderedDict

class LRUCache:
    def __init__(self, capacity):
        self.capacity = capacity
        self.items = OrderedDict()

    def get(self, key):
        if key not in self.items:
            return -1
        self.items.move_to_end(key)
        return self.items[key]

    def put(self, key, value):
        self.items[key] = value
        self.items.move_to_end(key)
        if len(self.items) > self.capacity:
            self.items.popitem(last=False))",
       {"(lambda c: [c.put(1, 1), c.put(2, 2), c.get(1), c.put(3, 3), c.get(2), c.put(4, 4), c.get(1), c.get(3), "
        "c.get(4)])(LRUCache(2)) == [None, None, 1, None, -1, None, -1, 3, 4]"}},
      // --- trees --------------------------------------------------------------------------------
      {"max-depth-tree", "Maximum Depth of Binary Tree", "depth-first recursion",
       "!tree;!maximum depth|max depth|height|deepest|depth;root|node*|leaf|longest path from the root;"
       "-minimum depth|min depth|balanced|diameter|level order|n ary|each level",
       "The depth of a tree is one more than the deeper of its two subtrees, and an empty tree has depth zero, "
       "so a short recursion answers it.",
       "O(n) time and O(h) space for the recursion, h the height.",
       R"(def max_depth(root):
    if not root:
        return 0
    return 1 + max(max_depth(root.left), max_depth(root.right)))",
       {"max_depth(tree([3, 9, 20, None, None, 15, 7])) == 3", "max_depth(tree([1, None, 2])) == 2",
        "max_depth(tree([])) == 0"}},
      {"invert-binary-tree", "Invert Binary Tree", "recursion swapping children",
       "!tree;!invert*|mirror*|flip*|swap* left and right|swap* the left;root",
       "Mirroring a tree means swapping every node's left and right children; I swap at the root and recurse "
       "into both subtrees.",
       "O(n) time and O(h) space.",
       R"(def invert_tree(root):
    if root:
        root.left, root.right = invert_tree(root.right), invert_tree(root.left)
    return root)",
       {"tree_values(invert_tree(tree([4, 2, 7, 1, 3, 6, 9]))) == [4, 7, 2, 9, 6, 3, 1]",
        "tree_values(invert_tree(tree([2, 1, 3]))) == [2, 3, 1]"}},
      {"level-order", "Binary Tree Level Order Traversal", "breadth-first search by levels",
       "!tree;!level order|level by level|each level|by level|levels|breadth first|row by row;traversal|"
       "traverse|values|nodes;-zigzag|right side|average|maximum depth|minimum depth",
       "I run a breadth-first search with a queue and process it one level at a time: the queue's size at the "
       "start of a level says how many nodes belong to it.",
       "O(n) time and O(w) space for the widest level.",
       R"(from collections import deque

def level_order(root):
    out = []
    queue = deque([root] if root else [])
    while queue:
        level = []
        for _ in range(len(queue)):
            node = queue.popleft()
            level.append(node.val)
            if node.left:
                queue.append(node.left)
            if node.right:
                queue.append(node.right)
        out.append(level)
    return out)",
       {"level_order(tree([3, 9, 20, None, None, 15, 7])) == [[3], [9, 20], [15, 7]]", "level_order(tree([1])) == [[1]]",
        "level_order(tree([])) == []"}},
      {"validate-bst", "Validate Binary Search Tree", "recursion with value bounds",
       "!binary search tree|bst;!valid*|check*|determine if|determine whether|is a valid|satisfies;"
       "left subtree|right subtree|less than|greater than;-kth|lowest common|ancestor|insert|delete|convert|"
       "serialize|iterator",
       "Every node must lie strictly between a lower and an upper bound inherited from its ancestors. I recurse "
       "with those bounds: going left tightens the upper bound, going right the lower one.",
       "O(n) time and O(h) space.",
       R"(def is_valid_bst(root, low=float('-inf'), high=float('inf')):
    if not root:
        return True
    if not low < root.val < high:
        return False
    return is_valid_bst(root.left, low, root.val) and is_valid_bst(root.right, root.val, high))",
       {"is_valid_bst(tree([2, 1, 3])) is True", "is_valid_bst(tree([5, 1, 4, None, None, 3, 6])) is False",
        "is_valid_bst(tree([5, 4, 6, None, None, 3, 7])) is False"}},
      {"lowest-common-ancestor", "Lowest Common Ancestor of a Binary Tree", "post-order recursion",
       "!lowest common ancestor|common ancestor|lca;!tree;nodes p and q|p and q|two nodes|two given nodes",
       "I recurse down the tree: a call returns the node itself when it is p or q, and otherwise whatever its "
       "subtrees found. The first node where both subtrees report a find is the lowest common ancestor.",
       "O(n) time and O(h) space.",
       R"(def lowest_common_ancestor(root, p, q):
    if root is None or root is p or root is q:
        return root
    left = lowest_common_ancestor(root.left, p, q)
    right = lowest_common_ancestor(root.right, p, q)
    if left and right:
        return root
    return left or right)",
       {"(lambda r: lowest_common_ancestor(r, find(r, 5), find(r, 1)).val)(tree([3, 5, 1, 6, 2, 0, 8, None, None, 7, 4])) "
        "== 3",
        "(lambda r: lowest_common_ancestor(r, find(r, 5), find(r, 4)).val)(tree([3, 5, 1, 6, 2, 0, 8, None, None, 7, 4])) "
        "== 5"}},
      {"diameter-tree", "Diameter of Binary Tree", "depth-first recursion returning heights",
       "!tree;!diameter|longest path between any two|longest path between two|path between any two nodes;"
       "length|edges|number of edges",
       "The longest path through a node joins the heights of its two subtrees. One post-order pass returns each "
       "subtree's height and records the best left plus right height seen.",
       "O(n) time and O(h) space.",
       R"(def diameter_of_binary_tree(root):
    best = 0

    def height(node):
        nonlocal best
        if not node:
            return 0
        left, right = height(node.left), height(node.right)
        best = max(best, left + right)
        return 1 + max(left, right)

    height(root)
    return best)",
       {"diameter_of_binary_tree(tree([1, 2, 3, 4, 5])) == 3", "diameter_of_binary_tree(tree([1, 2])) == 1"}},
      // --- heaps --------------------------------------------------------------------------------
      {"kth-largest", "Kth Largest Element in an Array", "heap of size k",
       "!kth|k th|k largest|kth largest|k-th|top k;!largest|greatest|biggest|maximum|highest;array|element*|"
       "numbers|integers|nums;-stream|frequent|bst|binary search tree|matrix|points|closest",
       "I keep a min-heap of at most k elements. Every new element goes in, and when the heap grows past k I pop "
       "the smallest, so the heap always holds the k largest seen so far and its top is the k-th largest.",
       "O(n log k) time and O(k) space.",
       R"(import heapq

def kth_largest(nums, k):
    heap = []
    for x in nums:
        heapq.heappush(heap, x)
        if len(heap) > k:
            heapq.heappop(heap)
    return heap[0])",
       {"kth_largest([3, 2, 1, 5, 6, 4], 2) == 5", "kth_largest([3, 2, 3, 1, 2, 4, 5, 5, 6], 4) == 4"}},
      {"k-closest-points", "K Closest Points to Origin", "heap of size k by distance",
       "!closest|nearest;!points|point*|coordinates;origin|0 0|euclidean|distance;k",
       "I keep a max-heap of the k closest points seen so far, keyed by squared distance (no square roots "
       "needed); a closer point replaces the farthest one in the heap.",
       "O(n log k) time and O(k) space.",
       R"(import heapq

def k_closest(points, k):
    heap = []
    for x, y in points:
        item = (-(x * x + y * y), x, y)
        if len(heap) < k:
            heapq.heappush(heap, item)
        elif item > heap[0]:
            heapq.heapreplace(heap, item)
    return [[x, y] for _, x, y in heap])",
       {"k_closest([[1, 3], [-2, 2]], 1) == [[-2, 2]]", "sorted(k_closest([[3, 3], [5, -1], [-2, 4]], 2)) == [[-2, 4], [3, 3]]"}},
      {"median-data-stream", "Find Median from Data Stream", "two heaps",
       "!median;!stream|data stream|addnum|add num|running|as numbers arrive|arrive*|incoming|online;findmedian|"
       "find median|class|add",
       "I keep the smaller half of the numbers in a max-heap and the larger half in a min-heap, balanced so the "
       "max-heap holds at most one extra. The median is the top of the max-heap or the mean of both tops.",
       "O(log n) per added number, O(1) per median, O(n) space.",
       R"(import heapq

class MedianFinder:
    def __init__(self):
        self.low = []   # max-heap, stored negated
        self.high = []  # min-heap

    def addNum(self, num):
        heapq.heappush(self.low, -num)
        heapq.heappush(self.high, -heapq.heappop(self.low))
        if len(self.high) > len(self.low):
            heapq.heappush(self.low, -heapq.heappop(self.high))

    def findMedian(self):
        if len(self.low) > len(self.high):
            return float(-self.low[0])
        return (-self.low[0] + self.high[0]) / 2)",
       {"(lambda m: [m.addNum(1), m.addNum(2), m.findMedian(), m.addNum(3), m.findMedian()])(MedianFinder()) "
        "== [None, None, 1.5, None, 2.0]"}},
      // --- graphs -------------------------------------------------------------------------------
      {"number-of-islands", "Number of Islands", "flood fill over the grid (BFS/DFS)",
       "!island*|land|connected regions of 1|groups of 1;!grid|matrix|map|2d|board;count|number of|how many;"
       "water|0|1;-perimeter|max area|largest|biggest|distinct islands|closed island*|sub island*|bridge",
       "I treat each cell as a node with edges to its four neighbours. From every unvisited land cell I run a "
       "flood fill (breadth-first here) that marks its whole island as visited; each start is one island.",
       "O(rows * cols) time and O(rows * cols) space in the worst case.",
       R"(from collections import deque

def num_islands(grid):
    rows, cols = len(grid), len(grid[0]) if grid else 0
    seen = set()
    islands = 0
    for r in range(rows):
        for c in range(cols):
            if grid[r][c] != '1' or (r, c) in seen:
                continue
            islands += 1
            seen.add((r, c))
            queue = deque([(r, c)])
            while queue:
                y, x = queue.popleft()
                for ny, nx in ((y + 1, x), (y - 1, x), (y, x + 1), (y, x - 1)):
                    if 0 <= ny < rows and 0 <= nx < cols and grid[ny][nx] == '1' and (ny, nx) not in seen:
                        seen.add((ny, nx))
                        queue.append((ny, nx))
    return islands)",
       {"num_islands([['1', '1', '1', '1', '0'], ['1', '1', '0', '1', '0'], ['1', '1', '0', '0', '0'], "
        "['0', '0', '0', '0', '0']]) == 1",
        "num_islands([['1', '1', '0', '0', '0'], ['1', '1', '0', '0', '0'], ['0', '0', '1', '0', '0'], "
        "['0', '0', '0', '1', '1']]) == 3"}},
      {"rotting-oranges", "Rotting Oranges", "multi-source breadth-first search",
       "!orange*|rotten|rotting|infect*|spread*;!minute*|minimum time|time|steps|rounds|hours;grid|matrix|"
       "adjacent|4 directionally",
       "Every rotten orange starts a breadth-first search at the same time; each round of the search is one "
       "minute. When the queue is empty, fresh oranges left over mean the answer is -1.",
       "O(rows * cols) time and space.",
       R"(from collections import deque

def oranges_rotting(grid):
    rows, cols = len(grid), len(grid[0])
    queue = deque((r, c) for r in range(rows) for c in range(cols) if grid[r][c] == 2)
    fresh = sum(row.count(1) for row in grid)
    minutes = 0
    while queue and fresh:
        minutes += 1
        for _ in range(len(queue)):
            r, c = queue.popleft()
            for nr, nc in ((r + 1, c), (r - 1, c), (r, c + 1), (r, c - 1)):
                if 0 <= nr < rows and 0 <= nc < cols and grid[nr][nc] == 1:
                    grid[nr][nc] = 2
                    fresh -= 1
                    queue.append((nr, nc))
    return -1 if fresh else minutes)",
       {"oranges_rotting([[2, 1, 1], [1, 1, 0], [0, 1, 1]]) == 4", "oranges_rotting([[2, 1, 1], [0, 1, 1], [1, 0, 1]]) == -1",
        "oranges_rotting([[0, 2]]) == 0"}},
      {"word-ladder", "Word Ladder", "breadth-first search over one-letter changes",
       "!beginword|begin word|start word|beginning word|first word;!endword|end word|target word|last word;"
       "!transformation|transform*|change*|ladder;one letter|single letter|differ by|adjacent words|word list|"
       "wordlist|dictionary",
       "Words are nodes and a one-letter change is an edge, so the shortest transformation is a breadth-first "
       "search from the begin word. Grouping words by patterns like h*t finds neighbours without comparing all "
       "pairs.",
       "O(n * L^2) time and O(n * L) space for n words of length L.",
       R"(from collections import defaultdict, deque

def ladder_length(begin_word, end_word, word_list):
    if end_word not in word_list:
        return 0
    patterns = defaultdict(list)
    for word in word_list:
        for i in range(len(word)):
            patterns[word[:i] + '*' + word[i + 1:]].append(word)
    seen = {begin_word}
    queue = deque([(begin_word, 1)])
    while queue:
        word, steps = queue.popleft()
        if word == end_word:
            return steps
        for i in range(len(word)):
            for nxt in patterns[word[:i] + '*' + word[i + 1:]]:
                if nxt not in seen:
                    seen.add(nxt)
                    queue.append((nxt, steps + 1))
    return 0)",
       {"ladder_length('hit', 'cog', ['hot', 'dot', 'dog', 'lot', 'log', 'cog']) == 5",
        "ladder_length('hit', 'cog', ['hot', 'dot', 'dog', 'lot', 'log']) == 0"}},
      {"course-schedule", "Course Schedule", "topological sort (Kahn's algorithm)",
       "!course*|tasks|jobs|modules|classes|build steps|packages;!prerequisite*|depend*|must be taken before|"
       "must come before|before you can|requires;finish|complete|possible|order|schedule",
       "Courses and prerequisites form a directed graph; all can be finished exactly when it has no cycle. With "
       "Kahn's algorithm I repeatedly take a course with no remaining prerequisites; if every course gets taken, "
       "that order is a valid schedule.",
       "O(V + E) time and space.",
       R"(from collections import deque

def course_order(num_courses, prerequisites):
    after = [[] for _ in range(num_courses)]
    needs = [0] * num_courses
    for course, before in prerequisites:
        after[before].append(course)
        needs[course] += 1
    queue = deque(c for c in range(num_courses) if needs[c] == 0)
    order = []
    while queue:
        c = queue.popleft()
        order.append(c)
        for nxt in after[c]:
            needs[nxt] -= 1
            if needs[nxt] == 0:
                queue.append(nxt)
    return order if len(order) == num_courses else []

def can_finish(num_courses, prerequisites):
    return len(course_order(num_courses, prerequisites)) == num_courses)",
       {"can_finish(2, [[1, 0]]) is True", "can_finish(2, [[1, 0], [0, 1]]) is False",
        "course_order(4, [[1, 0], [2, 0], [3, 1], [3, 2]]) in ([0, 1, 2, 3], [0, 2, 1, 3])"}},
      {"connected-components", "Number of Connected Components in an Undirected Graph", "union-find",
       "!connected component*|components|provinces|friend circles|groups of connected|connected groups|"
       "disjoint sets;!graph|edges|nodes|cities|connected|isconnected|adjacency;count|number of|how many;"
       "-grid of|island*|strongly|directed",
       "I give every node its own set in a union-find structure and union the two ends of every edge; each "
       "successful union merges two components, so the count starts at n and drops by one per merge. Path "
       "compression keeps the finds nearly constant.",
       "O((V + E) α(V)) time and O(V) space.",
       R"(def count_components(n, edges):
    parent = list(range(n))

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    count = n
    for a, b in edges:
        ra, rb = find(a), find(b)
        if ra != rb:
            parent[ra] = rb
            count -= 1
    return count)",
       {"count_components(5, [[0, 1], [1, 2], [3, 4]]) == 2", "count_components(5, [[0, 1], [1, 2], [2, 3], [3, 4]]) == 1"}},
      {"redundant-connection", "Redundant Connection", "union-find",
       "!redundant|extra edge|additional edge|remove an edge|removed so that|edge that can be removed|one edge|"
       "added edge;!tree|acyclic|cycle;undirected|graph|edges;-directed",
       "I add the edges one by one to a union-find structure. The first edge whose two ends are already in the "
       "same set closes a cycle, and that is the edge to remove.",
       "O(n α(n)) time and O(n) space.",
       R"(def find_redundant_connection(edges):
    parent = list(range(len(edges) + 1))

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for a, b in edges:
        ra, rb = find(a), find(b)
        if ra == rb:
            return [a, b]
        parent[ra] = rb
    return [])",
       {"find_redundant_connection([[1, 2], [1, 3], [2, 3]]) == [2, 3]",
        "find_redundant_connection([[1, 2], [2, 3], [3, 4], [1, 4], [1, 5]]) == [1, 4]"}},
      {"network-delay", "Network Delay Time", "Dijkstra's shortest paths",
       "!signal|network|delay|cheapest|shortest path*|shortest time|minimum time|weighted;!nodes|node|vertices|"
       "cities|graph;times|travel time|weights|weighted|edge weights|ui vi wi|u v w;all nodes|every node|all "
       "the nodes|source|from node k|starting node;-unweighted|grid|islands|stops|k stops",
       "Edge weights are non-negative, so Dijkstra's algorithm gives the earliest time the signal reaches each "
       "node: a min-heap always expands the closest unsettled node. The answer is the latest of those times, or "
       "-1 when a node is never reached.",
       "O(E log V) time and O(V + E) space.",
       R"(import heapq
from collections import defaultdict

def network_delay_time(times, n, k):
    graph = defaultdict(list)
    for u, v, w in times:
        graph[u].append((v, w))
    dist = {}
    heap = [(0, k)]
    while heap:
        d, node = heapq.heappop(heap)
        if node in dist:
            continue
        dist[node] = d
        for nxt, w in graph[node]:
            if nxt not in dist:
                heapq.heappush(heap, (d + w, nxt))
    return max(dist.values()) if len(dist) == n else -1)",
       {"network_delay_time([[2, 1, 1], [2, 3, 1], [3, 4, 1]], 4, 2) == 2", "network_delay_time([[1, 2, 1]], 2, 1) == 1",
        "network_delay_time([[1, 2, 1]], 2, 2) == -1"}},
      {"clone-graph", "Clone Graph", "depth-first copy with a map of clones",
       "!clone|deep copy|copy;!graph|neighbors|neighbours;node*|undirected|connected",
       "I walk the graph depth-first and keep a map from each original node to its copy; a node is copied the "
       "first time it is met, and the map stops cycles from being copied twice.",
       "O(V + E) time and O(V) space.",
       R"(def clone_graph(node):
    copies = {}

    def copy(n):
        if n in copies:
            return copies[n]
        clone = GraphNode(n.val)
        copies[n] = clone
        clone.neighbors = [copy(m) for m in n.neighbors]
        return clone

    return copy(node) if node else None)",
       {"adjacency(clone_graph(graph([[2, 4], [1, 3], [2, 4], [1, 3]]))) == [[2, 4], [1, 3], [2, 4], [1, 3]]",
        "(lambda g: clone_graph(g) is not g)(graph([[2], [1]]))"}},
      // --- tries --------------------------------------------------------------------------------
      {"implement-trie", "Implement Trie (Prefix Tree)", "trie",
       "+trie|prefix tree;!trie|prefix tree;insert|search|startswith|starts with;startswith|starts with|prefix",
       "Each trie node maps a character to a child node and marks whether a word ends there. Insert walks and "
       "creates nodes along the word; search needs the end mark, startsWith only the path.",
       "O(L) time per operation for a word of length L, O(total characters) space.",
       R"(class Trie:
    def __init__(self):
        self.root = {}

    def insert(self, word):
        node = self.root
        for ch in word:
            node = node.setdefault(ch, {})
        node['$'] = True

    def _walk(self, text):
        node = self.root
        for ch in text:
            if ch not in node:
                return None
            node = node[ch]
        return node

    def search(self, word):
        node = self._walk(word)
        return bool(node and node.get('$'))

    def startsWith(self, prefix):
        return self._walk(prefix) is not None)",
       {"(lambda t: [t.insert('apple'), t.search('apple'), t.search('app'), t.startsWith('app'), t.insert('app'), "
        "t.search('app')])(Trie()) == [None, True, False, True, None, True]"}},
      {"word-search", "Word Search", "backtracking over the grid",
       "!word;!grid|board|matrix;adjacent|neighbo*|horizontally|vertically|sequentially adjacent;exists|exist|"
       "found|find|constructed;-words|list of words|all words|ladder|break|dictionary of",
       "I try every cell as the start and extend the word depth-first to the four neighbours, marking a cell as "
       "used while it is on the current path and unmarking it when I backtrack.",
       "O(rows * cols * 3^L) time for a word of length L, O(L) space for the recursion.",
       R"(def exist(board, word):
    rows, cols = len(board), len(board[0])

    def walk(r, c, i):
        if i == len(word):
            return True
        if not (0 <= r < rows and 0 <= c < cols) or board[r][c] != word[i]:
            return False
        board[r][c] = '#'
        found = any(walk(r + dr, c + dc, i + 1) for dr, dc in ((1, 0), (-1, 0), (0, 1), (0, -1)))
        board[r][c] = word[i]
        return found

    return any(walk(r, c, 0) for r in range(rows) for c in range(cols)))",
       {"exist([['A', 'B', 'C', 'E'], ['S', 'F', 'C', 'S'], ['A', 'D', 'E', 'E']], 'ABCCED') is True",
        "exist([['A', 'B', 'C', 'E'], ['S', 'F', 'C', 'S'], ['A', 'D', 'E', 'E']], 'SEE') is True",
        "exist([['A', 'B', 'C', 'E'], ['S', 'F', 'C', 'S'], ['A', 'D', 'E', 'E']], 'ABCB') is False"}},
      // --- backtracking -------------------------------------------------------------------------
      {"subsets", "Subsets", "backtracking (include or skip each element)",
       "!subsets|power set|all possible subsets|every subset|all subsets|all combinations of any size;"
       "unique|distinct|elements|nums;-sum|equal sum|partition|k subsets|duplicates",
       "Every element is either in a subset or not. I recurse over the elements, and at each step record the "
       "current subset and try adding each later element before backtracking.",
       "O(n * 2^n) time and O(n) space besides the output.",
       R"(def subsets(nums):
    out = []

    def build(start, current):
        out.append(current[:])
        for i in range(start, len(nums)):
            current.append(nums[i])
            build(i + 1, current)
            current.pop()

    build(0, [])
    return out)",
       {"sorted(subsets([1, 2, 3])) == [[], [1], [1, 2], [1, 2, 3], [1, 3], [2], [2, 3], [3]]",
        "sorted(subsets([0])) == [[], [0]]"}},
      {"permutations", "Permutations", "backtracking with used flags",
       "!permutation*|orderings|arrangements|rearrangements|all orders|every order|possible orders;!all|every|"
       "return all|list all|generate;distinct|unique|integers|nums;-next permutation|kth permutation|palindrom*|"
       "string s1|substring|s2 contains|sequence",
       "I build each ordering position by position, choosing any element not used yet, recursing, and then "
       "undoing the choice to try the next one.",
       "O(n * n!) time and O(n) space besides the output.",
       R"(def permute(nums):
    out = []
    used = [False] * len(nums)

    def build(current):
        if len(current) == len(nums):
            out.append(current[:])
            return
        for i, x in enumerate(nums):
            if not used[i]:
                used[i] = True
                current.append(x)
                build(current)
                current.pop()
                used[i] = False

    build([])
    return out)",
       {"sorted(permute([1, 2, 3])) == [[1, 2, 3], [1, 3, 2], [2, 1, 3], [2, 3, 1], [3, 1, 2], [3, 2, 1]]",
        "sorted(permute([0, 1])) == [[0, 1], [1, 0]]", "permute([1]) == [[1]]"}},
      {"combination-sum", "Combination Sum", "backtracking over sorted candidates",
       "!combination*;!sum|sums|add up|adds up|total;!candidates|numbers|distinct integers|unlimited|same number "
       "may be chosen|any number of times|reuse|reused|chosen from;target;-only once|at most once|k numbers|"
       "count the number|number of combinations|number of possible",
       "I sort the candidates and recurse with the remaining target: each step picks a candidate at or after the "
       "current one (so a number can repeat but combinations do not), and stops early once a candidate exceeds "
       "what is left.",
       "Exponential in the worst case, about O(n^(t/m)) for target t and smallest candidate m; O(t/m) recursion "
       "depth.",
       R"(def combination_sum(candidates, target):
    candidates = sorted(candidates)
    out = []

    def build(start, left, current):
        if left == 0:
            out.append(current[:])
            return
        for i in range(start, len(candidates)):
            if candidates[i] > left:
                break
            current.append(candidates[i])
            build(i, left - candidates[i], current)
            current.pop()

    build(0, target, [])
    return out)",
       {"sorted(combination_sum([2, 3, 6, 7], 7)) == [[2, 2, 3], [7]]",
        "sorted(combination_sum([2, 3, 5], 8)) == [[2, 2, 2, 2], [2, 3, 3], [3, 5]]", "combination_sum([2], 1) == []"}},
      {"n-queens", "N-Queens", "backtracking row by row",
       "!queen*;!board|chessboard|chess;attack*|place|placement*|n x n|n by n",
       "I place one queen per row and track the columns and both diagonals already attacked (row minus column and "
       "row plus column identify the diagonals), backtracking whenever a row has no safe column.",
       "O(n!) time and O(n) space besides the output.",
       R"(def solve_n_queens(n):
    out = []
    cols, diag, anti = set(), set(), set()
    placed = []

    def build(row):
        if row == n:
            out.append(['.' * c + 'Q' + '.' * (n - c - 1) for c in placed])
            return
        for c in range(n):
            if c in cols or row - c in diag or row + c in anti:
                continue
            cols.add(c); diag.add(row - c); anti.add(row + c); placed.append(c)
            build(row + 1)
            cols.remove(c); diag.remove(row - c); anti.remove(row + c); placed.pop()

    build(0)
    return out)",
       {"solve_n_queens(4) == [['.Q..', '...Q', 'Q...', '..Q.'], ['..Q.', 'Q...', '...Q', '.Q..']]",
        "solve_n_queens(1) == [['Q']]", "len(solve_n_queens(8)) == 92"}},
      {"generate-parentheses", "Generate Parentheses", "backtracking with open and close counts",
       "!parenthes*|brackets;!generate|all combinations|all possible|every combination|list all|all the|"
       "produce;well formed|valid|balanced|pairs|n pairs",
       "I build strings left to right: an opening bracket may be added while fewer than n are open, a closing "
       "one while it closes an open bracket. Every string of length 2n built that way is valid.",
       "O(4^n / sqrt(n)) time (the Catalan number of results) and O(n) recursion depth.",
       R"(def generate_parenthesis(n):
    out = []

    def build(current, opened, closed):
        if len(current) == 2 * n:
            out.append(current)
            return
        if opened < n:
            build(current + '(', opened + 1, closed)
        if closed < opened:
            build(current + ')', opened, closed + 1)

    build('', 0, 0)
    return out)",
       {"sorted(generate_parenthesis(3)) == ['((()))', '(()())', '(())()', '()(())', '()()()']",
        "generate_parenthesis(1) == ['()']"}},
      // --- dynamic programming ------------------------------------------------------------------
      {"climbing-stairs", "Climbing Stairs", "dynamic programming (Fibonacci recurrence)",
       "!stair*|steps|staircase;!1 or 2|one or two|1 step or 2|either 1|either one|one step or two;"
       "distinct ways|how many ways|number of ways|ways;-cost|minimum cost",
       "The number of ways to reach step n is the ways to reach n-1 plus the ways to reach n-2, so I build it "
       "bottom up and keep just the last two values.",
       "O(n) time and O(1) space.",
       R"(def climb_stairs(n):
    a, b = 1, 1
    for _ in range(n):
        a, b = b, a + b
    return a)",
       {"climb_stairs(2) == 2", "climb_stairs(3) == 3", "climb_stairs(10) == 89"}},
      {"house-robber", "House Robber", "dynamic programming: take or skip",
       "!rob*|robber|steal*|thief;!house*|homes|adjacent|neighbo*;money|amount|maximum|max|police|alert;"
       "-circle|circular|binary tree|tree",
       "At each house the best total is either the best up to the previous house (skip this one) or the best up "
       "to two houses back plus this house. Two running values are enough.",
       "O(n) time and O(1) space.",
       R"(def rob(nums):
    skip, take = 0, 0
    for x in nums:
        skip, take = max(skip, take), skip + x
    return max(skip, take))",
       {"rob([1, 2, 3, 1]) == 4", "rob([2, 7, 9, 3, 1]) == 12", "rob([]) == 0"}},
      {"coin-change", "Coin Change", "dynamic programming over amounts",
       "!coin*|denomination*|bills|notes;!amount|total|sum|value;fewest|minimum number|least number|smallest "
       "number|min number;-number of combinations|number of ways|how many ways|ways to make|count combinations|"
       "counted once",
       "For every amount from 1 up to the target I take the best of one coin plus the fewest coins for the "
       "amount that remains; amounts that cannot be made stay at infinity and give -1.",
       "O(amount * coins) time and O(amount) space.",
       R"(def coin_change(coins, amount):
    best = [0] + [float('inf')] * amount
    for value in range(1, amount + 1):
        for coin in coins:
            if coin <= value and best[value - coin] + 1 < best[value]:
                best[value] = best[value - coin] + 1
    return best[amount] if best[amount] != float('inf') else -1)",
       {"coin_change([1, 2, 5], 11) == 3", "coin_change([2], 3) == -1", "coin_change([1], 0) == 0"}},
      {"coin-change-ways", "Coin Change II", "dynamic programming counting combinations",
       "!coin*|denomination*;!amount|total|sum;!number of combinations|number of ways|how many ways|ways to make|"
       "count combinations|"
       "count the ways|combinations that make",
       "I count combinations amount by amount, looping over the coins on the outside so each combination is "
       "counted once whatever the order of its coins.",
       "O(amount * coins) time and O(amount) space.",
       R"(def change(amount, coins):
    ways = [1] + [0] * amount
    for coin in coins:
        for value in range(coin, amount + 1):
            ways[value] += ways[value - coin]
    return ways[amount])",
       {"change(5, [1, 2, 5]) == 4", "change(3, [2]) == 0", "change(10, [10]) == 1"}},
      {"longest-increasing-subsequence", "Longest Increasing Subsequence", "patience sorting with binary search",
       "!increasing|ascending;!subsequence|subsequences|not necessarily contiguous|deleting some;longest|length|"
       "maximum;-continuous|contiguous subarray|number of|consecutive",
       "I keep, for every length, the smallest tail of an increasing subsequence of that length. Each number "
       "replaces the first tail that is not smaller (found by binary search) or extends the list; the list's "
       "length is the answer.",
       "O(n log n) time and O(n) space.",
       R"(from bisect import bisect_left

def length_of_lis(nums):
    tails = []
    for x in nums:
        i = bisect_left(tails, x)
        if i == len(tails):
            tails.append(x)
        else:
            tails[i] = x
    return len(tails))",
       {"length_of_lis([10, 9, 2, 5, 3, 7, 101, 18]) == 4", "length_of_lis([0, 1, 0, 3, 2, 3]) == 4",
        "length_of_lis([7, 7, 7, 7]) == 1"}},
      {"longest-common-subsequence", "Longest Common Subsequence", "two-dimensional dynamic programming",
       "!common;!subsequence|subsequences;two strings|text1|both strings|strings;longest|length|maximum;"
       "-substring|prefix|supersequence",
       "I fill a table where cell (i, j) is the answer for the first i characters of one string and the first j "
       "of the other: equal characters extend the diagonal, otherwise I take the better of dropping one "
       "character from either string. One row at a time is enough.",
       "O(n * m) time and O(m) space.",
       R"(def longest_common_subsequence(a, b):
    prev = [0] * (len(b) + 1)
    for ch in a:
        row = [0]
        for j, other in enumerate(b):
            row.append(prev[j] + 1 if ch == other else max(prev[j + 1], row[j]))
        prev = row
    return prev[-1])",
       {"longest_common_subsequence('abcde', 'ace') == 3", "longest_common_subsequence('abc', 'abc') == 3",
        "longest_common_subsequence('abc', 'def') == 0"}},
      {"edit-distance", "Edit Distance", "two-dimensional dynamic programming",
       "!edit distance|levenshtein|number of operations|convert|transform|turn word1|into word2|word1 into|"
       "minimum number of edits|edits;!insert*|delete|deletion|replace|substitut*;word1|word2|two words|two strings|strings;"
       "minimum|fewest|min",
       "Cell (i, j) holds the fewest edits turning the first i characters of one word into the first j of the "
       "other: equal characters cost nothing, otherwise one plus the best of insert, delete or replace.",
       "O(n * m) time and O(m) space with one row kept.",
       R"(def min_distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ch in enumerate(a, 1):
        row = [i]
        for j, other in enumerate(b, 1):
            if ch == other:
                row.append(prev[j - 1])
            else:
                row.append(1 + min(prev[j - 1], prev[j], row[j - 1]))
        prev = row
    return prev[-1])",
       {"min_distance('horse', 'ros') == 3", "min_distance('intention', 'execution') == 5", "min_distance('', 'abc') == 3"}},
      {"word-break", "Word Break", "dynamic programming over prefixes",
       "!dictionary|worddict|word dict|list of words|set of words|wordlist;!segment*|split|broken|space separated|"
       "sequence of one or more|segmentation|concatenation;string s|string;-all possible sentences|return all|"
       "ladder|grid|board",
       "A prefix can be segmented when some shorter segmentable prefix is followed by a dictionary word. I mark "
       "segmentable prefixes from the empty one upwards; the whole string is the answer.",
       "O(n^2) time (with the longest word as a bound, O(n * L)) and O(n) space.",
       R"(def word_break(s, word_dict):
    words = set(word_dict)
    longest = max(map(len, words), default=0)
    ok = [True] + [False] * len(s)
    for end in range(1, len(s) + 1):
        for start in range(max(0, end - longest), end):
            if ok[start] and s[start:end] in words:
                ok[end] = True
                break
    return ok[-1])",
       {"word_break('leetcode', ['leet', 'code']) is True", "word_break('applepenapple', ['apple', 'pen']) is True",
        "word_break('catsandog', ['cats', 'dog', 'sand', 'and', 'cat']) is False"}},
      {"partition-equal-subset", "Partition Equal Subset Sum", "0/1 knapsack over reachable sums",
       "!partition*|split|divide*|two subsets|two groups|two parts;!equal|same sum|equal sums|equal sum|same total;"
       "subset*|groups|parts|array|nums;-k subsets|palindrom*|linked list|labels|string",
       "Both halves must sum to half the total, so I ask whether some subset reaches that sum: the classic 0/1 "
       "knapsack, kept as the set of sums reachable so far (or a bitset).",
       "O(n * sum) time and O(sum) space.",
       R"(def can_partition(nums):
    total = sum(nums)
    if total % 2:
        return False
    reachable = 1  # bit s set: some subset sums to s
    for x in nums:
        reachable |= reachable << x
    return bool(reachable >> (total // 2) & 1))",
       {"can_partition([1, 5, 11, 5]) is True", "can_partition([1, 2, 3, 5]) is False"}},
      {"knapsack-01", "0/1 Knapsack", "dynamic programming over capacities",
       "!knapsack|bag|backpack|capacity;!weight*;!value*|profit*|worth;maximum|maximise|maximize|most;-fraction*|"
       "unbounded|unlimited",
       "For every capacity I keep the best value reachable; each item is considered once, going through the "
       "capacities from high to low so it is not taken twice.",
       "O(n * W) time and O(W) space for n items and capacity W.",
       R"(def knapsack(weights, values, capacity):
    best = [0] * (capacity + 1)
    for w, v in zip(weights, values):
        for c in range(capacity, w - 1, -1):
            best[c] = max(best[c], best[c - w] + v)
    return best[capacity])",
       {"knapsack([1, 3, 4, 5], [1, 4, 5, 7], 7) == 9", "knapsack([10, 20, 30], [60, 100, 120], 50) == 220"}},
      {"unique-paths", "Unique Paths", "grid dynamic programming",
       "!paths|routes|ways;!grid|m x n|m by n|board|matrix;!right or down|down or right|only move|only moves|"
       "right and down|down and right;top left|bottom right|corner;-obstacle*|minimum|cost|sum",
       "The paths to a cell are the paths to the cell above plus the paths to the cell on its left; one row of "
       "counts, updated in place, covers the grid.",
       "O(m * n) time and O(n) space.",
       R"(def unique_paths(m, n):
    row = [1] * n
    for _ in range(1, m):
        for j in range(1, n):
            row[j] += row[j - 1]
    return row[-1])",
       {"unique_paths(3, 7) == 28", "unique_paths(3, 2) == 3", "unique_paths(1, 1) == 1"}},
      {"decode-ways", "Decode Ways", "dynamic programming over one- and two-digit codes",
       "!decode*|decoding|decodings;!digits|digit|numbers|encoded|a 1|1 to 26|a to z|1 26;ways|number of|how many",
       "The decodings of a prefix come from the prefix one shorter when the last digit is 1 to 9, plus the prefix "
       "two shorter when the last two digits make 10 to 26. Two running counts suffice.",
       "O(n) time and O(1) space.",
       R"(def num_decodings(s):
    prev, cur = 0, 1  # ways for the prefix two back, one back
    for i, ch in enumerate(s):
        ways = cur if ch != '0' else 0
        if i > 0 and 10 <= int(s[i - 1:i + 1]) <= 26:
            ways += prev
        prev, cur = cur, ways
    return cur if s else 0)",
       {"num_decodings('12') == 2", "num_decodings('226') == 3", "num_decodings('06') == 0", "num_decodings('10') == 1"}},
      {"maximum-subarray", "Maximum Subarray", "Kadane's algorithm",
       "!subarray*|contiguous|consecutive elements|slice;!largest sum|maximum sum|max sum|biggest sum|greatest sum|"
       "highest sum|sum is largest|sum is maximum|largest total|maximum total;-product|circular|length k|size k|"
       "equals k|at most k|non overlapping|two",
       "I scan once and keep the best sum of a subarray ending at the current position: either extend the "
       "previous one or start fresh at this element. The overall best of those is the answer.",
       "O(n) time and O(1) space.",
       R"(def max_subarray(nums):
    best = cur = nums[0]
    for x in nums[1:]:
        cur = max(x, cur + x)
        best = max(best, cur)
    return best)",
       {"max_subarray([-2, 1, -3, 4, -1, 2, 1, -5, 4]) == 6", "max_subarray([1]) == 1", "max_subarray([5, 4, -1, 7, 8]) == 23"}},
      {"jump-game", "Jump Game", "greedy furthest reach",
       "!jump*;!maximum jump|jump length|furthest|last index|reach the end|reach the last;array|nums|position*;"
       "-minimum number of jumps|fewest jumps|least number of jumps|min jumps",
       "I sweep left to right keeping the furthest index reachable so far; if I ever stand beyond it I am stuck, "
       "and if it reaches the last index the answer is yes.",
       "O(n) time and O(1) space.",
       R"(def can_jump(nums):
    furthest = 0
    for i, step in enumerate(nums):
        if i > furthest:
            return False
        furthest = max(furthest, i + step)
    return True)",
       {"can_jump([2, 3, 1, 1, 4]) is True", "can_jump([3, 2, 1, 0, 4]) is False", "can_jump([0]) is True"}},
      {"longest-palindromic-substring", "Longest Palindromic Substring", "expand around every centre",
       "!palindrom*;!longest|maximum length|largest;!substring*|contiguous|substr*;-subsequence|partition*|"
       "count|number of|linked list",
       "Every palindrome has a centre, a character or the gap between two. I expand from each of the 2n - 1 "
       "centres while both ends match and keep the longest span.",
       "O(n^2) time and O(1) space.",
       R"(def longest_palindrome(s):
    best = ''
    for centre in range(2 * len(s) - 1):
        i, j = centre // 2, (centre + 1) // 2
        while i >= 0 and j < len(s) and s[i] == s[j]:
            i, j = i - 1, j + 1
        if j - i - 1 > len(best):
            best = s[i + 1:j]
    return best)",
       {"longest_palindrome('babad') in ('bab', 'aba')", "longest_palindrome('cbbd') == 'bb'", "longest_palindrome('a') == 'a'"}},
      // --- other classics -----------------------------------------------------------------------
      {"spiral-matrix", "Spiral Matrix", "walk the shrinking borders",
       "!spiral*;!matrix|grid|2d array|m x n|rows and columns;order|elements|return|traverse*;-generate|fill|"
       "n squared|1 to n",
       "I keep the top, bottom, left and right borders of the part not yet visited, walk its outer ring in order "
       "(right, down, left, up) and then move each border inwards.",
       "O(m * n) time and O(1) space besides the output.",
       R"(def spiral_order(matrix):
    out = []
    top, bottom, left, right = 0, len(matrix) - 1, 0, len(matrix[0]) - 1
    while top <= bottom and left <= right:
        out += matrix[top][left:right + 1]
        out += [matrix[r][right] for r in range(top + 1, bottom + 1)]
        if top < bottom and left < right:
            out += matrix[bottom][left:right][::-1]
            out += [matrix[r][left] for r in range(bottom - 1, top, -1)]
        top, bottom, left, right = top + 1, bottom - 1, left + 1, right - 1
    return out)",
       {"spiral_order([[1, 2, 3], [4, 5, 6], [7, 8, 9]]) == [1, 2, 3, 6, 9, 8, 7, 4, 5]",
        "spiral_order([[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12]]) == [1, 2, 3, 4, 8, 12, 11, 10, 9, 5, 6, 7]"}},
      {"rotate-image", "Rotate Image", "transpose, then reverse each row",
       "!rotate*|rotation;!matrix|image|grid|2d;90 degrees|90|clockwise|quarter turn;in place|in-place|n x n",
       "A clockwise quarter turn is a transpose followed by reversing every row, and both steps work in place.",
       "O(n^2) time and O(1) extra space.",
       R"(def rotate(matrix):
    n = len(matrix)
    for i in range(n):
        for j in range(i + 1, n):
            matrix[i][j], matrix[j][i] = matrix[j][i], matrix[i][j]
    for row in matrix:
        row.reverse()
    return matrix)",
       {"rotate([[1, 2, 3], [4, 5, 6], [7, 8, 9]]) == [[7, 4, 1], [8, 5, 2], [9, 6, 3]]",
        "rotate([[1, 2], [3, 4]]) == [[3, 1], [4, 2]]"}},
      {"fizzbuzz", "Fizz Buzz", "direct simulation",
       "!fizz*;buzz|multiple*|divisible",
       "I loop from 1 to n and check divisibility by 15 first, then 3, then 5.",
       "O(n) time and O(1) extra space.",
       R"(def fizzbuzz(n):
    out = []
    for i in range(1, n + 1):
        if i % 15 == 0:
            out.append('FizzBuzz')
        elif i % 3 == 0:
            out.append('Fizz')
        elif i % 5 == 0:
            out.append('Buzz')
        else:
            out.append(str(i))
    return out)",
       {"fizzbuzz(5) == ['1', '2', 'Fizz', '4', 'Buzz']", "fizzbuzz(15)[-1] == 'FizzBuzz'"}},
  };
  return problems;
}

std::string normalised(std::string_view text) {
  std::string out = " ";
  for (char raw : text) {
    auto c = static_cast<unsigned char>(raw);
    if (std::isalnum(c)) {
      out += static_cast<char>(std::tolower(c));
    } else if (out.back() != ' ') {
      out += ' ';
    }
  }
  if (out.back() != ' ') out += ' ';
  return out;
}

namespace {

// Whether one alternative of a cue group occurs in normalised text.
bool occurs(const std::string &text, std::string_view alternative) {
  bool prefix = alternative.ends_with('*');
  if (prefix) alternative.remove_suffix(1);
  std::string needle = normalised(alternative);
  if (needle.size() <= 2) return false;
  if (prefix) needle.pop_back();  // the word may go on
  return text.find(needle) != std::string::npos;
}

struct Score {
  bool ruled_out = false;
  double score = 0;
};

Score score(const Problem &p, const std::string &text) {
  Score s;
  std::string_view rest = p.cues;
  while (!rest.empty()) {
    auto end = rest.find(';');
    std::string_view group = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    char mark = group.empty() ? ' ' : group.front();
    if (mark == '!' || mark == '-' || mark == '+') group.remove_prefix(1);
    bool found = false;
    while (!group.empty() && !found) {
      auto bar = group.find('|');
      found = occurs(text, group.substr(0, bar));
      group = bar == std::string_view::npos ? std::string_view() : group.substr(bar + 1);
    }
    if (mark == '-') {
      if (found) s.ruled_out = true;
    } else if (found) {
      s.score += mark == '+' ? 2 : mark == '!' ? 1.5 : 1;
    } else if (mark == '!') {
      s.ruled_out = true;
    }
  }
  return s;
}

}  // namespace

std::optional<Match> match_problem(std::string_view statement) {
  const std::string text = normalised(statement);
  const Problem *best = nullptr;
  double best_score = 0, runner_up = 0;
  for (const auto &p : catalogue()) {
    auto s = score(p, text);
    if (s.ruled_out) continue;
    if (s.score > best_score) {
      runner_up = best_score;
      best_score = s.score;
      best = &p;
    } else if (s.score > runner_up) {
      runner_up = s.score;
    }
  }
  // Two problems that fit equally well: saying either would be a guess.
  if (!best || best_score == runner_up) return std::nullopt;
  return Match{best, best_score, runner_up};
}

namespace {
// Techniques the wording of an unrecognised problem points to, for the outline.
std::vector<std::string_view> hinted_techniques(const std::string &text) {
  struct Hint {
    std::vector<std::string_view> cues;
    std::string_view technique;
  };
  static const std::vector<Hint> hints = {
      {{"sorted*", "ascending"}, "the input is sorted, so binary search or two pointers from both ends"},
      {{"substring*", "subarray*", "contiguous", "window"},
       "a contiguous range, so a sliding window or prefix sums with a hash map"},
      {{"graph*", "edges", "nodes", "grid", "matrix", "neighbo*", "connected"},
       "a graph, so breadth-first search for shortest steps, depth-first search or union-find for connectivity"},
      {{"depend*", "prerequisite*", "before", "order of"}, "ordering constraints, so a topological sort"},
      {{"tree", "root", "subtree*"}, "a tree, so a recursion that returns what each subtree knows"},
      {{"interval*", "meeting*", "overlap*"}, "intervals, so sorting by start or end and sweeping"},
      {{"kth", "k largest", "k smallest", "top k", "closest"}, "the k best, so a heap of size k"},
      {{"all possible", "all combinations", "every combination", "generate all", "all permutations", "all subsets"},
       "every combination, so backtracking with pruning"},
      {{"number of ways", "how many ways", "minimum cost", "minimum number", "maximum", "fewest", "longest",
        "maximize", "minimize"},
       "an optimum or a count over choices, so dynamic programming over prefixes or states"},
      {{"prefix*", "words", "dictionary"}, "many lookups by prefix, so a trie or a hash set"},
      {{"duplicate*", "frequen*", "count*", "anagram*"}, "counting, so a hash map"},
  };
  std::vector<std::string_view> out;
  for (const auto &h : hints)
    for (auto cue : h.cues)
      if (occurs(text, cue)) {
        out.push_back(h.technique);
        break;
      }
  if (out.size() > 3) out.resize(3);
  return out;
}
}  // namespace

std::string written_answer(std::string_view statement, std::string_view other_language) {
  std::string out;
  if (auto match = match_problem(statement)) {
    const Problem &p = *match->problem;
    out += "Recognised problem: " + std::string(p.title) + ".\n\n";
    out += "Approach: " + std::string(p.family) + ". " + std::string(p.approach) + "\n\n";
    out += "Complexity: " + std::string(p.complexity) + "\n\n";
    if (!other_language.empty())
      out += "Here it is in Python; the same steps carry over to " + std::string(other_language) + " line by line.\n\n";
    out += "```python\n" + std::string(p.code) + "\n```";
    return out;
  }
  out += "Outline (this is not one of the classic problems I have a tested solution for, so here is how I'd "
         "work it out rather than code for a different problem):\n\n";
  out += "Approach: first I'd restate the input and the output and agree on the edge cases: empty input, one "
         "element, duplicates, negative numbers. Then I'd write the straightforward solution and say its cost, "
         "and look for the repeated work it does.";
  auto hints = hinted_techniques(normalised(statement));
  if (!hints.empty()) {
    out += " The wording points to ";
    for (std::size_t i = 0; i < hints.size(); ++i) {
      if (i) out += i + 1 == hints.size() ? "; or " : "; ";
      out += hints[i];
    }
    out += ".";
  }
  out += " I'd test it on the examples given before calling it done.\n\n";
  out += "Complexity: I'd state the brute force's cost first (often O(n^2)) and aim for O(n) or O(n log n).";
  return out;
}

}  // namespace tv::coding
