#pragma once
// What the helper-process tests share: a data root with the fake bot (BotRoot) whose portable
// interpreter also carries its ".installed" marker, a scenario file for the fake's helper
// modes, the helper's record file, an application that records its events, and scaled timings.
#include <fstream>

#include "bot/helper_process.hpp"
#include "bot/launch.hpp"
#include "bot_test_support.hpp"
#include "shell/app.hpp"

namespace pm::bot::testing {

class HelperRoot {
 public:
  HelperRoot() {
    const auto folder = root_.root() / "components" / "python-portable" / std::string(kComponentsTarget);
    std::ofstream(folder / ".installed") << "test";
  }
  const BotRoot& bot() const { return root_; }
  const std::filesystem::path& root() const { return root_.root(); }

  void scenario(const json::Value& value) const {
    std::ofstream(root() / "fakebot-scenario.json") << json::to_compact(value);
  }
  // Every JSON line of <root>/<mode>.record.jsonl.
  std::vector<json::Value> facts(const std::string& mode) const {
    std::vector<json::Value> out;
    std::ifstream in(root() / (mode + ".record.jsonl"));
    for (std::string line; std::getline(in, line);)
      if (auto v = json::try_parse(line)) out.push_back(*v);
    return out;
  }
  std::vector<std::string> stdin_lines(const std::string& mode) const {
    std::vector<std::string> out;
    for (auto& f : facts(mode))
      if (f.contains("stdin")) out.push_back(f["stdin"].get<std::string>());
    return out;
  }
  int starts(const std::string& mode) const {
    int n = 0;
    for (auto& f : facts(mode)) n += f.contains("argv") ? 1 : 0;
    return n;
  }

  HelperSupervision supervision(const time::Timings& timings) const {
    HelperSupervision s;
    s.timings = timings;
    s.command = [interpreter = root_.interpreter(), folder = root_.bot_folder(),
                 data = root()](const runtime::AppCoreHandle&) -> std::optional<proc::Command> {
      auto c = python_command(interpreter, folder, data);
      c.env("APPDATA", data.string());
      return c;
    };
    return s;
  }

 private:
  BotRoot root_;
};

// An application whose emitted events are kept.
struct RecordingApp {
  shell::AppHandle app = std::make_shared<shell::App>();
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<shell::Event>> events = std::make_shared<std::vector<shell::Event>>();

  RecordingApp() {
    app->add_event_sink([m = mutex, e = events](const shell::Event& ev) {
      std::lock_guard lock(*m);
      e->push_back(ev);
    });
  }
  std::vector<shell::Event> all() const {
    std::lock_guard lock(*mutex);
    return *events;
  }
  std::vector<json::Value> payloads(std::string_view name) const {
    std::vector<json::Value> out;
    for (auto& e : all())
      if (e.name == name) out.push_back(e.payload);
    return out;
  }
  std::size_t count(std::string_view name) const { return payloads(name).size(); }
};

}  // namespace pm::bot::testing
