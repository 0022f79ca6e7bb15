/*
 * Locates the bot's folder and a Python interpreter, and builds the command that runs main.py with
 * them. Both lookups write their decisions to a trace file in the data root, and file errors there
 * are swallowed so that tracing cannot stop a lookup. A bot folder that is not found comes back as
 * an empty string, which resolve_main_py turns into an error text. The interpreter is remembered
 * per identifier for the life of the process, while the folder is looked up again on each call.
 */
#include "bot/launch.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

#include "bot/bot_process_file.hpp"
#include "bot/job_object.hpp"
#include "bot/liveness.hpp"
#include "bot/process.hpp"
#include "bot/run_life.hpp"
#include "bot/run_state.hpp"
#include "bot/streams.hpp"
#include "core/log/log.hpp"
#include "core/proc/proc.hpp"
#include "data/app_dirs.hpp"

namespace pm::bot {

namespace stdfs = std::filesystem;

namespace {

// Keeps "unset" (none) apart from "set but empty" (an empty string), and copies the text because
// the environment's own storage can change later.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// Makes unset and empty distinguishable in the trace: None against Some(""). Quotes and
// backslashes are escaped so that the end of the value stays clear.
std::string debug_form(const std::optional<std::string>& v) {
  if (!v) return "None";
  std::string out = "Some(\"";
  for (char c : *v) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\")";
}

std::string quoted_path(const stdfs::path& p) {
  std::string out = "\"";
  for (char c : p.string()) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string rfc3339_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
  std::string s(buf);
  // strftime writes the zone as +0200, and RFC 3339 wants a colon: inserting it two characters
  // before the end gives +02:00.
  if (s.size() > 5) s.insert(s.size() - 2, ":");
  return s;
}

}  // namespace

stdfs::path bot_folder_under(const stdfs::path& root) {
  return root / "components" / "bot-code-v2" / std::string(kComponentsTarget) / "bot";
}

stdfs::path portable_python_component(const stdfs::path& root) {
  return root / "components" / "python-portable" / std::string(kComponentsTarget);
}

stdfs::path portable_python_under(const stdfs::path& root) {
  return portable_python_component(root) / "python" / "bin" / "python3";
}

std::optional<stdfs::path> bot_data_root(std::string_view identifier) {
  // Without an identifier the root would be the data folder shared with other applications, so
  // none is answered.
  if (identifier.empty()) return std::nullopt;
  return data::default_data_root(identifier);
}

stdfs::path bot_path_trace_file(const stdfs::path& data_root) { return data_root / ".bot-path.debug"; }

void append_rotated_line(const stdfs::path& file, std::string_view line, std::uintmax_t limit) {
  try {
    std::error_code ec;
    stdfs::create_directories(file.parent_path(), ec);
    // The size is taken before the append, so a file may pass the limit by its last line and is
    // rotated on the next call. A missing file sets `ec`, which skips the rotation, and the stream
    // below then creates it.
    const auto size = stdfs::file_size(file, ec);
    if (!ec && size >= limit) {
      stdfs::path older = file;
      // Appends to the whole name; replace_extension would drop the ".debug" part.
      older += ".1";
      stdfs::rename(file, older, ec);  // replaces the older copy
    }
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << line;
  } catch (...) {
  }
}

void bot_path_debug_log(const std::optional<stdfs::path>& data_root, std::string_view message) {
  if (!data_root || data_root->empty()) return;
  append_rotated_line(bot_path_trace_file(*data_root), "[" + rfc3339_now() + "] " + std::string(message) + "\n",
                      kBotPathTraceLimit);
}

std::string find_bot_folder(const std::optional<stdfs::path>& data_root) {
  auto trace = [&data_root](std::string_view m) { bot_path_debug_log(data_root, m); };
  // The shared ending for an unknown root and a missing main.py: both are traced the same way and
  // answered with an empty string.
  auto fail = [&] {
    trace("resolve_components_bot_path returned None (main.py pas trouvé)");
    trace("⚠️ ÉCHEC : composant bot-code-v2 introuvable, retour vide");
    return std::string();
  };
  trace("--- get_bot_path() in release mode ---");
  trace(fmt::format("env PM_DATA_ROOT=None APPDATA={} HOME={} XDG_DATA_HOME={}", debug_form(env_text("APPDATA")),
                    debug_form(env_text("HOME")), debug_form(env_text("XDG_DATA_HOME"))));
  if (!data_root || data_root->empty()) return fail();
  const stdfs::path& root = *data_root;
  trace("computed root = " + quoted_path(root));
  const stdfs::path candidate = bot_folder_under(root);
  const stdfs::path main_py = candidate / "main.py";
  std::error_code ec;
  // Only traced, to help diagnosis: a folder named main.py shows exists=true is_file=false, and
  // is_file alone decides.
  const bool exists = stdfs::exists(main_py, ec);
  const bool is_file = stdfs::is_regular_file(main_py, ec);
  trace(fmt::format("candidate = {} | main.py: exists={} is_file={}", quoted_path(candidate), exists, is_file));
  if (!is_file) return fail();
  trace("candidate components path: " + quoted_path(candidate));
  // Resolves symlinks and dots, so callers get one absolute form of the folder.
  auto canonical = stdfs::canonical(candidate, ec);
  if (ec) {
    // Does not use fail(), whose text would blame a missing main.py although the file was just
    // found.
    trace("canonicalize components failed: " + ec.message());
    trace("⚠️ ÉCHEC : composant bot-code-v2 introuvable, retour vide");
    return {};
  }
  trace("resolved via components: " + canonical.string());
  return canonical.string();
}

std::string get_bot_path(std::string_view identifier) { return find_bot_folder(bot_data_root(identifier)); }

Result<void> resolve_main_py(const std::string& bot_folder) {
  // Tested first because an empty folder joined with "main.py" is a relative path, which would be
  // looked up in the current working folder.
  if (bot_folder.empty()) return fail("❌ Chemin du bot introuvable — installation corrompue");
  std::error_code ec;
  if (!stdfs::is_regular_file(stdfs::path(bot_folder) / "main.py", ec))
    return fail("❌ main.py introuvable dans « " + bot_folder + " » — installation corrompue");
  return {};
}

bool is_usable_portable_python(const stdfs::path& root) {
  const stdfs::path interpreter = portable_python_under(root);
  // A relative path would change its meaning once python_command sets another working folder for
  // the child.
  if (!interpreter.is_absolute()) return false;
  std::error_code ec;
  if (!stdfs::is_regular_file(interpreter, ec)) return false;
  // Comes after the regular-file test because folders usually carry the execute permission too.
  if (::access(interpreter.c_str(), X_OK) != 0) return false;
  // The marker is asked for as well, so an interpreter from an installation that has not finished
  // is not chosen.
  return stdfs::is_regular_file(portable_python_component(root) / ".installed", ec);
}

std::string find_python_interpreter(const std::vector<stdfs::path>& roots, std::optional<std::string_view> path_var,
                                    const std::function<void(std::string_view)>& trace) {
  auto tell = [&trace](const std::string& m) {
    if (trace) trace(m);
  };
  // The order of `roots` is the order of preference: the first usable one wins, and each one
  // passed over is traced.
  for (const auto& root : roots) {
    if (is_usable_portable_python(root)) {
      const std::string chosen = portable_python_under(root).string();
      tell("interpreter = " + quoted_path(chosen) + " (python-portable)");
      return chosen;
    }
    tell("portable interpreter unusable: " + quoted_path(portable_python_under(root)) +
         " (missing, not an executable file, or no .installed marker)");
  }
  // A relative PATH entry could produce a relative result, which is refused for the same reason as
  // a relative portable path.
  if (auto found = proc::find_program("python3", path_var); found && found->is_absolute()) {
    tell("interpreter = " + quoted_path(*found) + " (python3 on PATH)");
    return found->string();
  }
  // Nothing to start: the installed interpreter's place (or nothing at all without a root), so
  // that the start fails with the system's own text rather than running something else.
  const std::string fallback = roots.empty() ? std::string() : portable_python_under(roots.front()).string();
  tell("interpreter = " + quoted_path(fallback) + " (none found: python3 not on PATH)");
  return fallback;
}

std::string portable_python_path(std::string_view identifier) {
  // Once per identifier: a caller that knows no identifier never decides for one that does.
  static std::mutex mutex;
  static std::map<std::string, std::string, std::less<>> answers;
  // Held during the whole search, so threads asking at the same time share one lookup; callers
  // with other identifiers wait too.
  std::lock_guard lock(mutex);
  if (auto it = answers.find(identifier); it != answers.end()) return it->second;
  std::vector<stdfs::path> roots;
  // The environment's root goes first and so overrides the application's own. An empty variable
  // counts as unset.
  if (auto r = env_text("PM_DATA_ROOT"); r && !r->empty()) roots.emplace_back(*r);
  const auto root = bot_data_root(identifier);
  if (root) roots.push_back(*root);
  const auto path = env_text("PATH");
  // The view refers into `path`, which lives until the end of the function.
  std::string answer = find_python_interpreter(roots, path ? std::optional<std::string_view>(*path) : std::nullopt,
                                               [&root](std::string_view m) { bot_path_debug_log(root, m); });
  // The fallback path is remembered like any other answer, so an interpreter installed later is
  // picked up only by a new process.
  answers.emplace(std::string(identifier), answer);
  return answer;
}

std::string spawn_failure_text(const std::exception& error) {
  // A SpawnError without a system error number, like any other exception, falls through to its own
  // text.
  if (const auto* spawn = dynamic_cast<const proc::SpawnError*>(&error); spawn && spawn->error_code() != 0)
    return fmt::format("{} (os error {})", std::system_category().message(spawn->error_code()), spawn->error_code());
  return error.what();
}

// Checks nothing itself: an empty bot_folder would give the script path "/main.py", so
// resolve_main_py belongs before it.
proc::Command python_command(const std::string& interpreter, const std::string& bot_folder,
                             const stdfs::path& data_root) {
  proc::Command command(interpreter);
  command.arg(bot_folder + "/main.py");
  const stdfs::path folder(bot_folder);
  // "/r/bot" runs in "/r". A folder without a parent ("bot"), or one that is its own parent ("/"),
  // is used as it stands.
  command.cwd(folder.has_parent_path() && folder.parent_path() != folder ? folder.parent_path() : folder);
  const std::string root = data_root.string();
  // Both data variables carry the same root, so they must be changed together.
  command.env("PM_DATA_ROOT", root).env("DOFUS_DATA_PATH", root).env("PYTHONUTF8", "1").env("PYTHONIOENCODING", "utf-8");
  return command;
}

}  // namespace pm::bot
