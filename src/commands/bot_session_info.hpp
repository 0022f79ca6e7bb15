#pragma once
// Which session the running bot writes, from the session.json files it keeps three levels
// below the sessions folder (sessions/A/B/C/session.json; what A, B and C mean is the bot's).
#include <filesystem>
#include <optional>

#include "core/result.hpp"
#include "records/session.hpp"

namespace pm::commands {

// The session.json with the latest last-write time (the first one listed on a tie), none when
// there is none; "Cannot read sessions dir: <system text>" when the folder cannot be listed.
// Folders below it that cannot be listed are passed over.
Result<std::optional<std::filesystem::path>> find_live_session_file(const std::filesystem::path& sessions_dir);

// The answer of bot_get_session_info once the bot is known to be running: none when the
// sessions folder is missing or holds no session file; "Failed to read session.json: …" or
// "Failed to parse session.json: …" for the chosen file.
Result<std::optional<records::SessionInfo>> live_session_info(const std::filesystem::path& sessions_dir);

}  // namespace pm::commands
