/*
 * Keeps a small JSON record of the last started bot process and decides whether a live process is
 * that bot. A launch creates the record with its pid and start time; the update functions later
 * read it, change their fields and save the whole record again. Recognition compares a
 * ProcessIdentity taken from the process table with the recorded values and the bot folder.
 */
#include "bot/bot_process_file.hpp"

#include <fstream>
#include <sstream>

#include "bot/run_state.hpp"
#include "core/fs/fs.hpp"
#include "core/json/write.hpp"

const pm::json::Record<pm::bot::BotProcessFile>& pm::json::RecordOf<pm::bot::BotProcessFile>::table() {
  using pm::bot::BotProcessFile;
  using pm::json::InArray;
  using pm::json::WhenNone;
  // Built on first use and then shared by reading and writing, so both sides keep the same keys.
  // Only pid and startTime are required; a record saved before the session or the game window is
  // known still parses.
  static const auto t = pm::json::Record<BotProcessFile>("BotProcessFile")
                            .required("pid", &BotProcessFile::pid)
                            .required("startTime", &BotProcessFile::startTime)
                            .optional("sessionId", &BotProcessFile::sessionId, WhenNone::Omit, InArray::MayEnd)
                            .optional("gameTopmostHwnd", &BotProcessFile::gameTopmostHwnd, WhenNone::Omit, InArray::MayEnd)
                            .optional("gameClientPid", &BotProcessFile::gameClientPid, WhenNone::Omit, InArray::MayEnd)
                            .optional("userId", &BotProcessFile::userId, WhenNone::Omit, InArray::MayEnd)
                            .optional("continueSession", &BotProcessFile::continueSession, WhenNone::Omit, InArray::MayEnd)
                            .optional("spawnedAtIso", &BotProcessFile::spawnedAtIso, WhenNone::Omit, InArray::MayEnd);
  return t;
}

namespace pm::bot {

// The session and game fields stay unset here; update_bot_process_session and
// update_bot_process_game_fields fill them in.
BotProcessFile new_bot_process_file(std::uint32_t pid, std::uint64_t start_time, const LaunchRecord& launch) {
  BotProcessFile f;
  f.pid = pid;
  f.startTime = start_time;
  f.userId = launch.user_id;
  f.continueSession = launch.continue_session;
  f.spawnedAtIso = launch.spawned_at_iso;
  return f;
}

std::string serialize_bot_process_file(const BotProcessFile& record) { return json::to_compact(record); }

BotProcessFile parse_bot_process_file(std::string_view text) { return json::read_text<BotProcessFile>(text); }

std::optional<BotProcessFile> read_bot_process_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  try {
    return parse_bot_process_file(text.str());
  } catch (...) {
    return std::nullopt;
  }
}

std::error_code save_bot_process_file(const std::filesystem::path& path, const BotProcessFile& record) {
  // Through a temporary file, flushed to the disk and renamed: a crash (or a power cut) leaves
  // the previous record or this one, never a torn one.
  try {
    fs::write_file_atomically(path, serialize_bot_process_file(record));
    return {};
  } catch (const std::system_error& e) {
    return e.code();
  }
}

void update_bot_process_game_fields(const std::filesystem::path& path, std::optional<std::int64_t> hwnd,
                                    std::optional<std::uint32_t> game_pid) {
  auto record = read_bot_process_file(path);
  if (!record) return;
  // Both fields are replaced together, so passing none for one clears its earlier value.
  record->gameTopmostHwnd = hwnd;
  record->gameClientPid = game_pid;
  (void)save_bot_process_file(path, *record);
}

void update_bot_process_session(const std::filesystem::path& path, const std::string& session_id) {
  auto record = read_bot_process_file(path);
  if (!record) return;
  record->sessionId = session_id;
  (void)save_bot_process_file(path, *record);
}

void delete_bot_process_file(const std::filesystem::path& path) {
  // The error-code overload keeps a refused removal from throwing; a file that is already gone is
  // not an error.
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

std::optional<ProcessIdentity> process_identity(const platform::ProcessTable& processes, std::uint32_t pid) {
  auto info = processes.find(pid);
  if (!info) return std::nullopt;
  return ProcessIdentity{info->args, info->start_time, info->pid};
}

bool is_our_bot(std::uint64_t recorded_start, std::uint32_t recorded_pid, const ProcessIdentity& identity,
                const std::optional<std::string>& bot_dir) {
  // An empty folder would turn the expected argument into "/main.py", which belongs to no bot
  // folder.
  if (!bot_dir || bot_dir->empty()) return false;
  // The system reuses pids, so the pid alone could name an unrelated process; the start time tells
  // the two apart.
  if (identity.pid != recorded_pid || identity.start_time != recorded_start) return false;
  const std::string entry = *bot_dir + "/main.py";
  // The whole argument must match: for "/opt/bot", "/opt/bot/main.py" is accepted, while "main.py"
  // and "/opt/bot/main.py.bak" are not.
  for (const auto& a : identity.args)
    if (a == entry) return true;
  return false;
}

}  // namespace pm::bot
