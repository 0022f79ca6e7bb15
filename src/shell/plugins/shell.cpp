/*
 * Checks an address against the open rule and, when it passes, starts the opener program with the
 * address as its single argument. The rule works on decoded UTF-8, so the first character after
 * the prefix may be a letter of any script. The command answers as soon as the process has
 * started; a job on the blocking pool then waits for it, and its exit status is ignored.
 */
#include "shell/plugins/shell.hpp"

#include <cstdlib>
#include <memory>

#include "core/log/log.hpp"
#include "core/proc/proc.hpp"
#include "core/runtime/runtime.hpp"
#include "shell/plugins/support.hpp"

namespace pm::shell {
namespace {

// Decodes one UTF-8 sequence at `s` (none when malformed); `len` receives its length.
std::optional<char32_t> decode(std::string_view s, std::size_t& len) {
  // Needs a non-empty `s`, which the open rule checks first. `len` is written on success only.
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return len = 1, char32_t(b);
  // The lead byte tells the length; a continuation byte (0x80 to 0xBF) cannot start a sequence and
  // gives 0.
  int n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || s.size() < std::size_t(n)) return std::nullopt;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes. For
  // C3 A9, 0xC3 leaves 3, and (3 << 6) | 0x29 gives 0xE9.
  char32_t cp = b & (0x3F >> (n - 1));
  for (int i = 1; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  len = n;
  return cp;
}

// Letters, digits and "_"; outside ASCII every code point but spaces, punctuation blocks and
// controls counts as a word character.
bool is_word(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  if (c < 0xA0 || c == 0xA0 || c == 0xAD || c == 0xD7 || c == 0xF7) return false;
  // Of this range only the ordinal signs, superscript digits, micro sign and fractions count as
  // word characters.
  if (c >= 0xA1 && c <= 0xBF && c != 0xAA && c != 0xB2 && c != 0xB3 && c != 0xB5 && c != 0xB9 && c != 0xBA &&
      c != 0xBC && c != 0xBD && c != 0xBE)
    return false;
  if ((c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x3003) || c == 0xFEFF) return false;
  return true;
}

}  // namespace

bool matches_open_rule(std::string_view target) {
  std::string_view rest;
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (target.starts_with(prefix)) {
      rest = target.substr(prefix.size());
      break;
    }
  }
  // Covers both an unknown prefix and a known one with nothing behind it.
  if (rest.empty()) return false;
  std::size_t len = 0;
  auto first = decode(rest, len);
  if (!first || !is_word(*first)) return false;
  rest.remove_prefix(len);
  // One more character of any kind but a line feed.
  return !rest.empty() && rest[0] != '\n';
}

void register_shell_plugin(PluginRegistry& registry, ShellOpenOptions options) {
  Plugin p{"shell", {}};
  p.commands["open"] = [options](Invocation inv) {
    const auto& a = plugin_support::args(inv);
    auto target = plugin_support::string_arg(a, "path");
    if (!target) {
      inv.responder.respond(Answer::error("invalid args `path` for command `open`: expected a string"));
      return;
    }
    // An explicit null counts as absent, so a page may send the field empty.
    if (a.contains("with") && !a["with"].is_null()) {
      inv.responder.respond(Answer::error("opening with a chosen program is not supported"));
      return;
    }
    if (!matches_open_rule(*target)) {
      inv.responder.respond(Answer::error("the address `" + *target + "` is not allowed by the open rule"));
      return;
    }
    auto program = plugin_support::locate_program(options.opener);
    if (!program) {
      inv.responder.respond(Answer::error(options.opener + " is not installed: cannot open `" + *target + "`"));
      return;
    }
    try {
      proc::Command cmd(program->string());
      cmd.arg(*target).std_in(proc::Stdio::Null).std_out(proc::Stdio::Null).std_err(proc::Stdio::Null);
      // Shared so that the waiting job keeps the child after this handler has returned.
      auto child = std::make_shared<proc::Child>(proc::spawn(cmd));
      // The opener may live as long as the program it hands the address to; it is reaped on
      // the blocking pool.
      (void)runtime::runtime().spawn_blocking([child] { (void)child->wait(); });
    } catch (const std::exception& e) {
      inv.responder.respond(Answer::error(std::string("cannot open `") + *target + "`: " + e.what()));
      return;
    }
    inv.responder.respond(Answer::success(nullptr));
  };
  plugin_support::add_closed_commands(p.commands, {"execute", "spawn", "kill", "stdin_write"});
  registry.add(std::move(p));
}

}  // namespace pm::shell
