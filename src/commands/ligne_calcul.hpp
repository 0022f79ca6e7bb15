#pragma once
// Reports of transport pairs whose connection the bot printed in a form we cannot read: one
// error-level log line per distinct reading error (32 at most per run), and the first one of
// the run also to the crash-reporting service.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pm::commands {

class UnreadablePairLog {
 public:
  static constexpr std::size_t kMaxDistinct = 32;
  // `crash_message` receives the first report's message; empty: none is sent.
  explicit UnreadablePairLog(std::function<void(const std::string&)> crash_message = {})
      : crash_message_(std::move(crash_message)) {}
  void report(std::uint64_t pair, std::string_view error);

 private:
  std::mutex mutex_;
  std::vector<std::string> seen_;
  bool reported_ = false;
  std::function<void(const std::string&)> crash_message_;
};

// The application's log (process-wide).
void report_unreadable_pair(std::uint64_t pair, std::string_view error);

}  // namespace pm::commands
