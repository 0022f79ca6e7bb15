#pragma once
// The event journal of the web UI in sessions.db (journal_entries): read newest first, insert
// without duplicates, clear the account's entries, trim entries older than 90 days.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "stats/frame.hpp"

namespace pm::stats {

// Entries older than this are trimmed by cleanup_old_journal_entries.
inline constexpr std::int64_t kJournalKeepMs = 7'776'000'000;  // 90 days

struct JournalQuery {
  std::optional<std::vector<std::string>> session_ids = std::nullopt;
  std::optional<std::int64_t> since_ms = std::nullopt;
  std::optional<std::int32_t> limit = std::nullopt;  // none: 500; negative: no limit
};

struct JournalEntryInput {
  std::int64_t timestamp = 0;
  std::string category, severity, message;
  std::optional<std::string> detail, session_id, event_code, params;
};

Result<json::Text> journal_entries(const StatsCall& call, const JournalQuery& query);
Result<void> insert_journal_entry(const StatsCall& call, const JournalEntryInput& entry);
Result<std::int64_t> clear_journal_entries(const StatsCall& call);
Result<std::int64_t> cleanup_old_journal_entries(const StatsCall& call);

}  // namespace pm::stats
