#pragma once
// Where the bot lives and how every bot-side child is started: the portable interpreter, the
// entry script main.py, the bot folder's parent as working folder and a fixed environment.
// Linux layout: <root>/components/<key>/linux-x86_64/..., the interpreter at python/bin/python3
// inside python-portable.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/proc/proc.hpp"
#include "core/result.hpp"

namespace pm::bot {

inline constexpr std::string_view kComponentsTarget = PELLMORA_COMPONENTS_TARGET;

// <root>/components/bot-code-v2/<target>/bot
std::filesystem::path bot_folder_under(const std::filesystem::path& root);
// <root>/components/python-portable/<target>: the interpreter's component folder, which holds
// the ".installed" marker of a complete installation.
std::filesystem::path portable_python_component(const std::filesystem::path& root);
// <root>/components/python-portable/<target>/python/bin/python3
std::filesystem::path portable_python_under(const std::filesystem::path& root);

// The data root every bot-side lookup uses (bot folder, interpreter, trace): the application's
// own data root, data::default_data_root ($APPDATA, else $XDG_DATA_HOME, else ~/.local/share,
// joined with `identifier`); none when not even HOME is known.
std::optional<std::filesystem::path> bot_data_root(std::string_view identifier);

// The bot folder under `data_root`, canonical; empty when it (or its main.py) is missing or no
// root is known. Every step goes to the trace file of that root.
std::string find_bot_folder(const std::optional<std::filesystem::path>& data_root);
// find_bot_folder(bot_data_root(identifier)).
std::string get_bot_path(std::string_view identifier);

// The trace of how the bot and its interpreter were found: <data root>/.bot-path.debug, one
// "[<RFC 3339 local time>] <message>" line per message. Once it reaches kBotPathTraceLimit it
// becomes .bot-path.debug.1 (replacing the older copy) and a new file starts.
inline constexpr std::uintmax_t kBotPathTraceLimit = 256 * 1024;
std::filesystem::path bot_path_trace_file(const std::filesystem::path& data_root);
// Appends one line (nothing without a data root); every error is ignored.
void bot_path_debug_log(const std::optional<std::filesystem::path>& data_root, std::string_view message);
// The same on an explicit file with an explicit limit (what bot_path_debug_log calls).
void append_rotated_line(const std::filesystem::path& file, std::string_view line, std::uintmax_t limit);

// "❌ Chemin du bot introuvable — installation corrompue" for an empty folder,
// "❌ main.py introuvable dans « <folder> » — installation corrompue" without main.py.
Result<void> resolve_main_py(const std::string& bot_folder);

// A portable interpreter counts only when it is complete: an absolute path to a regular,
// executable file (symlinks followed) inside a component whose ".installed" marker exists.
bool is_usable_portable_python(const std::filesystem::path& root);

// The interpreter, always an absolute path: the first usable portable one under `roots`, else
// python3 looked up once in `path_var` (PATH syntax), else the portable path under the first
// root (empty without roots), so that starting it fails with the system's own "file not
// found". Each decision is told to `trace`.
std::string find_python_interpreter(const std::vector<std::filesystem::path>& roots,
                                    std::optional<std::string_view> path_var,
                                    const std::function<void(std::string_view)>& trace = {});
// Computed once per process and identifier: roots $PM_DATA_ROOT, then bot_data_root(identifier);
// the choice is written to that data root's trace.
std::string portable_python_path(std::string_view identifier);

// The text after "Failed to spawn bot: " (and the other helpers' start failures): the system's
// message and its number, "No such file or directory (os error 2)"; other failures keep their
// own text.
std::string spawn_failure_text(const std::exception& error);

// The interpreter with "<bot folder>/main.py", the working folder and PM_DATA_ROOT,
// DOFUS_DATA_PATH, PYTHONUTF8=1, PYTHONIOENCODING=utf-8; the caller adds the rest.
proc::Command python_command(const std::string& interpreter, const std::string& bot_folder,
                             const std::filesystem::path& data_root);

}  // namespace pm::bot
