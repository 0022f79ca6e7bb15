#pragma once
// Whether the game runs and what its window shows: the lowest-pid game process decides, by the
// first title among its top-level windows. "<character> - <class> - <version> - …" is in game;
// a title starting with "Dofus" (its version after "Dofus ") or no title is the lobby; no game
// process is offline, and then closed.
#include <string_view>

#include "bot/game_window.hpp"
#include "bot/position_watcher.hpp"
#include "platform/process_table.hpp"

namespace pm::dofus {

// The status a window title gives ("N/A" and the empty title are the lobby).
bot::GameStatus game_status_from_title(std::string_view title);

bot::GameStatus check_game_status(const platform::ProcessTable& processes, const bot::WindowSystem& windows);
// On this machine: /proc and the X display.
bot::GameStatus check_game_status();

}  // namespace pm::dofus
