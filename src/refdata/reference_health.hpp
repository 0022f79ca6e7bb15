#pragma once
// The health of the installed reference data: SQLite's quick check of topology.db, run once at
// start-up away from the first screen, and whether the page was told that the file is damaged.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/time/timings.hpp"

namespace pm::refdata {

// The event the page hears once when a reference query met a damaged file.
inline constexpr const char* kReferenceDamagedEvent = "reference:damaged";

// The findings of `PRAGMA quick_check` on the file at `db` (opened read-only, waiting up to
// `busy_timeout` for a lock held elsewhere); one line "ok" for a sound file. At most
// `max_findings` lines are kept. The opener's or the check's text when the file cannot be read
// at all.
Result<std::vector<std::string>> quick_check(const std::filesystem::path& db, int max_findings = 20,
                                             std::chrono::milliseconds busy_timeout =
                                                 time::Timings::defaults().topology_busy_timeout);

// SQLite's own text for a damaged file ("database disk image is malformed").
bool is_damage_error(std::string_view error);

struct QuickCheckOutcome {
  bool ok = false;
  std::vector<std::string> findings;  // the check's lines, or the one text that stopped it
};
void to_json(json::Value& j, const QuickCheckOutcome& o);

// Managed state: the start-up check's outcome once it is known, and the once-only damage notice.
class ReferenceHealth {
 public:
  void set_check(QuickCheckOutcome outcome);
  std::optional<QuickCheckOutcome> check() const;  // none while the check runs (or never ran)
  // True for the first caller only: the one that tells the page.
  bool claim_damage_notice() { return !damage_told_.exchange(true); }

 private:
  mutable std::mutex mutex_;
  std::optional<QuickCheckOutcome> check_;
  std::atomic<bool> damage_told_{false};
};

// Runs the check on `db` and keeps its outcome in `health`, logging it: the findings as a
// warning, a sound file as information. Nothing happens for an absent file. A file another
// program keeps locked is not damaged: the check is put off (a warning; no outcome kept).
void run_quick_check(const std::filesystem::path& db, ReferenceHealth& health,
                     std::chrono::milliseconds busy_timeout = time::Timings::defaults().topology_busy_timeout);

}  // namespace pm::refdata
