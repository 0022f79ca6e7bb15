/*
 * Passes log messages to a process-wide list of sinks. A message above the maximum level is
 * dropped before any lock is taken; otherwise the list is copied under the registry's lock and the
 * sinks run after its release, on the caller's thread. A capture is one more sink, added by its
 * constructor and removed by its destructor.
 */
#include "core/log/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

namespace pm::log {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::pair<std::size_t, std::shared_ptr<Sink>>> sinks;
  std::size_t next_id = 1;
};

Registry& registry() {
  static Registry* r = new Registry;  // lives until exit, usable from any static destructor
  return *r;
}

std::atomic<int> g_max_level{static_cast<int>(Level::Info)};

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

void set_max_level(Level level) { g_max_level.store(static_cast<int>(level)); }
Level max_level() { return static_cast<Level>(g_max_level.load()); }

std::size_t add_sink(Sink sink) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // Ids count up from 1 and are not handed out again after a removal.
  const std::size_t id = r.next_id++;
  r.sinks.emplace_back(id, std::make_shared<Sink>(std::move(sink)));
  return id;
}

// An unknown id removes nothing. A write that has already copied the list may still call the sink
// after this returns.
void remove_sink(std::size_t id) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.sinks, [id](const auto& s) { return s.first == id; });
}

std::string format_line(const Record& record) {
  // The stamp is the local time of formatting, so two sinks may stamp one message differently.
  const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "[%Y-%m-%d][%H:%M:%S]", &tm);
  return fmt::format("{}[{}][{}] {}", stamp, record.target, level_name(record.level), record.message);
}

std::size_t add_stdout_sink() {
  return add_sink([](const Record& rec) {
    const std::string line = format_line(rec) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  });
}

std::size_t add_file_sink(const std::filesystem::path& file) {
  auto out = std::make_shared<std::ofstream>(file, std::ios::app | std::ios::binary);
  // Sinks run outside the registry's lock, so this mutex keeps lines from different threads whole.
  auto mutex = std::make_shared<std::mutex>();
  return add_sink([out, mutex](const Record& rec) {
    std::lock_guard lock(*mutex);
    *out << format_line(rec) << '\n';
    out->flush();
  });
}

void write(Level level, std::string_view target, std::string_view message) {
  if (static_cast<int>(level) > g_max_level.load(std::memory_order_relaxed)) return;
  // The shared pointers keep a sink alive for this call even if it is removed meanwhile, and a
  // sink may add or remove sinks without deadlocking on the registry.
  std::vector<std::shared_ptr<Sink>> sinks;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (auto& s : r.sinks) sinks.push_back(s.second);
  }
  const Record rec{level, std::string(target), std::string(message)};
  for (auto& s : sinks) (*s)(rec);
}

Capture::Capture() {
  // Captures the state, not the object itself.
  id_ = add_sink([state = state_](const Record& rec) {
    std::lock_guard lock(state->mutex);
    state->records.push_back(rec);
  });
}

Capture::~Capture() { remove_sink(id_); }

std::vector<Record> Capture::records() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

std::vector<std::string> Capture::messages(Level level) const {
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> out;
  for (auto& r : state_->records)
    if (r.level == level) out.push_back(r.message);
  return out;
}

bool Capture::contains(std::string_view message) const {
  std::lock_guard lock(state_->mutex);
  for (auto& r : state_->records)
    if (r.message == message) return true;
  return false;
}

void Capture::clear() {
  std::lock_guard lock(state_->mutex);
  state_->records.clear();
}

}  // namespace pm::log
