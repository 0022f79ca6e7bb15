#pragma once
// The expected answers of the statistics commands on a generated model, computed with plain
// loops over the model's rows (no SQL, nothing of the application's readers), following the
// reading rules of the commands: strict storage classes, rows that cannot be read left out,
// SQLite's ordering of mixed values and its SUM rules.
#include <optional>
#include <string>

#include "core/json/value.hpp"
#include "model.hpp"

namespace pm::gen {

struct Expected {
  bool ok = true;
  json::Value value;         // when ok
  std::string error_prefix;  // when not ok: the answer starts with this text
};

// The answer of `command` called with `args` while `user` is signed in (none: signed out).
Expected expected_answer(const Model& model, const std::string& command, const json::Value& args,
                         const std::optional<std::string>& user);

// The cases of a manifest: for each command, argument sets as u1, u2 and signed out, each
// {"command", "user", "args", "expect": {"ok": value} | {"error": prefix}, "compare"}.
// "compare" is "exact", or "ties" (history: rows with one start time compare as a set), or
// "digest" (scale: count, first and last rows and per-key sums; see digest_of), or "counts"
// (usage counts: source files with equal counts compare as a set; see sorted_counts).
json::Value oracle_cases(const Model& model);

// The deletions, each to run on its own copy of the root: {"cases": [{"command", "user", "args",
// "expect", "removed": the run folder that must be gone, or null}], "kept_unless_removed": every
// folder and file of the model, which must still be there unless a case removed it}.
json::Value writer_cases(const Model& model);

// The digest of an array answer: {"count", "first", "last", "sums": {key: sum of integer keys}}.
json::Value digest_of(const json::Value& answer);

// `answer` with each run of equal `key` values sorted by "id" (for comparing tie groups as sets).
json::Value sorted_ties(const json::Value& answer, const std::string& key);

// An answer in the form its compare mode checks: "ties" and "counts" as above, "keys" an object
// with sorted keys (members whose order SQLite leaves open), "figures" route figures with each
// hunt_session_ids sorted; "exact" unchanged.
json::Value normalized(const json::Value& answer, const std::string& compare);

// Usage counts with equal run_count sorted by source_file.
json::Value sorted_counts(const json::Value& answer);

}  // namespace pm::gen
