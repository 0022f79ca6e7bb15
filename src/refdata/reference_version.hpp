#pragma once
// Which reference snapshot topology.db holds, kept inside topology.db itself: a one-row table
// written in the same transaction as the rows it names (merge, fresh install), so it can never
// name a snapshot the file does not hold. The component's ".installed" file is a cache of it,
// rewritten by the start-up sweep when the two differ; the probe believes the table.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::refdata {

inline constexpr std::string_view kReferenceVersionTable = "reference_version";

struct ReferenceVersion {
  std::string marker;  // the reference marker text: sha256, ":", the schema fingerprint
  std::string target;  // the component target it was installed for
};

// Replaces main's table with one row holding `version` (inside the caller's transaction).
Result<void> write_reference_version(sql::Database& db, const ReferenceVersion& version);

struct StoredReferenceVersion {
  enum class State {
    NoDatabase,  // no topology.db
    NoRecord,    // a topology.db of an older build: no table (its marker file is all there is)
    Recorded,    // the row (a table without its row reads as an empty marker)
    Unreadable,  // `error` says why
  };
  State state = State::NoDatabase;
  ReferenceVersion version;
  std::string error;
};
StoredReferenceVersion read_reference_version(const std::filesystem::path& topology_db);

}  // namespace pm::refdata
