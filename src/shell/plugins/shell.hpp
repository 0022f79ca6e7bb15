#pragma once
// The "shell" plug-in: opens addresses with the desktop's default handler. Only mail, telephone
// and HTTP(S) addresses pass the open rule; the opener runs from an argv, never a shell.
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace pm::shell {

struct ShellOpenOptions {
  std::string opener = "xdg-open";  // a program name looked up in PATH, or a path
};

// The open rule: "mailto:" or "tel:" followed by a word character, or "http://" / "https://"
// followed by a word character, and at least one more character on the same line. Word
// characters are letters and digits of any script and "_".
bool matches_open_rule(std::string_view target);

// Commands: open {path, with?}. Answers null once the opener has started.
void register_shell_plugin(PluginRegistry& registry, ShellOpenOptions options = {});

}  // namespace pm::shell
