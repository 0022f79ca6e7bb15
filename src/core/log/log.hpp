#pragma once
// One logger for the whole application. Records carry a target (the module that wrote them,
// "app_lib" or "app_lib::<module>") and go to every registered sink: standard output and the
// log file in the application, a capturing sink in tests.
#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pm::log {

enum class Level { Error = 1, Warn, Info, Debug, Trace };
std::string_view level_name(Level level);

struct Record {
  Level level;
  std::string target;
  std::string message;
};

using Sink = std::function<void(const Record&)>;

// Records above this level are dropped before any sink sees them (default: Info).
void set_max_level(Level level);
Level max_level();

// Adds a sink; the answered id removes it again.
std::size_t add_sink(Sink sink);
void remove_sink(std::size_t id);

// Standard output and an append-only log file, one formatted line per record.
std::size_t add_stdout_sink();
std::size_t add_file_sink(const std::filesystem::path& file);

// "[2026-12-18][21:56:42][app_lib][INFO] message"
std::string format_line(const Record& record);

void write(Level level, std::string_view target, std::string_view message);

template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  write(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}

// Keeps every record written while it lives (tests assert the exact lines).
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Record> records() const;
  std::vector<std::string> messages(Level level) const;
  bool contains(std::string_view message) const;
  void clear();

 private:
  struct State {
    std::mutex mutex;
    std::vector<Record> records;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();  // outlives a write in flight
  std::size_t id_;
};

}  // namespace pm::log
