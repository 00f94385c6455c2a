/*
 * Keeps the command table, reads checked arguments by type, and builds the bridge's rejection
 * texts. check_arguments copies each declared key from a call's JSON once its type matches its
 * spec. The CommandArgs it gives then answer only for keys of the asked type.
 */
#include "command_table.h"

#include <algorithm>

namespace torvel {

// None when the key is absent or holds another JSON type, so get<bool> is only reached for a
// boolean.
std::optional<bool> CommandArgs::boolean(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::optional<std::string> CommandArgs::text(std::string_view key) const {
  auto it = values_.find(key);
  if (it == values_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Names are not checked for duplicates; find returns the first command added under a name, so a
// later one with the same name is never reached.
void CommandTable::add(Command command) { commands_.push_back(std::move(command)); }

const Command* CommandTable::find(std::string_view name) const {
  for (const auto& c : commands_) {
    // Comparing sizes first is only an early exit; the result is the same as the equality alone.
    if (c.name.size() == name.size() && c.name == name) return &c;
  }
  return nullptr;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& c : commands_) out.push_back(c.name);
  return out;
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view description) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(description);
}

std::string not_allowed_by_acl_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

std::string abnormal_end_text(std::string_view what) {
  return "The command's work ended abnormally: " + std::string(what);
}

// The value's JSON text appears for scalars: the string "yes" dumps with its quotes, giving
// `invalid type: string "yes", expected a boolean`, and 3 gives integer `3`. Anything but Boolean
// expected reads "a string".
std::string type_mismatch_description(const Json& value, ArgType expected) {
  std::string found;
  switch (value.type()) {
    case Json::value_t::null: found = "null"; break;
    case Json::value_t::boolean: found = std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`"; break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: found = "integer `" + value.dump() + "`"; break;
    case Json::value_t::number_float: found = "floating point `" + value.dump() + "`"; break;
    case Json::value_t::string: found = "string " + value.dump(); break;
    case Json::value_t::array: found = "sequence"; break;
    case Json::value_t::object: found = "map"; break;
    default: found = "value"; break;
  }
  const char* wanted = expected == ArgType::Boolean ? "a boolean" : "a string";
  return "invalid type: " + found + ", expected " + wanted;
}

// Specs are checked in their declared order and the first failure is returned. When `args` is not
// an object, every key counts as absent, so only required keys fail. E.g. spec hidden: Boolean,
// required, with {"hidden":"yes"} gives invalid args `hidden` for command `set_hidden`: invalid
// type: string "yes", expected a boolean.
std::variant<CommandArgs, std::string> check_arguments(const Command& command, const Json& args) {
  Json checked = Json::object();
  const bool is_object = args.is_object();
  for (const auto& spec : command.args) {
    const Json* value = nullptr;
    if (is_object) {
      auto it = args.find(spec.key);
      if (it != args.end() && !it->is_null()) value = &*it;
    }
    if (value == nullptr) {
      if (spec.required) return missing_key_text(command.name, spec.key);
      continue;
    }
    const bool type_ok = spec.type == ArgType::Boolean ? value->is_boolean() : value->is_string();
    if (!type_ok) {
      return invalid_args_text(command.name, spec.key, type_mismatch_description(*value, spec.type));
    }
    // Only declared keys are copied, which is how unknown keys are dropped.
    checked[spec.key] = *value;
  }
  return CommandArgs(std::move(checked));
}

}  // namespace torvel
