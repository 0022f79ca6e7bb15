#pragma once
// Running game clients: a process whose executable file name, or the last "/"- or "\"-part of
// its argv[0], is "Dofus.exe" exactly (a client under Wine keeps that name).
#include <cstddef>

#include "bot/process_table.hpp"

namespace pm::dofus {

bool is_game_process(const bot::ProcessInfo& process);
// A fresh look at the table at every call.
std::size_t count_dofus_processes(const bot::ProcessTable& processes = bot::system_processes());

}  // namespace pm::dofus
