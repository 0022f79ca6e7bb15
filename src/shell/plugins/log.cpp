// The "log" plug-in: the page's lines join the application log (standard output and the log
// file) with the backend's own.
#include <mutex>
#include <set>

#include "core/log/log.hpp"
#include "shell/plugins/builtin.hpp"
#include "shell/plugins/support.hpp"

namespace pm::shell {
namespace {

// The page numbers its levels 1 (trace) to 5 (error).
log::Level page_level(int level) {
  switch (level) {
    case 1: return log::Level::Trace;
    case 2: return log::Level::Debug;
    case 4: return log::Level::Warn;
    case 5: return log::Level::Error;
    default: return log::Level::Info;
  }
}

void add_file_sink_once(const std::filesystem::path& file) {
  static std::mutex mutex;
  static std::set<std::filesystem::path> added;
  std::lock_guard lock(mutex);
  if (file.empty() || added.count(file)) return;
  namespace stdfs = std::filesystem;
  std::error_code ec;
  stdfs::create_directories(file.parent_path(), ec);
  try {
    log::add_file_sink(file);
    added.insert(file);
    // A log left readable by others (an older version made it so) becomes the user's alone.
    stdfs::permissions(file.parent_path(), stdfs::perms::owner_all, stdfs::perm_options::replace, ec);
    stdfs::permissions(file, stdfs::perms::owner_read | stdfs::perms::owner_write, stdfs::perm_options::replace, ec);
  } catch (const std::exception& e) {
    log::warn("app_lib", "⚠️ Journal de l'application non ouvert ({}) : {}", file.string(), e.what());
  }
}

}  // namespace

void register_log_plugin(PluginRegistry& registry, const std::filesystem::path& log_file) {
  add_file_sink_once(log_file);
  Plugin p{"log", {}};
  p.commands["log"] = [](Invocation inv) {
    const auto& a = plugin_support::args(inv);
    auto message = plugin_support::string_arg(a, "message");
    if (!message) {
      inv.responder.respond(Answer::error("invalid args `message` for command `log`: expected a string"));
      return;
    }
    const auto level = a.contains("level") && a["level"].is_number_integer() ? a["level"].get<int>() : 3;
    log::write(page_level(level), "webview", *message);
    inv.responder.respond(Answer::success(nullptr));
  };
  registry.add(std::move(p));
}

}  // namespace pm::shell
