// The page's door to the backend: an arbitrary command name and payload through the real
// dispatcher and the real command families, on a headless application over a data root of this
// process.
//
// Input: the command name, a line end, then the payload (JSON when it parses, raw bytes
// otherwise). Names are looked up in the application's whole table; the families that start
// processes, reach the network, the keyring, the game or other windows are left out of the
// bodies run here (such a name is skipped), so that nothing outside the data root is touched.
// Beyond not crashing: every invocation is answered, once, within the bound; an error answer is
// a non-empty text.
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "app/command_table.hpp"
#include "app/context.hpp"
#include "app/dispatcher.hpp"
#include "commands/families.hpp"
#include "core/json/parse.hpp"
#include "fuzz_support.hpp"
#include "shell/app.hpp"
#include "shell/invocation.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// The families whose commands only read and write the data root.
const pm::app::CommandTable& contained_table() {
  static const pm::app::CommandTable table = [] {
    pm::app::CommandTable t;
    namespace c = pm::commands;
    c::register_settings_commands(t);
    c::register_data_commands(t);
    c::register_circuits_commands(t);
    c::register_schedules_commands(t);
    c::register_sequences_commands(t);
    c::register_data_world_commands(t);
    c::register_stats_commands(t);
    c::register_journal_commands(t);
    c::register_data_catalogue_commands(t);
    c::register_dungeons_commands(t);
    c::register_device_commands(t);
    c::register_report_encryption_commands(t);
    return t;
  }();
  return table;
}

// Everything the application could reach by default points into the scratch folder.
void contain_environment() {
  const auto home = pm::fuzz::scratch() / "home";
  stdfs::create_directories(home / "runtime");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
  ::setenv("APPDATA", (home / "appdata").c_str(), 1);
  ::setenv("PM_DOFUS_SETTINGS_ROOT", (home / "dofus").c_str(), 1);
  ::setenv("PATH", (home / "no-programs").c_str(), 1);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
}

const pm::shell::AppHandle& app() {
  static const pm::shell::AppHandle handle = [] {
    contain_environment();
    // As beside a running instance: the managed states and the commands, without the start-up
    // steps' watcher threads (the game process, the session lock, the presence), whose
    // allocations between two inputs would read as leaks of the input.
    return pm::app::build_headless_app({.data_root = pm::fuzz::scratch() / "root", .beside_running_instance = true});
  }();
  return handle;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked([](const pm::fuzz::SeedSink& put) {
    int n = 0;
    for (const auto& command : contained_table().commands()) {
      put("call-" + std::to_string(n++), command.name + "\n{}");
      put("call-" + std::to_string(n++), command.name + "\n" + R"({"id":"x","userId":"u1","resourceType":"sequence","resourceId":"s1","sessionIds":["s1"],"limit":5,"blob":{"global":{}}})");
    }
    put("unknown", "no_such_command\n{}");
    put("raw", "set_current_user\n\xFF\xFE");
  });
  (void)app();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto end = input.find('\n');
  const std::string name(input.substr(0, end));
  const std::string_view body = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);

  const bool known = pm::app::command_table().find(name) != nullptr;
  const pm::app::CommandTable& table = known ? contained_table() : pm::app::command_table();
  if (known && !contained_table().find(name)) return 0;  // a family that reaches outside

  pm::shell::Payload payload;
  try {
    payload = pm::json::parse(body, {.duplicates = pm::json::Duplicates::Keep});
  } catch (const pm::json::ParseError&) {
    payload = pm::shell::RawBytes{std::string(body)};
  }
  auto answers = std::make_shared<std::atomic<int>>(0);
  auto promise = std::make_shared<std::promise<pm::shell::Answer>>();
  auto future = promise->get_future();
  pm::shell::Invocation invocation{name, std::move(payload), pm::shell::Responder([answers, promise](pm::shell::Answer a) {
                                     if (answers->fetch_add(1) == 0) promise->set_value(std::move(a));
                                   }),
                                   app()};
  pm::app::dispatch(std::move(invocation), table);
  if (future.wait_for(10s) != std::future_status::ready) pm::fuzz::broken("an invocation is never answered");
  const pm::shell::Answer answer = future.get();
  if (!answer.ok) pm::fuzz::require(!answer.error_text().empty(), "an error answer has a text");
  if (!known) pm::fuzz::require(!answer.ok, "an unknown command is refused");
  return 0;
}
