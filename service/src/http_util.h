#pragma once
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store.h"

namespace tv {

using json = nlohmann::json;

constexpr std::size_t kJsonBodyLimit = 1 << 20;  // 1 MiB for any JSON body

void send_json(httplib::Response &res, int status, const json &body);
// Error body of every failure: {"detail": text}.
void send_error(httplib::Response &res, int status, const std::string &detail);

// A write that failed because the disk holding the data directory is full (507).
void send_disk_full(httplib::Response &res);

// Parses the request body as one JSON object. On failure it has already answered (400 or 413).
std::optional<json> json_body(const httplib::Request &req, httplib::Response &res);

// A string field: absent or null gives `fallback`; another type answers 400 and gives nothing.
std::optional<std::string> string_field(const json &body, const char *name, httplib::Response &res,
                                        const std::string &fallback = "");

// The Bearer token of the request, or empty.
std::string bearer_token(const httplib::Request &req);

// The signed-in user of a request with a live access token; answers 401 otherwise.
std::optional<User> require_user(Store &store, const httplib::Request &req, httplib::Response &res);

// Value of one cookie in the request, or empty.
std::string cookie_value(const httplib::Request &req, const std::string &name);

}  // namespace tv
