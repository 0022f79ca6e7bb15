#pragma once
// The local side of the cloud copy of the account's own sequences (is_default 0, user_id the
// account): the blob, its modification time, applying a received or replacing set, and the
// per-sequence marks (cloud_pending 1: the cloud lacks this state; 0: it holds it).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "records/cloud_copy.hpp"
#include "route_store/conventions.hpp"

namespace pm::cloud {

// Milliseconds of the newest parseable stamp (each row converted first; text that is no time
// does not count); 0 when nothing counts or nobody is signed in.
Result<std::int64_t> query_sequences_mtime_ms(sql::Database& db, const route_store::Account& account,
                                              bool include_schedules);

Result<records::SequencesBlob> load_sequences_blob(sql::Database& db, const route_store::Account& account);

struct SequencesSaved {
  std::vector<std::string> deleted_elsewhere;  // their settings entries go after the commit
};

// One transaction. from_cloud: only synced rows are replaced and received rows are marked 0;
// otherwise the whole set is replaced, an entry equal to the row it replaces keeps its mark
// and any other gets 1. Two entries with one id are refused before anything is written.
Result<SequencesSaved> save_sequences_blob(sql::Database& db, const route_store::Account& account,
                                           const records::SequencesBlob& blob,
                                           std::optional<std::int64_t> expected_mtime_ms, bool from_cloud);

// Sets the mark of the listed sequences of the set; answers how many rows changed.
Result<std::int64_t> mark_sequences(sql::Database& db, const route_store::Account& account,
                                    const std::vector<std::string>& ids, bool pending);

}  // namespace pm::cloud
