#include "app/command_table.hpp"

#include <cstring>
#include <stdexcept>

namespace pm::app {

shell::Answer success_answer(const json::Value& value) {
  try {
    return shell::Answer{true, value.dump(-1, ' ', false, json::Value::error_handler_t::strict)};
  } catch (const std::exception& e) {
    return shell::Answer::error(std::string("JSON error: ") + e.what());
  }
}

void CommandTable::add(std::string_view name, Route route, Body body, StageBody stage) {
  if (name.empty() || name.size() > kMaxNameLength) throw std::logic_error("bad command name length");
  if (find(name)) throw std::logic_error("command registered twice: " + std::string(name));
  by_length_[name.size()].push_back(static_cast<std::uint16_t>(commands_.size()));
  commands_.push_back(Command{std::string(name), route, std::move(body), std::move(stage)});
}

void CommandTable::constant(std::string_view name, json::Value value) {
  add(name, Route::Constant, [answer = success_answer(value)](Call&) { return answer; });
}

void CommandTable::async_constant(std::string_view name, json::Value value) {
  add(name, Route::Async, [answer = success_answer(value)](Call&) { return answer; });
}

const Command* CommandTable::find(std::string_view name) const noexcept {
  if (name.size() > kMaxNameLength) return nullptr;
  for (std::uint16_t index : by_length_[name.size()]) {
    const Command& c = commands_[index];
    if (std::memcmp(c.name.data(), name.data(), name.size()) == 0) return &c;
  }
  return nullptr;
}

}  // namespace pm::app
