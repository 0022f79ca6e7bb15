#pragma once
// What the bot-supervision tests share: a recording host, a temporary data root with the fake
// bot installed as the bot-code component (and the system python3 standing in for the portable
// interpreter), scaled-down timings, and readers of the fake bot's record file.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bot/host.hpp"
#include "bot/launch.hpp"
#include "bot/process.hpp"
#include "bot/run_life.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/proc/proc.hpp"
#include "support/temp_dir.hpp"

namespace pm::bot::testing {

using namespace std::chrono_literals;

// Bound of every wait on a real child: only reached when something is broken.
inline constexpr auto kBound = 20s;

// Polls `pred` in short steps until it holds or the bound passes.
inline bool eventually(const std::function<bool()>& pred, std::chrono::milliseconds bound = kBound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct HostEvent {
  std::string name;
  json::Value payload;
};

// A BotHost that records every call; the sessions operations also run on `sessions_db` when
// it is set, through the supervision's own code.
class RecordingHost final : public BotHost {
 public:
  void emit_event(std::string_view name, json::Value payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back(HostEvent{std::string(name), std::move(payload)});
  }
  void close_bot_sessions(const data::SessionSelector& selector, data::BotEndCause cause,
                          const std::optional<std::string>& ended_at) override;
  void mark_session_active(std::string_view session_id, std::string_view time_text) override {
    std::lock_guard lock(mutex_);
    activity_.emplace_back(std::string(session_id), std::string(time_text));
  }
  bool clear_resumed_end_cause(std::string_view session_id, bool only_if_running) override {
    std::lock_guard lock(mutex_);
    cleared_.emplace_back(std::string(session_id), only_if_running);
    return true;
  }
  void return_game_window(std::int64_t hwnd, std::optional<std::uint32_t> pid) override {
    std::lock_guard lock(mutex_);
    windows_.emplace_back(hwnd, pid);
  }
  void reset_inputs(const std::optional<std::string>& user_id) override {
    std::lock_guard lock(mutex_);
    resets_.push_back(user_id);
  }
  void resume_position_watcher() override {
    std::lock_guard lock(mutex_);
    ++watcher_resumes_;
  }

  std::vector<HostEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<HostEvent> events_named(std::string_view name) const {
    std::vector<HostEvent> out;
    for (auto& e : events())
      if (e.name == name) out.push_back(e);
    return out;
  }
  // The payloads of "bot:state-changed", in order.
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (auto& e : events_named("bot:state-changed")) out.push_back(e.payload.get<std::string>());
    return out;
  }
  bool wait_event(std::string_view name, std::chrono::milliseconds bound = kBound) const {
    return eventually([&] { return !events_named(name).empty(); }, bound);
  }
  std::vector<std::optional<std::string>> resets() const {
    std::lock_guard lock(mutex_);
    return resets_;
  }
  std::vector<std::pair<std::string, std::string>> activity() const {
    std::lock_guard lock(mutex_);
    return activity_;
  }
  std::vector<std::pair<std::int64_t, std::optional<std::uint32_t>>> windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
  }
  int watcher_resumes() const {
    std::lock_guard lock(mutex_);
    return watcher_resumes_;
  }
  std::vector<std::string> closes() const {
    std::lock_guard lock(mutex_);
    return closes_;
  }

  std::optional<std::filesystem::path> sessions_db;

 private:
  mutable std::mutex mutex_;
  std::vector<HostEvent> events_;
  std::vector<std::pair<std::string, std::string>> activity_;
  std::vector<std::pair<std::string, bool>> cleared_;
  std::vector<std::pair<std::int64_t, std::optional<std::uint32_t>>> windows_;
  std::vector<std::optional<std::string>> resets_;
  std::vector<std::string> closes_;  // the cause of each close
  int watcher_resumes_ = 0;
};

inline void RecordingHost::close_bot_sessions(const data::SessionSelector& selector, data::BotEndCause cause,
                                              const std::optional<std::string>& ended_at) {
  {
    std::lock_guard lock(mutex_);
    closes_.emplace_back(data::end_cause_text(cause));
  }
  if (sessions_db) close_bot_session(*sessions_db, selector, cause, ended_at);
}

// Timings for a real child: short enough for a test, long enough to be unambiguous.
inline time::Timings fast_timings() {
  time::Timings t;
  t.bot_monitor_poll = 20ms;
  t.bot_heartbeat_silence = 400ms;
  t.bot_tick_gap = 5000ms;
  t.bot_stdout_closed_grace = 100ms;
  t.bot_silence_log = 60'000ms;
  t.bot_activity_write = 60'000ms;
  t.bot_stop_grace = 150ms;
  t.bot_kill_wait = 5000ms;
  t.bot_close_game_wait = 600ms;
  t.bot_close_game_poll = 10ms;
  t.bot_stream_drain = 2000ms;
  t.bot_stream_drain_poll = 5ms;
  t.leftover_bot_exit_wait = 300ms;
  t.leftover_bot_exit_poll = 20ms;
  t.leftover_bot_kill_wait = 1000ms;
  t.leftover_bot_kill_poll = 20ms;
  return t;
}

// A data root with the fake bot as <root>/components/bot-code-v2/<target>/bot/main.py and the
// system python3 linked at the portable interpreter's place (its component marked installed).
class BotRoot {
 public:
  BotRoot() {
    const auto bot = bot_folder_under(dir_.path());
    std::filesystem::create_directories(bot);
    std::filesystem::create_symlink(std::filesystem::path(PELLMORA_SOURCE_DIR) / "tests/fakes/fakebot.py", bot / "main.py");
    const auto python = portable_python_under(dir_.path());
    std::filesystem::create_directories(python.parent_path());
    auto system_python = proc::find_program("python3", std::getenv("PATH") ? std::optional<std::string_view>(std::getenv("PATH")) : std::nullopt);
    if (system_python) std::filesystem::create_symlink(*system_python, python);
    std::ofstream(portable_python_component(dir_.path()) / ".installed") << "test";
    std::filesystem::create_directories(dir_.path() / "sessions");
    bot_folder_ = std::filesystem::canonical(bot).string();
  }
  const std::filesystem::path& root() const { return dir_.path(); }
  const std::string& bot_folder() const { return bot_folder_; }
  std::filesystem::path record() const { return dir_.path() / "record.jsonl"; }
  std::filesystem::path sessions_db() const { return dir_.path() / "sessions" / "sessions.db"; }
  std::filesystem::path bot_process_json() const { return dir_.path() / "bot-process.json"; }
  std::string interpreter() const { return find_python_interpreter({dir_.path()}, std::nullopt); }

  // Every JSON line of the fake bot's record file.
  std::vector<json::Value> facts() const {
    std::vector<json::Value> out;
    std::ifstream in(record());
    for (std::string line; std::getline(in, line);)
      if (auto v = json::try_parse(line)) out.push_back(*v);
    return out;
  }
  // The first fact with member `key`.
  std::optional<json::Value> fact(const std::string& key) const {
    for (auto& f : facts())
      if (f.contains(key)) return f;
    return std::nullopt;
  }
  std::vector<std::string> stdin_lines() const {
    std::vector<std::string> out;
    for (auto& f : facts())
      if (f.contains("stdin")) out.push_back(f["stdin"].get<std::string>());
    return out;
  }

 private:
  test::TempDir dir_;
  std::string bot_folder_;
};

// For a child "application" (a test host run from /proc/self/exe): a supervisor over the fake
// bot a BotRoot installed under `data_root`, and a launch that records to its record file.
inline std::shared_ptr<BotProcess> host_bot(const std::filesystem::path& data_root) {
  Supervision s;
  s.interpreter = [data_root] { return find_python_interpreter({data_root}, std::nullopt); };
  return new_bot_process(std::filesystem::canonical(bot_folder_under(data_root)).string(), std::move(s));
}
inline LaunchRequest host_launch(const std::filesystem::path& data_root, std::vector<std::string> extra_args = {}) {
  LaunchRequest request;
  request.data_root = data_root;
  request.args = {"--record=" + (data_root / "record.jsonl").string()};
  request.args.insert(request.args.end(), extra_args.begin(), extra_args.end());
  return request;
}

// The fake bot's arguments: its record file and a script of steps.
inline std::vector<std::string> fake_args(const BotRoot& root, const json::Value& script = json::Value::array(),
                                          std::vector<std::string> extra = {}) {
  std::vector<std::string> args{"--record=" + root.record().string(), "--script=" + json::to_compact(script)};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The sessions table the bot creates, and one of its running rows.
inline json::Value create_session_step(const std::string& id, const std::string& started_at) {
  return json::Value{{"sql", "CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, status TEXT NOT NULL, "
                             "started_at TEXT, ended_at TEXT, last_active_at TEXT, duration_s REAL, "
                             "end_cause TEXT, user_id TEXT);"
                             "INSERT INTO sessions (id, status, started_at) VALUES ('" +
                                 id + "', 'running', '" + started_at + "');"}};
}

struct Harness {
  BotRoot root;
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
  time::Timings timings = fast_timings();
  ThreadStarter starter;  // empty: real threads
  std::shared_ptr<BotProcess> bot;

  BotProcess& make() {
    Supervision s;
    s.timings = timings;
    s.interpreter = [i = root.interpreter()] { return i; };
    s.make_host = [h = host](const runtime::AppCoreHandle&) { return std::static_pointer_cast<BotHost>(h); };
    if (starter) s.start_thread = starter;
    host->sessions_db = root.sessions_db();
    bot = new_bot_process(root.bot_folder(), std::move(s));
    return *bot;
  }

  LaunchRequest request(std::vector<std::string> args) const {
    LaunchRequest r;
    r.args = std::move(args);
    r.data_root = root.root();
    r.run = CurrentRun{"circuit", "12"};
    return r;
  }

  // Stops whatever still runs so that no fake bot outlives its test.
  ~Harness() {
    if (bot && bot_state(*bot) != BotState::Stopped) (void)stop_bot(*bot, nullptr);
  }
};

}  // namespace pm::bot::testing
