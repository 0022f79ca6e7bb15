#pragma once
// Which processes are the game client, and what is known of one. On Linux the game runs under
// Wine, so its name is the file name of the executable or the last "/" or "\" part of argv[0].
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process_table.hpp"

namespace pm::dofus {

// Exactly "Dofus.exe", case included: the name the game processes are counted by.
bool is_game_executable_name(std::string_view name);
// "dofus.exe" in any mix of ASCII case (the game-window checks of the bot supervision).
bool is_dofus_image_name(std::string_view name);

// The part after the last "/" or "\".
std::string_view last_path_part(std::string_view path);

// A process of the current user (real uid) whose executable or argv[0] is named "Dofus.exe".
bool is_dofus_process(const platform::ProcessInfo& process);

// The name a Windows process list would show: argv[0]'s last part when it names a ".exe"
// (any case), else the executable's file name, else argv[0]'s last part.
std::string process_image_name(const platform::ProcessInfo& process);

// Running game clients of the current user; a fresh look at the table at every call.
std::size_t count_dofus_processes(const platform::ProcessTable& processes = platform::system_processes());

struct GameProcessFacts {
  std::vector<std::string> args;          // the command line, each argument made valid UTF-8
  std::optional<std::uint64_t> startedAt;  // seconds since 1970; none when unknown or gone
};
GameProcessFacts game_process_facts(std::uint32_t pid,
                                    const platform::ProcessTable& processes = platform::system_processes());

}  // namespace pm::dofus
