#pragma once
// sessions.db: the bot creates it and owns its table `sessions`; the application never creates
// the file. Read-only connections run nothing; every read-write open first brings the
// application's own tables and columns to the current layout (idempotent steps), then hands the
// connection to its caller. Also the writes that close runs left open and annotate them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/time/clock.hpp"
#include "core/time/timings.hpp"

namespace pm::data {

inline constexpr std::string_view kSessionsDbLogTarget = "app_lib::data::sessions_db";

// Busy timeouts, the close retry's delay and the clock that sleeps through it.
struct SessionsDbEnv {
  time::Timings timings = time::Timings::defaults();
  time::Clock* clock = nullptr;  // the system clock when null
};

// "sessions.db not found" when the file is missing, "❌ Erreur connexion sessions.db: <message>"
// when it cannot be opened. Never creates the file; runs no pragma. The connection is for one
// thread at a time (no lock around each call).
Result<sql::Database> open_sessions_db_readonly(const std::filesystem::path& path, const SessionsDbEnv& env = {});

// Read-write, WAL journal, the lower busy timeout, application tables up to date. Errors:
// "sessions.db not found", "❌ Erreur connexion sessions.db (rw): …" or the failing step's text.
Result<sql::Database> open_sessions_db_rw(const std::filesystem::path& path, const SessionsDbEnv& env = {});

// The journal table as first created, its columns from id to session_id followed by
// `extra_columns` (each led by ",\n"), with its two lookup indexes. sessions.db creates it bare
// and adds the later columns by migration; the pending journal creates them at once.
std::string journal_table_sql(std::string_view extra_columns = {});

// The journal's duplicate rule: the expressions of its unique index idx_journal_unique_event_v2.
inline constexpr std::string_view kJournalEventKey =
    "timestamp, category, severity, message, COALESCE(detail,''), COALESCE(session_id,''), "
    "COALESCE(event_code,''), COALESCE(params,''), COALESCE(user_id,'')";

// The bot's tables that the read-write open gives an index `pm_<table>_session_id`.
inline constexpr std::string_view kSessionIdIndexedTables[] = {
    "session_events",       "session_hunts",        "session_consumables", "session_sales",       "session_loops",
    "session_time_buckets", "session_map_pressure", "session_gain_samples"};
// And `pm_sessions_started_at_id` on sessions(started_at, id): the history, newest first, stops
// at its page instead of sorting every run, and a page after a cursor starts where it left off.

// Whether `session_combat_loot` still has the old per-run layout (session_id, no combat_id).
Result<bool> session_combat_loot_needs_set_aside(sql::Database& db);

// ---- Runs left open ----

enum class BotEndCause {
  StoppedForcibly,
  BotCrashed,
  BotError,
  BotStoppedExternally,
  BotEndedUnfinalized,
  AppClosed,
  AppStoppedUnexpectedly,
};
std::string_view end_cause_text(BotEndCause cause);  // "stopped_forcibly", …

struct SelectId {
  std::string id;
};
struct SelectAllExcept {
  std::optional<std::string> spare;
};
struct SelectSince {
  std::string after;                   // local date-time text
  std::optional<std::string> user_id;  // none: every owner
};
using SessionSelector = std::variant<SelectId, SelectAllExcept, SelectSince>;

struct SelectorFilter {
  std::string fragment;
  std::vector<std::pair<std::string, std::optional<std::string>>> params;  // ":name" → value
};
SelectorFilter session_selector_filter(const SessionSelector& selector);

// Closes the matching 'running' rows as 'aborted' (end time clamped to the start, duration in
// seconds, never negative); 0 when the file is missing; one retry after the close-retry delay
// on a locked database. Answers the rows changed.
Result<std::int64_t> close_running_sessions(const std::filesystem::path& path, const SessionSelector& selector,
                                            BotEndCause cause, const std::optional<std::string>& ended_at,
                                            const SessionsDbEnv& env = {});
Result<std::int64_t> close_running_sessions_once(const std::filesystem::path& path, const SessionSelector& selector,
                                                 BotEndCause cause, const std::optional<std::string>& ended_at,
                                                 const SessionsDbEnv& env = {});

// Writes the cause on matching 'aborted' rows that have none (never with AllExcept); same
// missing-file rule and retry as the close.
Result<std::int64_t> tag_aborted_sessions(const std::filesystem::path& path, const SessionSelector& selector,
                                          BotEndCause cause, const SessionsDbEnv& env = {});
Result<std::int64_t> tag_aborted_sessions_once(const std::filesystem::path& path, const SessionSelector& selector,
                                               BotEndCause cause, const SessionsDbEnv& env = {});

// Clears the end cause of one session (only while it runs, when asked).
Result<std::int64_t> clear_session_end_cause(const std::filesystem::path& path, std::string_view session_id,
                                             bool only_running, const SessionsDbEnv& env = {});

// Moves `last_active_at` of a running session forward (never back).
Result<std::int64_t> write_session_last_active_at(const std::filesystem::path& path, std::string_view session_id,
                                                  std::string_view time_text, const SessionsDbEnv& env = {});

// Gives every session without an owner to `user_id`, adding the `user_id` column when the
// table lacks it. Does nothing when the file is missing (never creates it).
Result<void> claim_unowned_sessions(const std::filesystem::path& path, std::string_view user_id,
                                    const SessionsDbEnv& env = {});

}  // namespace pm::data
