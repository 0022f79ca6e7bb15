#include "bot/launch.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>

#include "bot/bot_process_file.hpp"
#include "bot/job_object.hpp"
#include "bot/liveness.hpp"
#include "bot/process.hpp"
#include "bot/run_life.hpp"
#include "bot/run_state.hpp"
#include "bot/streams.hpp"
#include "core/log/log.hpp"
#include "core/proc/proc.hpp"

namespace pm::bot {

namespace stdfs = std::filesystem;

namespace {

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string debug_form(const std::optional<std::string>& v) {
  if (!v) return "None";
  std::string out = "Some(\"";
  for (char c : *v) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\")";
}

std::string quoted(const stdfs::path& p) {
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
  if (s.size() > 5) s.insert(s.size() - 2, ":");
  return s;
}

}  // namespace

stdfs::path bot_folder_under(const stdfs::path& root) {
  return root / "components" / "bot-code-v2" / std::string(kComponentsTarget) / "bot";
}

stdfs::path portable_python_under(const stdfs::path& root) {
  return root / "components" / "python-portable" / std::string(kComponentsTarget) / "python" / "bin" / "python3";
}

void bot_path_debug_log(std::string_view identifier, std::string_view message) {
  if (identifier.empty()) return;
  auto base = env_text("APPDATA");
  if (!base || base->empty()) base = env_text("HOME");
  if (!base || base->empty()) return;
  try {
    const stdfs::path dir = stdfs::path(*base) / std::string(identifier);
    std::error_code ec;
    stdfs::create_directories(dir, ec);
    std::ofstream out(dir / ".bot-path.debug", std::ios::app);
    out << "[" << rfc3339_now() << "] " << message << "\n";
  } catch (...) {
  }
}

std::string find_bot_folder(const std::optional<stdfs::path>& roaming, std::string_view identifier) {
  auto trace = [identifier](std::string_view m) { bot_path_debug_log(identifier, m); };
  auto fail = [&] {
    trace("resolve_components_bot_path returned None (main.py pas trouvé)");
    trace("⚠️ ÉCHEC : composant bot-code-v2 introuvable, retour vide");
    return std::string();
  };
  trace("--- get_bot_path() in release mode ---");
  trace(fmt::format("env PM_DATA_ROOT=None APPDATA={} HOME={}",
                    debug_form(roaming ? std::optional(roaming->string()) : std::nullopt), debug_form(env_text("HOME"))));
  if (identifier.empty() || !roaming || roaming->empty()) return fail();
  const stdfs::path root = *roaming / std::string(identifier);
  trace("computed root = " + quoted(root));
  const stdfs::path candidate = bot_folder_under(root);
  const stdfs::path main_py = candidate / "main.py";
  std::error_code ec;
  const bool exists = stdfs::exists(main_py, ec);
  const bool is_file = stdfs::is_regular_file(main_py, ec);
  trace(fmt::format("candidate = {} | main.py: exists={} is_file={}", quoted(candidate), exists, is_file));
  if (!is_file) return fail();
  trace("candidate components path: " + quoted(candidate));
  auto canonical = stdfs::canonical(candidate, ec);
  if (ec) {
    trace("canonicalize components failed: " + ec.message());
    trace("⚠️ ÉCHEC : composant bot-code-v2 introuvable, retour vide");
    return {};
  }
  trace("resolved via components: " + canonical.string());
  return canonical.string();
}

std::string get_bot_path(std::string_view identifier) {
  auto appdata = env_text("APPDATA");
  std::optional<stdfs::path> roaming;
  if (appdata && !appdata->empty()) roaming = stdfs::path(*appdata);
  return find_bot_folder(roaming, identifier);
}

Result<void> resolve_main_py(const std::string& bot_folder) {
  if (bot_folder.empty()) return fail("❌ Chemin du bot introuvable — installation corrompue");
  std::error_code ec;
  if (!stdfs::is_regular_file(stdfs::path(bot_folder) / "main.py", ec))
    return fail("❌ main.py introuvable dans « " + bot_folder + " » — installation corrompue");
  return {};
}

std::string find_portable_python(const std::vector<stdfs::path>& roots) {
  for (const auto& root : roots) {
    const stdfs::path candidate = portable_python_under(root);
    std::error_code ec;
    if (stdfs::symlink_status(candidate, ec).type() != stdfs::file_type::not_found && !ec) return candidate.string();
  }
  const char* path = std::getenv("PATH");
  if (proc::find_program("python3", path ? std::optional<std::string_view>(path) : std::nullopt)) return "python3";
  return "python";
}

std::string portable_python_path(std::string_view identifier) {
  static std::once_flag once;
  static std::string answer;
  std::call_once(once, [identifier] {
    std::vector<stdfs::path> roots;
    if (auto r = env_text("PM_DATA_ROOT"); r && !r->empty()) roots.emplace_back(*r);
    if (auto a = env_text("APPDATA"); a && !a->empty() && !identifier.empty())
      roots.push_back(stdfs::path(*a) / std::string(identifier));
    answer = find_portable_python(roots);
  });
  return answer;
}

proc::Command python_command(const std::string& interpreter, const std::string& bot_folder,
                             const stdfs::path& data_root) {
  proc::Command command(interpreter);
  command.arg(bot_folder + "/main.py");
  const stdfs::path folder(bot_folder);
  command.cwd(folder.has_parent_path() && folder.parent_path() != folder ? folder.parent_path() : folder);
  const std::string root = data_root.string();
  command.env("PM_DATA_ROOT", root).env("DOFUS_DATA_PATH", root).env("PYTHONUTF8", "1").env("PYTHONIOENCODING", "utf-8");
  return command;
}

}  // namespace pm::bot
