/*
 * Turns one embedded block of interview questions into a list of question strings the first time
 * it is asked for. question_catalogue parses the block once into a function-local static and gives
 * every caller a const reference to that same vector, so there is no setup call and no required
 * order of calls. Each non-empty line that does not begin with "#" becomes one entry, in the order
 * it appears in the block. The "#" lines only label groups and are dropped.
 */
#include "question_catalogue.h"

#include <sstream>

namespace tv {

namespace {
// Common interview questions of every kind (about the candidate, why this job, behavioural, logistics)
// and the technical questions of software, data, sales and nursing interviews: the sentences a misheard
// transcript is compared with. One question a line; "#" lines name the group.
const char *const kCatalogue = R"(
# about you and your career
Tell me about yourself.
Tell me a bit about your background.
Walk me through your CV.
Walk me through your career so far.
Can you give me a quick overview of your experience?
What are you doing in your current role?
What does a typical day look like in your current job?
How many years of experience do you have?
What was your first job?
Why did you choose this career?
How did you get into nursing?
How did you get into sales?
How did you get into data science?
How did you get into software engineering?
What are you most proud of in your career?
What is your biggest achievement?
What would your colleagues say about you?
What would your manager say about you?
How would your friends describe you?
Describe yourself in three words.
What makes you unique?
What are your greatest strengths?
What is your biggest weakness?
What would you like to improve about yourself?
What motivates you?
What do you enjoy most about your work?
What do you find most difficult about your work?
What do you do outside of work?
What are your hobbies?
Tell me something that isn't on your CV.
Is there anything else you would like us to know about you?
# why this job
Why do you want to work here?
Why are you interested in this role?
What do you know about our company?
Why should we hire you?
Why are you a good fit for this role?
Why are you leaving your current job?
Why did you leave your last job?
What are you looking for in your next role?
Where do you see yourself in five years?
Where do you see yourself in three years?
What are your career goals?
What would you do in your first ninety days?
What would you want to achieve in your first year?
What kind of manager gets the best out of you?
What kind of team do you like to work in?
Describe your ideal working environment.
How would you describe your working style?
What is your leadership style?
How do you like to be managed?
Do you have any questions for us?
What do you think of our product?
How do you feel about remote work?
# behavioural
Tell me about a time you disagreed with your manager.
Tell me about a time you disagreed with a colleague.
Tell me about a time you had a conflict at work.
How do you handle conflict within a team?
Tell me about a time you failed.
Tell me about the biggest mistake you have made at work.
Tell me about a time you made a mistake and how you handled it.
Tell me about a project that went wrong.
What did you learn from that?
What would you do differently next time?
Tell me about a time you worked under pressure.
How do you handle stress?
How do you handle tight deadlines?
How do you prioritise your work?
How do you prioritise when everything is urgent?
Tell me about a time you missed a deadline.
Tell me about a time you showed leadership.
Tell me about a time you led a team through a difficult change.
Tell me about a time you had to influence someone without authority.
Tell me about a time you persuaded someone to change their mind.
Tell me about a time you had to deliver bad news.
Tell me about a time you received difficult feedback.
How do you handle criticism?
How do you give feedback to others?
Tell me about a time you went above and beyond.
Tell me about a time you had to learn something new quickly.
Tell me about a time you solved a difficult problem.
Tell me about a time you used data to make a decision.
Tell me about a time you improved a process.
Tell me about a time you saved the company money.
Tell me about a time you had to work with a difficult person.
Tell me about a time you dealt with a difficult customer.
Tell me about a time you had to make a decision without all the information.
Tell me about a time you took a risk.
Tell me about a time you showed initiative.
Tell me about a time you helped a colleague.
How do you mentor junior colleagues?
How do you support new starters?
Tell me about a time you managed an underperforming colleague.
Have you ever had to let someone go?
Tell me about a time you worked in a team that wasn't working well.
Tell me about a time you had to adapt to a big change.
Tell me about a time you had to say no to a stakeholder.
How do you explain complex ideas to non-technical people?
How do you keep your skills up to date?
Describe a project you are proud of.
Describe a situation where you had to escalate a concern.
How do you stay organised?
How do you handle competing priorities?
Tell me about your biggest success.
Tell me about a time you had to be creative.
Tell me about a time you had to handle confidential information.
How do you build relationships with stakeholders?
How do you handle rejection?
# logistics
What is your notice period?
When could you start?
When would you be available to start?
What are your salary expectations?
What salary are you looking for?
What are you looking for in terms of compensation?
Are you happy with the salary range for this role?
Where are you based?
Where do you live?
Would you be willing to relocate?
How would you get to the office?
Are you happy to work from the office two days a week?
Are you comfortable with hybrid working?
Are you willing to travel?
Are you comfortable with the amount of travel in this role?
Do you need visa sponsorship?
Which languages do you speak?
Do you speak any other languages?
How good is your English?
Where did you study?
What did you study?
What is your highest qualification?
Do you have a degree?
Which certifications do you hold?
Are you happy to work nights and weekends?
Can you work shifts?
Do you have a driving licence?
Are you interviewing anywhere else?
Do you have any holidays booked?
Are you available for a second interview next week?
Can you provide references?
Is there anything that would stop you from taking this job?
# software
What is the difference between a process and a thread?
What is the difference between optimistic and pessimistic locking?
What is idempotency?
Can you explain the outbox pattern?
What is the CAP theorem?
How do database indexes work?
When would you not use an index?
What is a database transaction?
What are the ACID properties?
What is the difference between SQL and NoSQL databases?
How would you design a URL shortener?
How would you scale a service to handle more traffic?
What is a load balancer?
What is caching and when would you use it?
How do you handle a cache becoming stale?
What is eventual consistency?
How does Kafka keep messages in order?
What is the difference between a queue and a topic?
What is a message queue used for?
What is Kubernetes and why would you use it?
What is the difference between a container and a virtual machine?
How do you debug a production incident?
What do you look at first when latency goes up?
How do you make a system observable?
What is the difference between monitoring and observability?
What is a deadlock and how do you avoid it?
What is a race condition?
What is dependency injection?
What is the difference between REST and gRPC?
How do you version an API?
How do you approach code reviews?
How do you test your code?
What is the difference between unit tests and integration tests?
What is continuous integration?
How do you handle technical debt?
How would you migrate a monolith to microservices?
What are the downsides of microservices?
How do you handle secrets in your applications?
What is a memory leak and how do you find one?
What is big O notation?
What is the difference between an array and a linked list?
How does a hash map work?
What happens when you type a URL into a browser?
What is the difference between TCP and UDP?
How would you design a payment system?
How do you handle retries safely?
What is a circuit breaker?
What is infrastructure as code?
# data
What is a window function in SQL?
What is the difference between WHERE and HAVING?
What is a common table expression?
How do you handle missing values in a dataset?
How do you deal with outliers?
What is a p-value?
How would you explain a p-value to someone in the business?
What is a confidence interval?
What is the difference between type one and type two errors?
What is statistical power?
How do you design an A/B test?
What can go wrong in an A/B test?
What is overfitting and how do you avoid it?
What is the bias-variance trade-off?
What is cross-validation?
What is regularisation?
What is the difference between supervised and unsupervised learning?
What is k-means clustering?
How does a random forest work?
What is gradient boosting?
What is the difference between bagging and boosting?
How do you choose between precision and recall?
What is a ROC curve?
How do you evaluate a regression model?
How do you approach forecasting?
How would you forecast daily demand?
How do you handle seasonality in a time series?
What would you do if a model's performance started drifting?
How do you monitor a model in production?
How do you make sure a model is fair?
How do you explain a model to non-technical people?
What is the difference between correlation and causation?
What is multicollinearity?
What is feature engineering?
How do you decide which features to use?
What is data leakage?
How do you clean messy data?
What is dbt used for?
How do you make sure your analysis is correct?
What is a data warehouse?
What is the difference between a data lake and a data warehouse?
How would you measure the success of a new feature?
Which metrics would you track for a subscription product?
What is customer lifetime value?
How would you build a churn model?
What is logistic regression?
What is linear regression?
# sales
How do you qualify a lead?
What does MEDDICC stand for?
What sales methodology do you use?
How do you prospect for new business?
How do you approach a cold call?
How do you run a discovery call?
How do you handle the objection that the price is too high?
How do you handle objections?
How do you close a deal?
Tell me about the biggest deal you have closed.
What was your quota attainment?
How accurate is your forecasting?
How do you forecast your deals?
How do you sell to a CFO?
How do you handle multiple stakeholders in a deal?
How do you work with sales engineers?
What is a mutual action plan?
How do you shorten a sales cycle?
How long is your typical sales cycle?
What is your average deal size?
How do you keep customers from churning?
How do you grow an existing account?
How do you negotiate on price?
How do you handle a customer who wants to cancel?
Which CRM have you used?
Which tools do you use for prospecting?
How do you research a prospect before a meeting?
How do you stay motivated after losing a deal?
Would you describe yourself as a hunter or a farmer?
How do you handle rejection in sales?
How do you present to senior leadership?
Sell me this pen.
What makes a great salesperson?
How do you coach a new sales rep?
# nursing
What would you do if a patient's NEWS2 score went up?
How do you manage a deteriorating patient?
What is the sepsis six?
Talk me through the sepsis six.
What is SBAR and why is it useful?
What makes a good handover?
How do you prevent falls on a ward?
How do you prevent pressure ulcers?
What would you do if you had a safeguarding concern?
What would you do if you made a medication error?
How do you deal with a patient who refuses their medication?
How do you deal with a difficult relative?
How do you prioritise your patients when the ward is short staffed?
How would you take charge of the unit?
How do you support newly qualified nurses?
What experience do you have with non-invasive ventilation?
What was it like working through COVID?
Are you up to date with your life support training?
Can you cannulate and take bloods?
How do you manage fluid balance?
How do you care for a patient at the end of life?
How do you handle the death of a patient?
What is duty of candour?
What is the NMC code?
How do you maintain patient dignity?
How do you communicate with a patient who has dementia?
How do you manage a patient with delirium?
How do you handle a complaint from a family?
What would you do if you saw a colleague acting unsafely?
How do you look after your own wellbeing?
What does person-centred care mean to you?
How do you manage a patient in pain?
How do you give bad news to a patient's family?
How do you handle an aggressive patient?
What is your experience of teaching?
What makes a good ward sister?
How would you improve patient safety on this unit?
Why do you want to work on an acute medical unit?
)";
}  // namespace

// Returns a reference to a static object, so it stays valid until the program ends and callers
// read it without copying. Because the vector is const, nothing can add to it, remove from it or
// reorder it after it is built.
const std::vector<std::string> &question_catalogue() {
  // An immediately invoked lambda fills the static. C++ runs the initialisation of a
  // function-local static exactly once, even when the first calls arrive on several threads. Later
  // calls skip the parsing and reuse the finished vector.
  static const std::vector<std::string> questions = [] {
    // Built as a local vector and then returned. This lets the static itself be declared const
    // while still being filled line by line.
    std::vector<std::string> out;
    // Wraps the block in a stream so std::getline can walk it one line at a time.
    std::istringstream in(kCatalogue);
    // std::getline drops each '\n'. The raw literal opens with a newline right after R"(, so the
    // first line read is empty, and it is skipped by the empty check. The block ends with a
    // newline before )", so after the last question getline hits the end and the loop stops
    // without producing a trailing empty line. Only the first character is tested, and nothing is
    // trimmed. For example, the lines "", "# logistics" and "What is your notice period?" give the
    // single entry "What is your notice period?". A line with a space before "#", or with trailing
    // spaces, would be kept exactly as written.
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && line[0] != '#') out.push_back(line);
    // The vector built here becomes the static's value. No sorting or removal of duplicates is
    // done, so two identical lines in the block would give two identical entries.
    return out;
  }();
  // Every call after the first returns this same object without parsing the block again.
  return questions;
}

}  // namespace tv
