#!/usr/bin/env python3
"""Writes interview_corpus.txt: the sentences the built-in recogniser's interview language model is
counted from. Behavioural, technical, system design, coding, career and small-talk questions, made
from templates and word lists so that the model learns how interviewers phrase things rather than a
fixed list of questions. Output is lower case, one sentence a line, words only (numbers spelled out,
"c++" as "c plus plus"), the form the recogniser hears. Deterministic: the same file every run.

Run: python3 service/speech/make_interview_corpus.py  (writes next to this script)
"""
import itertools
import random
import re
from pathlib import Path

rng = random.Random(15)

TECH = """kubernetes docker postgresql postgres mysql redis kafka rabbitmq elasticsearch mongodb cassandra
dynamodb graphql typescript javascript python java golang go rust kotlin swift scala ruby react angular
vue node terraform ansible jenkins github gitlab linux nginx spark hadoop airflow pandas numpy tensorflow
pytorch django flask spring boot aws azure the cloud microservices grpc webpack redux sqlite snowflake
prometheus grafana helm istio bigquery lambda serverless oauth websockets c plus plus c sharp dot net
""".split()
TECH = [t.replace("_", " ") for t in TECH]
TECH_PHRASES = ["kubernetes", "docker", "postgresql", "postgres", "mysql", "redis", "kafka", "rabbitmq",
                "elasticsearch", "mongodb", "cassandra", "dynamodb", "graphql", "typescript", "javascript",
                "python", "java", "golang", "rust", "kotlin", "swift", "scala", "ruby", "react", "angular",
                "vue", "node js", "terraform", "ansible", "jenkins", "github actions", "gitlab", "linux",
                "nginx", "spark", "hadoop", "airflow", "pandas", "numpy", "tensorflow", "pytorch", "django",
                "flask", "spring boot", "aws", "azure", "google cloud", "microservices", "grpc", "webpack",
                "redux", "sqlite", "snowflake", "prometheus", "grafana", "helm", "istio", "bigquery",
                "aws lambda", "serverless functions", "oauth", "websockets", "c plus plus", "c sharp",
                "dot net", "sql", "nosql databases", "rest apis", "message queues", "ci cd pipelines",
                "unit tests", "integration tests", "git", "jira", "excel", "tableau", "power bi",
                "machine learning", "data pipelines", "distributed systems", "cloud infrastructure",
                "infrastructure as code", "event driven architecture", "load balancers", "containers",
                "virtual machines", "relational databases", "caching", "monitoring", "observability"]

PAIRS = [("a process", "a thread"), ("a stack", "a queue"), ("tcp", "udp"), ("sql", "nosql"),
         ("an array", "a linked list"), ("a class", "an interface"), ("an abstract class", "an interface"),
         ("a hash map", "a tree map"), ("get", "post"), ("put", "patch"), ("rest", "graphql"),
         ("horizontal scaling", "vertical scaling"), ("a monolith", "microservices"),
         ("synchronous", "asynchronous calls"), ("a mutex", "a semaphore"), ("concurrency", "parallelism"),
         ("unit tests", "integration tests"), ("authentication", "authorization"), ("docker", "a virtual machine"),
         ("kubernetes", "docker compose"), ("postgresql", "mongodb"), ("redis", "memcached"),
         ("kafka", "rabbitmq"), ("let", "const"), ("var", "let"), ("a list", "a tuple"),
         ("composition", "inheritance"), ("overloading", "overriding"), ("a primary key", "a foreign key"),
         ("an inner join", "an outer join"), ("optimistic locking", "pessimistic locking"),
         ("strong consistency", "eventual consistency"), ("latency", "throughput"),
         ("a container", "a virtual machine"), ("http", "https"), ("cookies", "local storage"),
         ("a deep copy", "a shallow copy"), ("git merge", "git rebase"), ("breadth first search",
         "depth first search"), ("a heap", "a binary search tree"), ("stateful", "stateless services"),
         ("batch processing", "stream processing"), ("supervised", "unsupervised learning"),
         ("precision", "recall"), ("bias", "variance"), ("a index", "a full table scan"),
         ("blue green deployments", "canary releases"), ("public", "private subnets"),
         ("symmetric", "asymmetric encryption"), ("hashing", "encryption"), ("threads", "coroutines"),
         ("promises", "callbacks"), ("server side rendering", "client side rendering")]

CONCEPTS = ["a hash map", "a hash table", "garbage collection", "dependency injection", "the event loop",
            "a load balancer", "database indexing", "database sharding", "replication", "a message queue",
            "a binary search tree", "a linked list", "recursion", "memoization", "dynamic programming",
            "polymorphism", "encapsulation", "inheritance", "a deadlock", "a race condition", "a mutex",
            "the cap theorem", "consistent hashing", "a bloom filter", "a content delivery network",
            "dns resolution", "the tcp handshake", "oauth", "json web tokens", "single sign on",
            "a reverse proxy", "rate limiting", "circuit breakers", "idempotency", "transactions",
            "acid properties", "database normalization", "an orm", "a virtual dom", "react hooks",
            "closures", "generators", "decorators", "virtual memory", "paging", "a context switch",
            "big o notation", "time complexity", "space complexity", "a trie", "a priority queue",
            "a graph", "topological sort", "dijkstra's algorithm", "a sliding window", "two pointers",
            "binary search", "quick sort", "merge sort", "a heap", "kubernetes pods", "a docker image",
            "a kubernetes deployment", "a service mesh", "continuous integration", "continuous delivery",
            "infrastructure as code", "feature flags", "a rollback", "code review", "pair programming",
            "test driven development", "the solid principles", "design patterns", "the singleton pattern",
            "the observer pattern", "the factory pattern", "mvc", "event sourcing", "cqrs",
            "a write ahead log", "the raft algorithm", "leader election", "a distributed lock",
            "a cache", "cache invalidation", "a memory leak", "a thread pool", "backpressure",
            "a websocket", "server sent events", "long polling", "cors", "sql injection",
            "cross site scripting", "a stored procedure", "a database view", "a partition", "a snapshot"]

SYSTEMS = ["a url shortener", "a chat application", "a news feed", "a ride sharing service",
           "a video streaming platform", "a rate limiter", "a key value store", "a distributed cache",
           "a search engine", "an online bookstore", "a payment system", "a notification service",
           "a file storage service like dropbox", "a social network", "a web crawler", "a ticket booking system",
           "a food delivery app", "a parking lot system", "an elevator system", "a hotel reservation system",
           "a logging system", "a metrics pipeline", "a recommendation system", "a leaderboard",
           "a job scheduler", "a collaborative document editor", "an e commerce checkout",
           "a messaging queue", "an api gateway", "a feature flag service", "a monitoring system",
           "an authentication service", "a content delivery network", "a photo sharing app",
           "a typeahead suggestion service", "a stock trading platform", "a banking backend",
           "an inventory management system", "a real time analytics dashboard", "a multiplayer game server"]

SCALE = ["a million users", "ten million users", "a hundred million users", "a billion requests a day",
         "ten thousand requests per second", "a hundred thousand writes per second", "millions of devices",
         "global traffic", "peak traffic on black friday", "several data centers"]

BEHAVIOUR = ["you had a conflict with a colleague", "you disagreed with your manager", "you missed a deadline",
             "you made a mistake at work", "you had to learn something quickly", "you led a project",
             "you handled a difficult customer", "you had to make a decision without all the information",
             "you failed", "you took initiative", "you worked under pressure", "you had to prioritize tasks",
             "you received critical feedback", "you gave difficult feedback", "you improved a process",
             "you mentored someone", "you worked with a difficult stakeholder", "you changed someone's mind",
             "you went above and beyond", "you had to say no", "you worked in a team that was struggling",
             "you dealt with ambiguity", "you had competing priorities", "you solved a hard technical problem",
             "you debugged a production incident", "you had to push back on a requirement",
             "you reduced costs", "you improved performance", "you delivered a project on a tight deadline",
             "you took ownership of a problem", "you had to adapt to a big change",
             "you persuaded your team to adopt a new technology", "you resolved a disagreement in your team",
             "you had to balance quality and speed", "you onboarded a new team member",
             "you made an unpopular decision", "you managed a project with a small budget",
             "you worked with people from other teams", "you had to explain something technical to a non technical person",
             "you had to learn a new programming language", "you automated something", "you found a bug late in a release",
             "you had to rewrite legacy code", "you missed a goal", "you disagreed with a design decision"]

SKILLS = ["leadership", "communication", "teamwork", "problem solving", "time management", "conflict resolution",
          "decision making", "attention to detail", "ownership", "customer focus", "mentoring", "collaboration",
          "prioritization", "stakeholder management", "project management", "critical thinking", "adaptability"]

CODING = ["reverse a linked list", "reverse a string", "check if a string is a palindrome",
          "find two numbers in an array that add up to a target", "merge two sorted lists",
          "merge overlapping intervals", "find the longest substring without repeating characters",
          "validate a binary search tree", "find the maximum depth of a binary tree", "detect a cycle in a linked list",
          "find the kth largest element in an array", "implement an lru cache", "check if parentheses are balanced",
          "find all anagrams in a string", "group anagrams together", "count the number of islands in a grid",
          "find the shortest path in a graph", "implement a queue using two stacks", "find the missing number in an array",
          "rotate a matrix by ninety degrees", "find the median of two sorted arrays", "implement binary search",
          "serialize and deserialize a binary tree", "find the lowest common ancestor of two nodes",
          "find the longest increasing subsequence", "compute the number of ways to climb stairs",
          "find the maximum subarray sum", "remove duplicates from a sorted array", "move all zeros to the end",
          "check if two strings are anagrams", "implement a trie", "find the first non repeating character",
          "level order traversal of a binary tree", "invert a binary tree", "find the top k frequent elements",
          "sort a list of intervals by their start time", "implement a rate limiter", "design a min stack",
          "convert a roman numeral to an integer", "compute the product of an array except self",
          "find the container with the most water", "solve the coin change problem", "find all subsets of a set",
          "generate all permutations of a string", "solve n queens", "find a word in a grid",
          "schedule courses with prerequisites", "find the number of connected components", "flatten a nested list",
          "count the bits in an integer", "implement a hash map", "find the longest common prefix"]

DATA = ["an array", "a string", "a linked list", "a binary tree", "a graph", "a matrix", "a hash map",
        "a list of numbers", "a sorted array", "a stream of integers", "a list of intervals", "a dictionary of words"]

ROLES = ["software engineer", "senior software engineer", "backend engineer", "frontend developer",
         "full stack developer", "data engineer", "data scientist", "devops engineer", "site reliability engineer",
         "engineering manager", "product manager", "qa engineer", "machine learning engineer", "tech lead",
         "solutions architect", "mobile developer", "security engineer", "cloud engineer", "team lead", "analyst"]

PROBLEMS = ["a slow database query", "a memory leak", "high latency", "a service that keeps crashing",
            "intermittent test failures", "a page that loads slowly", "a deadlock", "a spike in errors",
            "a timeout between two services", "an outage in production", "a failed deployment",
            "data that is out of sync", "a full disk", "high cpu usage", "a broken build"]

OPENERS_Q = ["", "so ", "okay ", "okay so ", "alright ", "great ", "thanks ", "and ", "now ", "next ",
             "let's move on ", "my next question is ", "i'd like to ask ", "so tell me ", "um ", "well "]

def choice(xs):
    return rng.choice(xs)

def sample(template_fn, n):
    out = []
    for _ in range(n):
        out.append(template_fn())
    return out

def behavioural():
    b = choice(BEHAVIOUR)
    t = choice([
        "tell me about a time when {b}", "tell me about a time {b}", "describe a situation where {b}",
        "can you give me an example of a time when {b}", "give me an example of when {b}",
        "walk me through a time when {b}", "can you describe a time {b}", "have you ever been in a situation where {b}",
        "think of a time when {b} what did you do", "talk about a situation in which {b}",
        "what did you learn from a time when {b}", "how did you handle it when {b}",
        "could you share an example where {b}", "tell me about the last time {b}",
        "what happened the last time {b}", "describe the most recent time {b}",
    ])
    return t.format(b=b)

def skills():
    s = choice(SKILLS)
    t = choice([
        "how would you describe your {s}", "give me an example of your {s}", "how do you demonstrate {s}",
        "what does good {s} look like to you", "tell me about your {s} skills", "how have you improved your {s}",
        "how would your colleagues describe your {s}", "why is {s} important in this role",
        "can you tell me about a time you showed {s}", "what is your approach to {s}",
    ])
    return t.format(s=s)

def general():
    r = choice(ROLES)
    return choice([
        "tell me about yourself", "walk me through your resume", "walk me through your cv",
        "why do you want to work here", "why do you want to work for our company", "why are you interested in this role",
        "why are you leaving your current job", "why did you leave your last job", "what are your strengths",
        "what are your greatest strengths", "what is your biggest weakness", "what are your weaknesses",
        "where do you see yourself in five years", "where do you see yourself in ten years",
        "what are your salary expectations", "what is your notice period", "when could you start",
        "are you willing to relocate", "do you have any questions for us", "what motivates you",
        "what are you looking for in your next role", "what do you know about our company",
        "why should we hire you", "what makes you a good fit for this position",
        "what is your greatest achievement", "what are you most proud of in your career",
        "how do you handle stress", "how do you handle pressure", "what kind of manager do you work best with",
        "how do you stay up to date with new technologies", "what do you do in your free time",
        "what is your preferred working style", "do you prefer working alone or in a team",
        "how would your previous manager describe you", "what would your colleagues say about you",
        "what did you like most about your last role", "what did you like least about your last job",
        "how do you keep learning", "what is the most interesting project you have worked on",
        "describe a project you are proud of", "tell me about a project you are proud of",
        "tell me about your current role", "what are your responsibilities in your current position",
        "how many years of experience do you have with {t}".format(t=choice(TECH_PHRASES)),
        "what experience do you have as a {r}".format(r=r),
        "why do you want to be a {r}".format(r=r),
        "what does a typical day look like for you as a {r}".format(r=r),
        "what languages do you speak", "do you have a degree in computer science",
        "tell me about your education", "what did you study at university", "are you open to remote work",
        "how do you feel about working in an office", "do you need a visa to work here",
        "what are you expecting in terms of compensation", "is there anything else you would like to add",
    ])

def technical():
    a, b = choice(PAIRS)
    c = choice(CONCEPTS)
    t = choice(TECH_PHRASES)
    t2 = choice(TECH_PHRASES)
    p = choice(PROBLEMS)
    return choice([
        "what is the difference between {a} and {b}", "can you explain the difference between {a} and {b}",
        "when would you use {a} instead of {b}", "how do {a} and {b} compare", "which would you choose {a} or {b} and why",
        "what is {c}", "can you explain {c}", "how does {c} work", "explain how {c} works", "what do you know about {c}",
        "why would you use {c}", "what are the trade offs of {c}", "when would you not use {c}",
        "how would you explain {c} to a junior developer", "what problems does {c} solve",
        "what is your experience with {t}", "how long have you worked with {t}", "how have you used {t} in production",
        "what do you like about {t}", "what are the limitations of {t}", "how would you compare {t} and {t2}",
        "why did your team choose {t}", "how do you test code that uses {t}", "how do you deploy {t}",
        "how do you monitor {t} in production", "what are the best practices for {t}",
        "how would you debug {p}", "how would you investigate {p}", "walk me through how you would fix {p}",
        "what would you do if you saw {p} in production", "how do you find the cause of {p}",
        "how do you make sure your code is secure", "how do you handle errors in {t}",
        "how would you improve the performance of {t}", "how do you scale {t}",
        "what happens when you type a url into the browser and press enter", "how does the internet work",
        "how does https keep data secure", "what is the time complexity of {c}",
        "what happens when a kubernetes pod crashes", "how would you set up a ci cd pipeline",
        "how do you handle database migrations", "how do you write maintainable code",
        "how do you approach code reviews", "how do you make a service highly available",
    ]).format(a=a, b=b, c=c, t=t, t2=t2, p=p)

def design():
    s = choice(SYSTEMS)
    n = choice(SCALE)
    t = choice(TECH_PHRASES)
    return choice([
        "how would you design {s}", "design {s}", "let's design {s}", "can you design {s}",
        "walk me through how you would design {s}", "how would you architect {s}",
        "design {s} that can handle {n}", "how would you scale {s} to {n}",
        "how would you design {s} for {n}", "what database would you use for {s}",
        "how would you store the data for {s}", "what are the main components of {s}",
        "where are the bottlenecks in {s}", "how would you make {s} fault tolerant",
        "how would you cache data in {s}", "how would you partition the data for {s}",
        "what api would you expose for {s}", "how would you use {t} in {s}",
        "how would you handle failures in {s}", "how would you monitor {s}",
        "how do you keep {s} consistent across regions", "what trade offs would you make in {s}",
        "how would you estimate the storage needed for {s}", "how many servers would {s} need for {n}",
    ]).format(s=s, n=n, t=t)

def coding():
    c = choice(CODING)
    d = choice(DATA)
    return choice([
        "write a function to {c}", "write a function that can {c}", "how would you {c}", "can you {c}",
        "implement a function to {c}", "let's write code to {c}", "given {d} how would you {c}",
        "write an algorithm to {c}", "what is the most efficient way to {c}", "how would you {c} in linear time",
        "can you {c} without using extra space", "what is the time complexity of your solution",
        "what is the space complexity of your approach", "can you optimize your solution",
        "how would you test this function", "what edge cases should we consider",
        "given {d} find the largest element", "given {d} return the number of unique elements",
        "how would you sort {d}", "how would you search {d}", "could you walk me through your code",
        "is there a faster way to do this", "what if the input does not fit in memory",
        "can you do better than quadratic time", "what data structure would you use to {c}",
    ]).format(c=c, d=d)

def small_talk():
    return choice([
        "can you hear me", "can you hear me okay", "can you see my screen", "is my audio okay",
        "sorry could you repeat that", "could you elaborate on that", "can you tell me more about that",
        "that makes sense", "that's great thank you", "okay great", "thanks for that answer",
        "interesting", "let's move on to the next question", "let's start with a quick introduction",
        "thank you for joining us today", "how are you today", "nice to meet you",
        "we have about thirty minutes", "we have a few more questions", "do you have any questions for me",
        "what would you do differently", "why did you choose that approach", "what was the outcome",
        "what was your role in that project", "what was the impact", "how did you measure success",
        "what would you do next time", "what did your team learn from that", "and how did that go",
        "can you be more specific", "can you give me a concrete example", "what was the biggest challenge",
        "who else was involved", "how long did that take", "what would you change about it now",
        "thank you that's all from my side", "we'll be in touch", "any questions for us before we finish",
    ])

def answers():
    # The candidate's side is heard too: a few first-person sentences of the kind people answer with.
    t = choice(TECH_PHRASES)
    r = choice(ROLES)
    years = choice(["two", "three", "four", "five", "six", "seven", "eight", "ten", "twelve"])
    return choice([
        "i have worked as a {r} for {y} years", "i have {y} years of experience with {t}",
        "in my last role i used {t} every day", "we moved our services to {t}",
        "i led the migration to {t}", "i would start by measuring where the time goes",
        "i would start by asking clarifying questions", "first i would clarify the requirements",
        "i would use a hash map to store the counts", "the time complexity is o of n",
        "the time complexity is o of n log n", "the space complexity is constant",
        "i worked closely with the product team", "we reduced the latency by half",
        "i think the main trade off is consistency versus availability", "my current role is {r}",
        "i am currently working as a {r}", "i am looking for a role where i can grow",
        "i enjoy solving difficult problems", "i built a data pipeline with {t}",
    ]).format(r=r, y=years, t=t)

CATALOGUE = Path(__file__).resolve().parents[1] / "src" / "question_catalogue.cpp"


def catalogue_questions():
    """The service's catalogue of common interview questions of every field (question_catalogue.cpp),
    so that the questions of nursing, sales and data interviews are as expected as software's."""
    text = CATALOGUE.read_text()
    body = text[text.index('R"(') + 3:text.index(')";')]
    return [l.strip() for l in body.splitlines() if l.strip() and not l.startswith("#")]


def spoken(line):
    line = line.lower().replace("news2", "news two").replace("-", " ")
    line = re.sub(r"[^a-z' ]", " ", line)
    return re.sub(r"\s+", " ", line).strip()

def main():
    makers = [(behavioural, 2200), (skills, 500), (general, 1200), (technical, 3500), (design, 2200),
              (coding, 2200), (small_talk, 600), (answers, 900)]
    seen = set()
    lines = []
    for fn, n in makers:
        for _ in range(n):
            opener = choice(OPENERS_Q) if rng.random() < 0.25 else ""
            s = spoken(opener + fn())
            if s and s not in seen:
                seen.add(s)
                lines.append(s)
    # Each catalogue question as written and after two openers an interviewer leads in with.
    for question in catalogue_questions():
        for opener in ["", choice(OPENERS_Q), choice(OPENERS_Q)]:
            s = spoken(opener + question)
            if s and s not in seen:
                seen.add(s)
                lines.append(s)
    out = Path(__file__).with_name("interview_corpus.txt")
    out.write_text("\n".join(lines) + "\n")
    print(f"{len(lines)} sentences, {sum(len(l.split()) for l in lines)} words -> {out}")

if __name__ == "__main__":
    main()
