#include "app/call.hpp"

#include <fmt/format.h>


namespace pm::app {

std::string Call::invalid_args(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, inv_.command, reason);
}

std::string Call::missing_key(std::string_view key) const {
  return fmt::format("command {} missing required key {}", inv_.command, key);
}

std::string Call::state_missing(std::string_view key) const {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. The state must be registered with the "
      "application before this command is used.",
      key, inv_.command);
}

const json::Value* Call::find(std::string_view key) const {
  if (std::holds_alternative<shell::RawBytes>(inv_.payload)) {
    throw ArgError(invalid_args(
        key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                         inv_.command, key)));
  }
  const auto& payload = std::get<json::Value>(inv_.payload);
  if (!payload.is_object()) return nullptr;
  // A member given twice counts with its last value, as the payload's reader keeps it.
  const json::Value* found = nullptr;
  for (auto it = payload.begin(); it != payload.end(); ++it)
    if (it.key() == key) found = &it.value();
  return found;
}

ChannelId Call::channel(std::string_view key) const {
  const json::Value* member = find(key);
  if (!member) throw ArgError(invalid_args(key, missing_key(key)));
  try {
    return ChannelId{json::read_channel(*member)};
  } catch (const json::ReadError& e) {
    throw ArgError(invalid_args(key, e.what()));
  } catch (const json::ChannelError& e) {
    throw ArgError(e.what());  // answered on its own, without the argument prefix
  }
}

}  // namespace pm::app
