#pragma once
// The web UI's journal before the bot has created sessions.db: the application never creates
// sessions.db, so until it exists the journal lives in its own small file beside it
// (journal-pending.db, same journal_entries layout). The first read-write open of sessions.db
// moves the entries in and removes the file.
//
// Invariants:
// 1. An entry is written to the pending file only inside a write transaction that found
//    sessions.db missing after taking the pending file's lock; once sessions.db exists no new
//    entry goes there.
// 2. The move copies the entries into sessions.db (INSERT OR IGNORE: the journal's unique event
//    index makes a repeated move a no-op) and commits before the pending file is removed; the
//    removal happens under the pending file's exclusive lock. A crash anywhere leaves every
//    entry in sessions.db, in the pending file, or in both (moved again, once, next time).
// 3. A writer that waited for the lock while the file was moved finds sessions.db present and
//    writes there instead.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/time/timings.hpp"

namespace pm::data {

// journal-pending.db in the folder of sessions.db.
std::filesystem::path pending_journal_path(const std::filesystem::path& sessions_db);

// Runs `write` on the pending journal in one write transaction while sessions.db is missing,
// and answers its result; none when sessions.db exists (the caller writes there). With `create`
// false a missing pending file answers 0 without creating anything.
Result<std::optional<std::int64_t>> write_pending_journal(
    const std::filesystem::path& sessions_db, bool create,
    const std::function<Result<std::int64_t>(sql::Database&)>& write, const time::Timings& timings);

// A read-only connection to the pending journal; none when it does not exist.
Result<std::optional<sql::Database>> open_pending_journal_readonly(const std::filesystem::path& sessions_db,
                                                                  const time::Timings& timings);

// Moves the pending journal's entries into `sessions` (a read-write connection to sessions.db
// with its journal tables up to date) and removes the pending file. Failures are logged; the
// entries stay pending and the next open tries again.
void move_pending_journal(sql::Database& sessions, const std::filesystem::path& sessions_db,
                          const time::Timings& timings);

}  // namespace pm::data
