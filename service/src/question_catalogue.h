#pragma once
#include <string>
#include <vector>

namespace tv {

// Several hundred interview questions as interviewers commonly word them, in every field the service
// knows (about the candidate, motivation, behavioural, logistics, software, data, sales, nursing).
const std::vector<std::string> &question_catalogue();

}  // namespace tv
