/*
 * Builds answers as compact JSON text, and has the copies of a responder share one atomic flag so
 * that a single answer reaches the callback.
 */
#include "shell/invocation.hpp"

#include "core/json/write.hpp"

namespace pm::shell {

Answer Answer::success(const json::Value& value) { return Answer{true, json::to_compact(value)}; }

Answer Answer::error(std::string_view text) { return Answer{false, json::to_compact(json::Value(std::string(text)))}; }

std::string Answer::error_text() const {
  try {
    auto v = json::Value::parse(json);
    return v.is_string() ? v.get<std::string>() : json;
  } catch (...) {
    return json;
  }
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool Responder::respond(Answer answer) const {
  if (!state_ || answer.later) return false;
  bool expected = false;
  // When threads race to answer, the one that flips the flag runs the callback and the others get
  // false.
  if (!state_->answered.compare_exchange_strong(expected, true)) return false;
  if (state_->callback) state_->callback(std::move(answer));
  return true;
}

}  // namespace pm::shell
