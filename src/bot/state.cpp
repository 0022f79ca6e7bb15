#include "bot/state.hpp"

#include <fmt/format.h>

#include <array>

namespace pm::bot {

namespace {
constexpr std::array<std::string_view, 5> kNames{"stopped", "starting", "running", "paused", "stopping"};
}

std::string_view state_text(BotState state) { return kNames[static_cast<std::size_t>(state)]; }

std::optional<BotState> parse_bot_state(std::string_view text) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == text) return static_cast<BotState>(i);
  return std::nullopt;
}

json::Value current_run_json(const std::optional<CurrentRun>& run) {
  if (!run) return json::Value(nullptr);
  json::Value out(json::Value::value_t::object);
  out["mode"] = run->mode;
  out["entityId"] = run->entity_id;
  return out;
}

}  // namespace pm::bot

pm::bot::BotState pm::json::Codec<pm::bot::BotState>::read(const Value& v) {
  if (!v.is_string()) fail(msg::invalid_type(v, "a bot state"));
  const auto& text = v.get_ref<const std::string&>();
  if (auto s = pm::bot::parse_bot_state(text)) return *s;
  fail(fmt::format("unknown variant `{}`, expected {}", text, expected()));
}
