#include "shell/plugins/dialog.hpp"

#include <cstdlib>

#include "core/proc/proc.hpp"
#include "core/runtime/runtime.hpp"
#include "shell/plugins/support.hpp"

namespace pm::shell {
namespace {

using plugin_support::string_arg;

const json::Value& options_of(const json::Value& args) {
  static const json::Value empty = json::Value::object();
  auto it = args.find("options");
  return it != args.end() && it->is_object() ? *it : empty;
}

bool flag(const json::Value& o, const char* key) { return o.contains(key) && o[key].is_boolean() && o[key].get<bool>(); }

}  // namespace

Result<std::vector<std::string>> dialog_arguments(std::string_view command, const json::Value& args) {
  std::vector<std::string> argv;
  if (command == "message") {
    auto message = string_arg(args, "message");
    if (!message) return Failure{"invalid args `message` for command `message`: expected a string"};
    const auto kind = string_arg(args, "kind").value_or("info");
    const auto cancel = string_arg(args, "cancelButtonLabel");
    if (cancel) argv.push_back("--question");
    else if (kind == "warning") argv.push_back("--warning");
    else if (kind == "error") argv.push_back("--error");
    else argv.push_back("--info");
    argv.push_back("--no-markup");
    argv.push_back("--title=" + string_arg(args, "title").value_or("Pellmora"));
    argv.push_back("--text=" + *message);
    if (auto ok = string_arg(args, "okButtonLabel")) argv.push_back("--ok-label=" + *ok);
    if (cancel) argv.push_back("--cancel-label=" + *cancel);
    return argv;
  }
  if (command == "open" || command == "save") {
    const auto& o = options_of(args);
    argv.push_back("--file-selection");
    if (command == "save") {
      argv.push_back("--save");
      argv.push_back("--confirm-overwrite");
    } else {
      if (flag(o, "directory")) argv.push_back("--directory");
      if (flag(o, "multiple")) {
        argv.push_back("--multiple");
        argv.push_back("--separator=\n");
      }
    }
    if (auto title = string_arg(o, "title")) argv.push_back("--title=" + *title);
    if (auto path = string_arg(o, "defaultPath")) argv.push_back("--filename=" + *path);
    if (o.contains("filters") && o["filters"].is_array()) {
      for (const auto& f : o["filters"]) {
        if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) continue;
        std::string filter = string_arg(f, "name").value_or("") + " |";
        for (const auto& ext : f["extensions"])
          if (ext.is_string()) filter += " *." + ext.get<std::string>();
        argv.push_back("--file-filter=" + filter);
      }
    }
    return argv;
  }
  return Failure{command_not_found(command)};
}

Result<json::Value> dialog_answer(std::string_view command, const json::Value& args, int exit_code,
                                  const std::string& out, const std::string& err) {
  if (exit_code != 0 && exit_code != 1) {
    return Failure{"the dialog failed: " + (err.empty() ? "exit code " + std::to_string(exit_code) : err)};
  }
  if (command == "message") return json::Value(exit_code == 0);
  if (exit_code == 1) return json::Value(nullptr);
  std::string text = out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (command == "open" && flag(options_of(args), "multiple")) {
    json::Value list = json::Value::array();
    std::size_t start = 0;
    while (start <= text.size() && !text.empty()) {
      const auto end = text.find('\n', start);
      list.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return list;
  }
  return json::Value(text);
}

void register_dialog_plugin(PluginRegistry& registry, DialogOptions options) {
  Plugin p{"dialog", {}};
  for (const char* name : {"message", "open", "save"}) {
    const std::string command = name;
    p.commands[command] = [options, command](Invocation inv) {
      const json::Value a = plugin_support::args(inv);
      auto argv = dialog_arguments(command, a);
      if (!argv.ok()) {
        inv.responder.respond(Answer::error(argv.error()));
        return;
      }
      auto program = plugin_support::locate_program(options.program);
      if (!program) {
        inv.responder.respond(Answer::error(kNoDialogProgram));
        return;
      }
      proc::Command cmd(program->string());
      cmd.args(std::move(argv.value()));
      const Responder responder = inv.responder;
      try {
        // The dialog waits for the user: never on the calling thread.
        (void)runtime::runtime().spawn_blocking([cmd = std::move(cmd), command, a, responder] {
          try {
            auto out = proc::run_capture(cmd);
            auto answer = dialog_answer(command, a, out.status.code().value_or(-1), out.out, out.err);
            responder.respond(answer.ok() ? Answer::success(answer.value()) : Answer::error(answer.error()));
          } catch (const std::exception& e) {
            responder.respond(Answer::error(std::string("the dialog failed: ") + e.what()));
          }
        });
      } catch (const std::exception& e) {
        responder.respond(Answer::error(std::string("the dialog failed: ") + e.what()));
      }
    };
  }
  registry.add(std::move(p));
}

}  // namespace pm::shell
