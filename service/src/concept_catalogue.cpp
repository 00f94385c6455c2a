/*
 * Holds a fixed list of interview concepts and picks the one a question is asking about.
 * concept_catalogue builds the list once and hands out a reference to it. concept_asked turns the
 * question into a space-padded lower-case string and tests each entry's cue string against it
 * through cue_met. It returns a pointer to the entry whose matched cue text is longest in total. A
 * cue string is made of groups separated by ';', and every group must match; within a group,
 * alternatives are separated by '|', and the first one found counts.
 */
#include "concept_catalogue.h"

#include <algorithm>

#include "text_util.h"

namespace tv {

// Software, data, sales and nursing ideas that interviews ask about. Explanations are short on
// purpose: the candidate says them in a breath, then how they used the idea.
const std::vector<Concept> &concept_catalogue() {
  // Built on the first call and kept for the rest of the program, and C++ runs this initialisation
  // only once even when callers race. Each entry gives a name, a cue string in the ';' and '|'
  // form that concept_asked reads, a spoken explanation and a space-separated word list. Entry
  // order matters because ties in matched length go to the entry listed first. For example, a
  // question naming both an index and a cache scores 5 for "database index" and 5 for "caching",
  // and "database index" wins because it comes earlier.
  static const std::vector<Concept> c = {
      // --- software
      {"process and thread", "process;thread",
       "A process has its own memory space, so processes are isolated from each other, while threads run inside one "
       "process and share its memory. That makes threads cheaper to start and to switch, but it means shared state "
       "needs locks or message passing.",
       "go python java concurrency services workers"},
      {"optimistic and pessimistic locking", "optimistic|pessimistic;lock",
       "Pessimistic locking takes the lock up front, so nobody else can change the row while I work on it. Optimistic "
       "locking lets everyone read, and checks a version number when writing, retrying if someone else got there "
       "first; it suits low contention.",
       "lock locks postgresql advisory transactions idempotency"},
      {"idempotency", "idempot",
       "An idempotent operation gives the same result however many times it is repeated, which matters because "
       "networks retry. The usual way is an idempotency key sent by the client, stored with the result, so a retry "
       "returns the stored result instead of doing the work twice.",
       "idempotency retries keys duplicate payment"},
      {"outbox pattern", "outbox",
       "With the outbox pattern a service writes its change and the event about it in the same database "
       "transaction, into an outbox table, and a separate relay publishes the events. That way an event is never "
       "lost or sent for a change that was rolled back.",
       "outbox kafka events ledger"},
      {"cap theorem", "cap theorem|cap theory|consistency and availability|consistency availability",
       "The CAP theorem says that when the network partitions, a distributed system has to choose between "
       "consistency and availability. In practice it's a trade-off per feature: money movements favour "
       "consistency, while things like feeds can favour availability.",
       "distributed consistent failover key-value ledger replica"},
      {"database index", "index|indexes|indices",
       "An index is a sorted structure, usually a B-tree, that lets the database find rows without scanning the "
       "whole table. It speeds up reads but costs space and slows down writes, so I index for the queries that "
       "actually run.",
       "indexes index queries slow export replica pagination"},
      {"transactions and acid", "acid|transaction",
       "A transaction groups changes so they all happen or none do. ACID stands for atomicity, consistency, "
       "isolation and durability, which is what lets you trust the data after a crash or under concurrent writes.",
       "postgresql transactions ledger payment"},
      {"rate limiter", "rate limit",
       "I'd use a token bucket per client: each request takes a token and tokens refill at a fixed rate, which "
       "allows short bursts but caps the average. Across several instances the counters live in a shared store "
       "like Redis, with an atomic script so two instances can't both spend the last token.",
       "redis requests per second api traffic"},
      {"kafka ordering", "kafka|partition;order",
       "Kafka only guarantees order within a partition, so messages that must stay in order share a key, like the "
       "account id, and land on the same partition. Consumers then process each partition in sequence.",
       "kafka events ledger outbox"},
      {"message queue", "message queue|queues|queue",
       "A message queue decouples the service that produces work from the one that does it, so spikes are "
       "buffered and a slow consumer doesn't take the producer down.",
       "rabbitmq kafka event-driven pipeline"},
      {"kubernetes", "kubernetes;what is|why|explain",
       "Kubernetes runs containers across a cluster and keeps them in the state you declare: it restarts failed "
       "ones, scales them and rolls out new versions gradually.",
       "kubernetes services cluster cka"},
      {"container and virtual machine", "container;virtual machine|vm",
       "A virtual machine emulates a whole computer with its own operating system, while a container shares the "
       "host's kernel and only isolates the process. Containers start in seconds and are much lighter.",
       "kubernetes docker services"},
      {"latency investigation", "latency|slow;production|goes up|increase|spike|look at",
       "I start with the dashboards: is it every endpoint or one, every instance or one, and did it start with a "
       "deploy. Then traces show which call inside the request got slower, usually a database query, a lock or a "
       "downstream dependency.",
       "prometheus grafana opentelemetry latency p99 on-call incident"},
      {"observability", "observab|monitoring",
       "Monitoring tells you that something is wrong from known metrics; observability is being able to ask new "
       "questions of the system from its metrics, logs and traces, so you can find out why.",
       "prometheus grafana opentelemetry incident recovery"},
      {"deadlock", "deadlock",
       "A deadlock is two pieces of work each holding a lock the other needs, so both wait for ever. I avoid it by "
       "always taking locks in the same order, keeping transactions short, and using timeouts.",
       "locks postgresql advisory"},
      {"race condition", "race condition",
       "A race condition is when the result depends on the timing of two things running at once, like two requests "
       "reading and then writing the same balance. Atomic operations, locks or idempotency keys take the timing out.",
       "duplicate idempotency locks retries"},
      {"microservices", "microservice|monolith",
       "I'd move a monolith piece by piece: put the new service behind the same interface, move one bounded "
       "context at a time, and keep the old path until traffic has moved over. Microservices buy independent "
       "deploys at the price of network calls and harder debugging.",
       "monolith services migration kubernetes"},
      {"caching", "cache|caching",
       "A cache keeps the answer to an expensive read close by, so repeated reads are fast. The hard part is "
       "staleness: I set expiry times and invalidate on writes for data that must be fresh.",
       "redis latency replica"},
      {"circuit breaker", "circuit breaker",
       "A circuit breaker stops calling a dependency that keeps failing, fails fast for a while, and then lets a "
       "few test calls through to see if it has recovered. It keeps one slow service from taking others down.",
       "retries incident latency"},
      {"rest and grpc", "grpc;rest",
       "REST uses HTTP and JSON and is easy for anyone to call, while gRPC uses HTTP/2 and Protocol Buffers with a "
       "typed contract, which is faster and better between internal services.",
       "grpc api services"},
      {"testing levels", "unit test|integration test|contract test",
       "Unit tests check one piece in isolation and run in milliseconds; integration tests check that pieces work "
       "together with real dependencies. Contract tests sit between services, so one side can't break the other "
       "without knowing.",
       "contract tests tests breaking changes pipelines"},
      {"big o", "big o",
       "Big O describes how the time or memory of an algorithm grows with the size of the input, ignoring "
       "constants: linear, logarithmic, quadratic and so on.",
       "performance latency queries"},
      {"hash map", "hash map|hashmap|hash table",
       "A hash map turns the key into a number with a hash function and uses it to pick a bucket, so lookups take "
       "constant time on average. Collisions go into the same bucket, and the table grows when it gets too full.",
       "consistent-hashing cache redis"},
      {"eventual consistency", "eventual consisten|eventually consistent",
       "Eventual consistency means replicas may disagree for a short while but converge once updates stop, which "
       "buys availability and speed. Reads right after a write may need to go to the primary.",
       "replica events pipeline failover"},
      // --- data
      {"joins", "inner join|left join|outer join|right join|joins|sql join|a join",
       "An inner join keeps only the rows that match in both tables, while a left join keeps every row of the left "
       "table and fills the right side with nulls where nothing matches. Left joins are how you find what's "
       "missing, like customers with no orders.",
       "sql joined data queries till systems point-of-sale"},
      {"window functions", "window function",
       "A window function computes over a set of rows related to the current row without collapsing them, like a "
       "running total, a rank or a moving average, using OVER with PARTITION BY and ORDER BY.",
       "window functions rolling retention cohorts sql dbt"},
      {"where and having", "where;having",
       "WHERE filters rows before they are grouped, and HAVING filters the groups after aggregation, for example "
       "customers whose total spend is over a threshold.",
       "sql queries"},
      {"common table expression", "common table expression|cte",
       "A common table expression is a named subquery at the top of a query with WITH, which makes long SQL "
       "readable and lets you build it up step by step.",
       "sql dbt queries"},
      {"missing values", "missing value|missing data|null values|nulls",
       "First I find out why values are missing, because missing at random and missing for a reason need "
       "different handling. Then I drop, impute with a median or a model, or add a flag for missingness, and check "
       "how the choice changes the result.",
       "messy data cleaned joined point-of-sale claims"},
      {"outliers", "outlier|out liars",
       "I look at outliers before removing anything: some are data errors, others are the most interesting "
       "customers. I use robust statistics like the median, cap extreme values, or model them separately.",
       "data cleaned loss-ratio claims"},
      {"p-value", "p value|p-value|pee value",
       "A p-value is the chance of seeing a result at least this extreme if there were really no effect. A small "
       "p-value means the result would be surprising by luck alone, not that the effect is big or important.",
       "a/b tests experimentation experiments tests"},
      {"confidence interval", "confidence interval",
       "A confidence interval is the range of values that fits the data, at a chosen level like 95 percent. It "
       "says more than a p-value because it shows how big the effect might be.",
       "a/b tests experiments forecast"},
      {"errors and power", "type one|type i error|type two|type ii|statistical power",
       "A type one error is a false positive, a type two error is a false negative, and power is the chance of "
       "detecting a real effect of a given size. Power rises with sample size, which is what sets how long a test "
       "runs.",
       "power calculations sequential testing a/b tests"},
      {"a/b test length", "test|experiment;how long|duration|run for|sample size",
       "I decide it up front with a power calculation: the smallest effect worth detecting, the baseline rate and "
       "the traffic give the sample size, and I run full weeks to cover weekly patterns. Stopping early when it "
       "looks good inflates false positives unless the design is sequential.",
       "power calculations sequential testing a/b tests experimentation"},
      {"a/b test design", "a/b test|ab test|a b test;design|set up|setup|approach",
       "I start with one hypothesis and one primary metric, randomise at the right unit, usually the user, size it "
       "with a power calculation, and agree guardrail metrics before launch.",
       "a/b tests experimentation power calculations quote-page checkout"},
      {"overfitting", "overfit|over fitting",
       "Overfitting is when a model learns the noise of its training data, so it looks great in training and "
       "disappoints on new data. I guard against it with a held-out set or cross-validation, regularisation, and "
       "simpler models when the data is small.",
       "model xgboost lightgbm forecast validation"},
      {"bias and variance", "bias;variance",
       "Bias is error from a model that's too simple to capture the pattern, variance is error from a model so "
       "flexible it follows the noise. Making a model more complex lowers bias and raises variance, so you tune for "
       "the point where error on new data is lowest.",
       "model xgboost gradient-boosted lightgbm"},
      {"cross-validation", "cross valid|cross-valid",
       "Cross-validation splits the data into folds, trains on all but one and tests on the one left out, in turn, "
       "so every row is used for testing once. For time series the folds must respect time order.",
       "model forecasting validation"},
      {"regularisation", "regularis|regulariz",
       "Regularisation adds a penalty for large model weights, L1 or L2, which keeps the model simpler and helps it "
       "generalise.",
       "model xgboost pricing"},
      {"supervised and unsupervised", "supervised",
       "Supervised learning learns from labelled examples to predict a known target, like churn; unsupervised "
       "learning finds structure without labels, like customer segments from clustering.",
       "segmentation clustering churn prediction model"},
      {"k-means", "k means|k-means|clustering",
       "K-means puts each point in the cluster with the nearest centre and moves the centres to the middle of their "
       "points, repeating until it settles. You choose k, scale the features first, and check that the clusters "
       "mean something to the business.",
       "segmentation k-means clustering loyalty"},
      {"tree ensembles", "random forest|gradient boost|boosting|bagging",
       "A random forest averages many decision trees trained on random samples, which lowers variance; gradient "
       "boosting builds trees one after another, each fixing the errors of the ones before, which usually gives "
       "the best accuracy on tabular data.",
       "xgboost gradient-boosted lightgbm model"},
      {"precision and recall", "precision;recall",
       "Precision is how many of the cases you flag are real, recall is how many of the real cases you catch. Which "
       "matters more depends on the cost of a false alarm against a miss.",
       "model prediction churn fraud"},
      {"forecasting", "forecast;how would you|how do you|how you'd|how you would|approach|explain|method|describe",
       "I start by looking at the series for trend, seasonality and holidays, set a simple baseline like last "
       "year's same day, then try models such as SARIMA, Prophet or gradient boosting with calendar and weather "
       "features. I back-test on past periods and track the error once it's live.",
       "forecasting forecast prophet sarima lightgbm mape claims"},
      {"model drift", "drift|monitor;model|forecast",
       "I monitor the input data and the error against actuals; when the error trend moves outside its usual band "
       "I check for a data problem first, then retrain or add the feature that changed.",
       "forecast mape lightgbm claims retrain"},
      {"fair models", "fairness|is fair|fair model|unfair",
       "I check a model's outcomes across groups, look for features that stand in for protected characteristics, "
       "and document the choices so a reviewer can follow them.",
       "fairness review age postcode central bank pricing"},
      {"correlation and causation", "correlation;causation|cause",
       "Correlation means two things move together; causation means changing one changes the other. Experiments "
       "or careful methods like difference-in-differences are how you get from one to the other.",
       "a/b tests experiment promotion cannibalising"},
      {"data leakage", "leakage|data leak",
       "Leakage is when information the model won't have at prediction time sneaks into training, like a field "
       "filled in after the outcome. It makes a model look far better than it is.",
       "model forecast pricing"},
      {"regression", "linear regression|logistic regression",
       "Linear regression predicts a number as a weighted sum of the inputs; logistic regression predicts the "
       "probability of a yes or no outcome, which makes it a good, explainable baseline for things like churn.",
       "model pricing churn prediction"},
      // --- sales
      {"meddicc", "meddic|med pick",
       "MEDDICC stands for metrics, economic buyer, decision criteria, decision process, identify pain, champion and "
       "competition. I use it to see what I don't know yet about a deal, so the forecast is honest.",
       "meddicc discovery qualification champion"},
      {"qualifying", "qualify",
       "I qualify on whether there's real pain with a cost attached, who the economic buyer is, how they decide and "
       "by when, and whether I have a champion. If a deal has no pain and no champion, it's not a deal yet.",
       "meddicc discovery champion qualification"},
      {"mutual action plan", "mutual action plan|action plan",
       "A mutual action plan is a shared list of the steps both sides need to take to go live, with owners and "
       "dates, agreed with the buyer. It turns vague interest into a timeline and shows early when a deal is "
       "slipping.",
       "mutual action plans champion cycle demo"},
      {"price objection", "expensive|price|pricing;objection|too high|handle|negotiat",
       "I don't defend the price, I go back to the value: what the problem costs them today and what changes with "
       "us. An ROI case built with their own numbers usually moves the conversation from cost to return.",
       "return-on-investment calculator competitor won back"},
      {"pipeline", "pipeline;build|manage|keep|full|healthy|coverage",
       "I keep about three times my quota in pipeline, block time every week for prospecting, and review each deal "
       "on its next step and close date rather than gut feel.",
       "pipeline salesforce clari outreach sales navigator"},
      {"arr and tcv", "arr|annual recurring;contract value|tcv",
       "ARR is the recurring revenue a contract brings in one year; total contract value is everything over the "
       "whole term, including one-off fees. A three-year deal at 100K a year is 100K of ARR and 300K of TCV.",
       "annual recurring revenue three-year contract"},
      {"retention", "churn|retention",
       "Retention is won long before renewal: I keep a regular business review with each account, tie our product "
       "to their goals, and bring in customer success at the first sign usage is dropping.",
       "retention quarterly business reviews 96%"},
      {"discovery", "discovery",
       "A good discovery call is mostly questions: what's happening today, what it costs them, who else feels it, "
       "and what happens if nothing changes. I aim to leave with a clear pain and the next meeting booked.",
       "discovery meddicc script"},
      {"cold call", "cold call|prospect",
       "I research the account first, open with a reason that's about them, and ask for a small next step rather "
       "than a sale.",
       "outreach sales navigator meetings sdr"},
      // --- nursing
      {"sepsis six", "sepsis six|sepsis sicks|sepsis 6",
       "The sepsis six is three things in and three things out within the hour: give oxygen, IV antibiotics and IV "
       "fluids, and take blood cultures, a lactate, and measure urine output.",
       "sepsis screening antibiotics hour"},
      {"news2", "news2|news 2|news to|early warning",
       "NEWS2 scores the observations, so a rising score means the patient is deteriorating. I'd repeat the "
       "observations, assess the patient with an A to E approach, escalate to the nurse in charge and the doctor "
       "straight away, and increase monitoring while I wait.",
       "news2 escalated deteriorating resuscitation"},
      {"sbar", "sbar|s bar",
       "SBAR stands for situation, background, assessment and recommendation. It gives a handover or a call to a "
       "doctor a clear order, so the important thing comes first and nothing is forgotten.",
       "sbar handover"},
      {"falls", "falls|fall risk",
       "Falls prevention starts with a risk assessment on admission, then lying and standing blood pressure, "
       "checking medication, footwear and the call bell in reach, and closer observation such as bay nursing for "
       "the patients most at risk.",
       "falls bay nursing physiotherapy"},
      {"pressure ulcers", "pressure ulcer|pressure sore|pressure all",
       "Pressure ulcer prevention is regular skin checks with a risk score, repositioning, the right mattress, and "
       "good nutrition and continence care, all written down so the next shift keeps it going.",
       "tissue viability pressure ulcer wound care"},
      {"infection control", "infection",
       "In practice infection control is hand hygiene every time, the right PPE, isolating patients early, clean "
       "equipment, and antibiotics used carefully.",
       "covid-19 respiratory isolation sepsis"},
      {"safeguarding", "safeguarding|safe guarding",
       "If I had a safeguarding concern I'd make sure the patient is safe first, record exactly what I saw or was "
       "told, and report it the same day to the nurse in charge and the safeguarding team, following the trust's "
       "policy.",
       "safeguarding level 3"},
      {"medication error", "medication error|drug error",
       "With a medication error the patient comes first: I check on them and tell the doctor, then report it "
       "honestly through the incident system and tell the patient under the duty of candour, so the team can "
       "learn from it.",
       "iv therapy medication"},
      {"duty of candour", "candour|candor",
       "The duty of candour means being open and honest with patients and families when something goes wrong: "
       "telling them, apologising, and explaining what happens next.",
       "incident complaints"},
      {"handover", "handover|hand over",
       "A good handover is short, structured and at the bedside where possible, so the patient can take part and "
       "the incoming nurse sees them.",
       "sbar handover bedside"},
  };
  // Returns a reference to the static list, so a pointer to any element, such as the one
  // concept_asked returns, stays valid for the rest of the program.
  return c;
}

namespace {
// Accepts a hit only where cue starts at position 0 or right after a space, and never checks where
// the match ends. A cue therefore matches any word it begins, so "idempot" covers "idempotency"
// and "test" covers "testing". A cue that contains spaces, like "race condition", needs its words
// next to each other with single spaces between them.
bool cue_met(const std::string &question, std::string_view cue) {
  // A cue is matched at the start of a word: "index" in "indexes", not "cap" in "capacity".
  std::size_t at = 0;
  // Each call to find looks only at or after `at`, and returns npos once no later hit remains,
  // which ends the loop with false.
  while ((at = question.find(cue, at)) != std::string::npos) {
    // Inside concept_asked the string always begins with a space, so a hit at 0 needs a cue that
    // itself begins with a space. The at == 0 test also keeps question[at - 1] in range. For
    // "index" in " reindex index", the hit inside "reindex" follows an 'e' and is rejected, and
    // the next hit follows a space and is accepted.
    if (at == 0 || question[at - 1] == ' ') return true;
    // Moving on by one character rather than by the cue's length means overlapping hits are still
    // tried.
    ++at;
  }
  // No hit began a word.
  return false;
}
}  // namespace

// Scores every catalogue entry whose cue groups are all met by the question and returns the one
// with the most matched cue characters. It returns nullptr when no entry has all its groups met.
const Concept *concept_asked(std::string_view question) {
  // The leading space lets the first word pass cue_met's rule that a hit must follow a space.
  std::string q = " ";
  // Every word is followed by one space, so each word in the list starts right after a space and
  // multi-word cues can match adjacent words. The lowered raw text added next comes straight after
  // the final space.
  for (const auto &w : words(question)) q += w + " ";
  // "a/b" and "p-value" keep their joined spelling too.
  q += to_lower(question);
  // Stays nullptr unless some entry has all of its groups met.
  const Concept *best = nullptr;
  // Starts at 0 and is compared with a strict > below. This works because a met group always adds
  // the length of a non-empty alternative, so any entry that qualifies scores above 0.
  std::size_t best_len = 0;
  // There is no early exit: every entry is scored, so the result is the highest score over the
  // whole list, with ties kept by the earlier entry.
  for (const auto &c : concept_catalogue()) {
    // Sum of the lengths of the alternatives that matched, one per group. This sum is the entry's
    // score.
    std::size_t len = 0;
    // Becomes false at the first group that is not met, which stops the group loop and
    // disqualifies the entry.
    bool all = true;
    // Offset of the current group within the cue string; each step moves it past a ';'.
    std::size_t start = 0;
    std::string_view cues = c.cues;
    // The <= lets the last group, which ends at cues.size(), be read; afterwards start becomes
    // size() + 1 and the loop ends. An empty group, as a trailing ';' or an empty cue string would
    // give, has no non-empty alternative. Such a group is never met, so it rules the entry out.
    while (all && start <= cues.size()) {
      // A group runs up to the next ';', or to the end of the cue string when none is left.
      auto end = cues.find(';', start);
      if (end == std::string_view::npos) end = cues.size();
      // This is a view into the catalogue's string literal, so no text is copied.
      auto group = cues.substr(start, end - start);
      // Set only when some non-empty alternative of this group is found in the question.
      bool met = false;
      std::size_t a = 0;
      // Same walk as the outer loop, one level down: alternatives run up to each '|', and the <=
      // lets the last alternative, which ends at group.size(), be read.
      while (a <= group.size()) {
        auto b = group.find('|', a);
        if (b == std::string_view::npos) b = group.size();
        auto alt = group.substr(a, b - a);
        // Alternatives are tried in the order written, and the first one found counts, not the
        // longest. With "index|indexes|indices" and a question saying "indexes", the group adds 5,
        // not 7. Empty alternatives, as "a||b" would give, are skipped, because cue_met would
        // accept an empty cue at position 0.
        if (!alt.empty() && cue_met(q, alt)) {
          met = true;
          // Longer cue text weighs more, so specific phrasings beat general ones. For "how long
          // should an a/b test run", "a/b test length" scores 4 for "test" plus 8 for "how long",
          // giving 12. "a/b test design" meets its first group but none of design, set up, setup
          // or approach, so it scores nothing.
          len += alt.size();
          // Only one alternative per group adds to the score, so a group still counts once when
          // several of its alternatives appear.
          break;
        }
        // Skips the '|'; after the last alternative, a becomes group.size() + 1 and the loop ends.
        a = b + 1;
      }
      // One unmet group is enough to drop the entry, whatever its other groups scored.
      all = met;
      // Skips the ';'; after the last group this goes past the end and the loop condition fails.
      start = end + 1;
    }
    // The strict > keeps the earlier entry on a tie. For example, "explain kubernetes" gives the
    // kubernetes entry 10 for "kubernetes" plus 7 for "explain", a total of 17. In its second
    // group, "what is" and "why" are tried first and not found.
    if (all && len > best_len) best = &c, best_len = len;
  }
  // Points into concept_catalogue's static list, so the caller must not free it. It is nullptr
  // when no entry had every group met.
  return best;
}

}  // namespace tv
