/*
 * Turns the bot's session.json into the answer for the web UI and reads the clues stored with a
 * hunt. The session text is read into a SessionJson, session_info reshapes that with an id from
 * the caller, and serialize_session_info gives the compact text. The key style differs between the
 * two session tables, so a renamed key has to be changed in the right one.
 */
#include "records/session.hpp"

#include <fmt/format.h>

#include "core/json/write.hpp"

using pm::json::InArray;
using pm::json::Need;
using pm::json::Record;
using pm::json::Value;
using pm::json::WhenNone;
using namespace pm::records;

const Record<SessionJson>& pm::json::RecordOf<SessionJson>::table() {
  using T = SessionJson;
  // With no coordinates the array form still needs its third element: [name, source_file, null].
  static const auto t = Record<T>("SessionJson")
                            .required("name", &T::name)
                            .required("source_file", &T::source_file)
                            .optional("current_coords", &T::current_coords);
  return t;
}

const Record<SessionInfo>& pm::json::RecordOf<SessionInfo>::table() {
  using T = SessionInfo;
  static const auto t = Record<T>("SessionInfo")
                            .required("id", &T::id)
                            .required("name", &T::name)
                            .required("sourceFile", &T::sourceFile)
                            .optional("currentCoords", &T::currentCoords);
  return t;
}

// `unknown` is left out when false; its array form therefore has to reach the seventh element.
const Record<SessionHuntClue>& pm::json::RecordOf<SessionHuntClue>::table() {
  using T = SessionHuntClue;
  // Order matters for clues in array form: nameId, poiId, direction, x, y, step, unknown.
  // `unknown` needs its own pair of functions because the member depends on the value when
  // written: the second one returns none for false, which drops the member, and true otherwise.
  static const auto t =
      Record<T>("SessionHuntClue")
          .optional("nameId", &T::nameId, WhenNone::Null, InArray::MayEnd)
          .optional("poiId", &T::poiId, WhenNone::Null, InArray::MayEnd)
          .with_default("direction", &T::direction)
          .optional("x", &T::x, WhenNone::Null, InArray::MayEnd)
          .optional("y", &T::y, WhenNone::Null, InArray::MayEnd)
          .with_default("step", &T::step)
          .custom(
              "unknown", &T::unknown, [](const Value& v) { return json::read<bool>(v); },
              [](bool unknown) { return unknown ? std::optional<Value>(true) : std::nullopt; }, Need::Optional);
  return t;
}

namespace pm::records {

SessionJson read_session_json(std::string_view text) { return json::read_text<SessionJson>(text); }

SessionInfo session_info(std::string id, const SessionJson& session) {
  // Filled by position, so the order follows the declaration of SessionInfo.
  SessionInfo info{std::move(id), session.name, session.source_file, std::nullopt};
  // Coordinates become text here: x 4 and y -17 give "[4, -17]". Without them the member stays
  // none and is written as null.
  if (session.current_coords) info.currentCoords = fmt::format("[{}, {}]", session.current_coords->x, session.current_coords->y);
  return info;
}

std::string serialize_session_info(const SessionInfo& info) { return json::to_compact(info); }

std::vector<SessionHuntClue> read_session_hunt_clues(std::string_view text) {
  return json::read_text<std::vector<SessionHuntClue>>(text);
}

}  // namespace pm::records
