#pragma once
// What the plug-in commands share: their arguments, their answers, and the hand-over of window
// work to the main thread.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json/value.hpp"
#include "core/proc/proc.hpp"
#include "core/result.hpp"
#include "shell/app.hpp"
#include "shell/invocation.hpp"
#include "shell/plugins/host.hpp"
#include "shell/plugins.hpp"

namespace pm::shell::plugin_support {

// The named arguments of a call (an empty object for a byte body or a non-object).
inline const json::Value& args(const Invocation& inv) {
  static const json::Value empty = json::Value::object();
  if (const auto* v = std::get_if<json::Value>(&inv.payload); v && v->is_object()) return *v;
  return empty;
}

// The member `key` as a string, or none when absent, null or not a string.
inline std::optional<std::string> string_arg(const json::Value& a, std::string_view key) {
  auto it = a.find(std::string(key));
  if (it == a.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

inline void answer(const Invocation& inv, const Result<json::Value>& result) {
  inv.responder.respond(result.ok() ? Answer::success(result.value()) : Answer::error(result.error()));
}

inline void answer(const Invocation& inv, const Result<void>& result) {
  inv.responder.respond(result.ok() ? Answer::success(nullptr) : Answer::error(result.error()));
}

// Commands a plug-in has but the page is never granted: present so that a call is refused by the
// permission check ("<plugin>.<command> not allowed by ACL"), never reported as missing.
inline void add_closed_commands(std::map<std::string, PluginCommand, std::less<>>& commands,
                                std::initializer_list<const char*> names) {
  for (const char* name : names)
    commands[name] = [](Invocation inv) { inv.responder.respond(Answer::error("not available")); };
}

// A helper program: a name looked up in PATH, or a path; none unless it is executable.
inline std::optional<std::filesystem::path> locate_program(const std::string& program) {
  const char* path_var = std::getenv("PATH");
  auto found = proc::find_program(program, path_var ? std::optional<std::string_view>(path_var) : std::nullopt);
  if (!found || ::access(found->c_str(), X_OK) != 0) return std::nullopt;
  return found;
}

// A command body that runs with the front end's main thread; answered from there.
using MainBody = std::function<Result<json::Value>(Host&)>;
inline void on_main(Invocation inv, MainBody body) {
  auto host = inv.app ? host_of(*inv.app) : nullptr;
  if (!host) {
    inv.responder.respond(Answer::error("no window front end is running"));
    return;
  }
  const Responder responder = inv.responder;
  auto run = [host, responder, body = std::move(body)] {
    Result<json::Value> r = Failure{"window operation failed"};
    try {
      r = body(*host);
    } catch (const std::exception& e) {
      r = Failure{e.what()};
    }
    responder.respond(r.ok() ? Answer::success(r.value()) : Answer::error(r.error()));
  };
  if (!host->run_on_main(run)) responder.respond(Answer::error("the event loop has ended"));
}

}  // namespace pm::shell::plugin_support
