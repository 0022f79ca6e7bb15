#pragma once
// Where the bot lives and how every bot-side child is started: the portable interpreter, the
// entry script main.py, the bot folder's parent as working folder and a fixed environment.
// Linux layout: <root>/components/<key>/linux-x86_64/..., the interpreter at python/bin/python3
// inside python-portable.
#include <filesystem>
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
// <root>/components/python-portable/<target>/python/bin/python3
std::filesystem::path portable_python_under(const std::filesystem::path& root);

// The bot folder under the roaming folder joined with `identifier`, canonical; empty when it
// (or its main.py) is missing. Every step goes to the trace file.
std::string find_bot_folder(const std::optional<std::filesystem::path>& roaming, std::string_view identifier);
// find_bot_folder with $APPDATA as the roaming folder (unset or empty: none).
std::string get_bot_path(std::string_view identifier);
// One "[<RFC 3339 local time>] <message>" line in <base>/<identifier>/.bot-path.debug, the base
// being $APPDATA, else $HOME; errors ignored.
void bot_path_debug_log(std::string_view identifier, std::string_view message);

// "❌ Chemin du bot introuvable — installation corrompue" for an empty folder,
// "❌ main.py introuvable dans « <folder> » — installation corrompue" without main.py.
Result<void> resolve_main_py(const std::string& bot_folder);

// The interpreter: the first portable one under the candidate roots, else "python3" when it is
// on the PATH, else "python".
std::string find_portable_python(const std::vector<std::filesystem::path>& roots);
// Computed once per process: roots $PM_DATA_ROOT, then $APPDATA joined with `identifier`.
std::string portable_python_path(std::string_view identifier);

// The interpreter with "<bot folder>/main.py", the working folder and PM_DATA_ROOT,
// DOFUS_DATA_PATH, PYTHONUTF8=1, PYTHONIOENCODING=utf-8; the caller adds the rest.
proc::Command python_command(const std::string& interpreter, const std::string& bot_folder,
                             const std::filesystem::path& data_root);

}  // namespace pm::bot
