#pragma once
// bot-process.json in the data root: which bot process the application started last, so that a
// later start can recognise a bot left running, and the exit hook can name it to the input
// reset. Advisory: nothing fails because it cannot be written, read or removed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/process_table.hpp"
#include "core/json/record.hpp"

namespace pm::bot {

struct LaunchRecord;

struct BotProcessFile {
  std::uint32_t pid = 0;
  std::uint64_t startTime = 0;
  std::optional<std::string> sessionId;
  std::optional<std::int64_t> gameTopmostHwnd;
  std::optional<std::uint32_t> gameClientPid;
  std::optional<std::string> userId;
  std::optional<std::string> continueSession;
  std::optional<std::string> spawnedAtIso;
  bool operator==(const BotProcessFile&) const = default;
};

inline constexpr std::string_view kBotProcessFileName = "bot-process.json";

BotProcessFile new_bot_process_file(std::uint32_t pid, std::uint64_t start_time, const LaunchRecord& launch);

// Compact JSON, keys in order, absent fields left out.
std::string serialize_bot_process_file(const BotProcessFile& record);
// Throws json::ParseError / json::ReadError.
BotProcessFile parse_bot_process_file(std::string_view text);

// None for a missing, unreadable or unparsable file.
std::optional<BotProcessFile> read_bot_process_file(const std::filesystem::path& path);
// Through a temporary file beside it, flushed to the disk and renamed over the path.
std::error_code save_bot_process_file(const std::filesystem::path& path, const BotProcessFile& record);
// Read, change, save; nothing when there is no readable record; errors ignored.
void update_bot_process_game_fields(const std::filesystem::path& path, std::optional<std::int64_t> hwnd,
                                    std::optional<std::uint32_t> game_pid);
void update_bot_process_session(const std::filesystem::path& path, const std::string& session_id);
void delete_bot_process_file(const std::filesystem::path& path);

struct ProcessIdentity {
  std::vector<std::string> args;
  std::uint64_t start_time = 0;
  std::uint32_t pid = 0;
};

std::optional<ProcessIdentity> process_identity(const platform::ProcessTable& processes, std::uint32_t pid);

// A bot folder is known, pid and start time match, and one argument is exactly the folder
// followed by "/main.py".
bool is_our_bot(std::uint64_t recorded_start, std::uint32_t recorded_pid, const ProcessIdentity& identity,
                const std::optional<std::string>& bot_dir);

}  // namespace pm::bot

template <>
struct pm::json::RecordOf<pm::bot::BotProcessFile> {
  static const pm::json::Record<pm::bot::BotProcessFile>& table();
};
