#pragma once
// The "dialog" plug-in: message, confirmation and file dialogs through zenity. Without zenity
// every dialog answers a clear error.
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "shell/plugins.hpp"

namespace pm::shell {

struct DialogOptions {
  std::string program = "zenity";  // looked up in PATH, or a path
};

inline constexpr std::string_view kNoDialogProgram = "dialogs need zenity, which is not installed";

// The zenity arguments of one call ("message" {title, message, kind, okButtonLabel,
// cancelButtonLabel}; "open" / "save" {options: {title, defaultPath, directory, multiple,
// filters}}), or the reason the arguments are refused.
Result<std::vector<std::string>> dialog_arguments(std::string_view command, const json::Value& args);

// The answer of a finished dialog: message → true/false; open → null on cancel, a path, or a
// list of paths with `multiple`; save → null or a path.
Result<json::Value> dialog_answer(std::string_view command, const json::Value& args, int exit_code,
                                  const std::string& out, const std::string& err);

void register_dialog_plugin(PluginRegistry& registry, DialogOptions options = {});

}  // namespace pm::shell
