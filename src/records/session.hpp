#pragma once
// The bot's session.json (snake_case keys), the session answer built from it for the web UI
// (camelCase), and the treasure-hunt clues the bot stores with each hunt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/table.hpp"
#include "records/transport.hpp"

namespace pm::records {

struct SessionJson {
  std::string name;
  std::string source_file;
  std::optional<MapPos> current_coords;
  bool operator==(const SessionJson&) const = default;
};

struct SessionInfo {
  std::string id;
  std::string name;
  std::string sourceFile;
  std::optional<std::string> currentCoords;  // "[x, y]"
  bool operator==(const SessionInfo&) const = default;
};

// Every key may be absent. Written with null for the four nones and `unknown` only when true.
struct SessionHuntClue {
  std::optional<std::int64_t> nameId;
  std::optional<std::int64_t> poiId;
  std::int64_t direction = 0;
  std::optional<std::int64_t> x, y;
  std::int64_t step = 0;
  bool unknown = false;
  bool operator==(const SessionHuntClue&) const = default;
};

// The text of session.json: one object (or the three fields as an array), white space after.
// Throws json::ParseError or json::ReadError.
SessionJson read_session_json(std::string_view text);

// The answer for session `id`.
SessionInfo session_info(std::string id, const SessionJson& session);
std::string serialize_session_info(const SessionInfo& info);

// The clues stored with a hunt: a JSON array of clues. Throws like read_session_json.
std::vector<SessionHuntClue> read_session_hunt_clues(std::string_view text);

}  // namespace pm::records

PM_RECORDS_DECLARE_TABLE(pm::records::SessionJson);
PM_RECORDS_DECLARE_TABLE(pm::records::SessionInfo);
PM_RECORDS_DECLARE_TABLE(pm::records::SessionHuntClue);
