/*
 * Runs SQLite's quick check on the reference database and stores the outcome for other threads to
 * read. run_quick_check calls quick_check, sorts the answer into sound, damaged or postponed, logs
 * it, and hands only the first two to ReferenceHealth, whose mutex guards the stored value.
 */
#include "refdata/reference_health.hpp"

#include <system_error>

#include "core/log/log.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::refdata {
namespace {
constexpr const char* kTarget = "app_lib::refdata::health";
}

Result<std::vector<std::string>> quick_check(const std::filesystem::path& db, int max_findings,
                                             std::chrono::milliseconds busy_timeout) {
  try {
    auto conn = sql::Database::open(db, {.mode = sql::OpenMode::ReadOnly, .busy_timeout = busy_timeout});
    auto st = conn.prepare("PRAGMA quick_check(" + std::to_string(max_findings) + ")");
    std::vector<std::string> lines;
    while (st.step()) lines.push_back(st.get_optional_text(0).value_or(""));
    return lines;
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

bool is_damage_error(std::string_view error) {
  return error.find("database disk image is malformed") != std::string_view::npos;
}

void to_json(json::Value& j, const QuickCheckOutcome& o) {
  j = json::Value::object();
  j["ok"] = o.ok;
  j["findings"] = o.findings;
}

void ReferenceHealth::set_check(QuickCheckOutcome outcome) {
  std::lock_guard lock(mutex_);
  check_ = std::move(outcome);
}

// Returns a copy made under the lock, so the caller can read it while set_check replaces the
// original.
std::optional<QuickCheckOutcome> ReferenceHealth::check() const {
  std::lock_guard lock(mutex_);
  return check_;
}

void run_quick_check(const std::filesystem::path& db, ReferenceHealth& health, std::chrono::milliseconds busy_timeout) {
  std::error_code ec;
  if (!std::filesystem::exists(db, ec)) return;
  auto lines = quick_check(db, 20, busy_timeout);
  QuickCheckOutcome outcome;
  if (!lines) {
    if (!std::filesystem::exists(db, ec)) return;  // removed meanwhile: nothing to say
    if (lines.error().find("database is locked") != std::string::npos) {
      log::warn(kTarget, "⚠️ Vérification de topology.db reportée : le fichier est verrouillé par un autre programme");
      return;
    }
    // Any error other than a lock counts as a failed check: ok stays false and the error text is
    // the single finding.
    outcome.findings = {lines.error()};
  } else {
    // Sound means exactly one row reading "ok"; an empty result or a second row counts as damage.
    outcome.ok = lines->size() == 1 && lines->front() == "ok";
    outcome.findings = std::move(*lines);
  }
  if (outcome.ok) {
    log::info(kTarget, "✅ Vérification de topology.db : ok");
  } else {
    std::string joined;
    for (const auto& f : outcome.findings) joined += (joined.empty() ? "" : " | ") + f;
    log::warn(kTarget, "⚠️ topology.db endommagée : {}", joined);
  }
  // Moved last, since the log lines above still read the findings.
  health.set_check(std::move(outcome));
}

}  // namespace pm::refdata
