#pragma once
// The bot's state machine and the identity of the current run, with their JSON forms.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/read.hpp"
#include "core/json/value.hpp"

namespace pm::bot {

enum class BotState : std::uint8_t { Stopped = 0, Starting = 1, Running = 2, Paused = 3, Stopping = 4 };

// "stopped", "starting", "running", "paused", "stopping": display text and JSON value alike.
std::string_view state_text(BotState state);
// The reverse of state_text; none for any other text.
std::optional<BotState> parse_bot_state(std::string_view text);

// The mode and entity the run was launched with: {"mode": ..., "entityId": ...}.
struct CurrentRun {
  std::string mode;
  std::string entity_id;
  bool operator==(const CurrentRun&) const = default;
};

json::Value current_run_json(const std::optional<CurrentRun>& run);  // null when none

}  // namespace pm::bot

template <>
struct pm::json::Codec<pm::bot::BotState> {
  static pm::bot::BotState read(const Value& v);  // refusal lists the five names
  static Value write(pm::bot::BotState s) { return Value(std::string(pm::bot::state_text(s))); }
  static std::string expected() { return "one of `stopped`, `starting`, `running`, `paused`, `stopping`"; }
};
