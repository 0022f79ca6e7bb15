#pragma once
// Which processes are the game client. On Linux the game runs under Wine, so its name is the
// file name of the executable or the last "/" or "\" part of argv[0].
#include <string>
#include <string_view>

#include "bot/process_table.hpp"

namespace pm::dofus {

// Exactly "Dofus.exe", case included.
bool is_dofus_image_name(std::string_view name);

// The part after the last "/" or "\".
std::string_view last_path_part(std::string_view path);

// A process of the current user whose executable or argv[0] is named "Dofus.exe".
bool is_dofus_process(const bot::ProcessInfo& process);

// The name a Windows process list would show: argv[0]'s last part when it names a ".exe"
// (any case), else the executable's file name, else argv[0]'s last part.
std::string process_image_name(const bot::ProcessInfo& process);

}  // namespace pm::dofus
