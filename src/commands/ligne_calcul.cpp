#include "commands/ligne_calcul.hpp"

#include <algorithm>

#include "app/crash_reporting.hpp"
#include "core/log/log.hpp"

namespace pm::commands {

void UnreadablePairLog::report(std::uint64_t pair, std::string_view error) {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    if (seen_.size() >= kMaxDistinct || std::find(seen_.begin(), seen_.end(), error) != seen_.end()) return;
    seen_.emplace_back(error);
    first = !reported_;
    reported_ = true;
  }
  log::error("app_lib::commands::ligne_calcul", "[transport-batch] paire {} illisible, trajet ignoré : {}", pair, error);
  if (first && crash_message_) crash_message_("Trajet de calcul illisible : " + std::string(error));
}

void report_unreadable_pair(std::uint64_t pair, std::string_view error) {
  static UnreadablePairLog log([](const std::string& message) { app::send_crash_message("error", message); });
  log.report(pair, error);
}

}  // namespace pm::commands
