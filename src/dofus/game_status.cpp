/*
 * Finds one pid in the process table, then reads its window title and parses the text into a
 * status. With no game process the work ends early and only `closed` is set. Otherwise "N/A"
 * stands in for an empty list of titles, so the parser has the last word. Nothing is kept here
 * between calls.
 */
#include "dofus/game_status.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dofus/game_process.hpp"

namespace pm::dofus {

namespace {

std::string trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// The parts are views into `text` and must not outlive the string behind it. At least one part
// comes back, which is what makes parts[0] valid in the caller. The separator must not be empty,
// or the loop would never advance.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + separator.size());
  }
}

}  // namespace

bot::GameStatus game_status_from_title(std::string_view raw) {
  bot::GameStatus status;
  status.state = "lobby";
  // Needs a name of its own, because the views in `parts` point into it.
  const std::string title = trim(raw);
  if (title.empty() || title == "N/A") return status;
  const auto parts = split(title, " - ");
  // Tested before the number of parts, so "Dofus 3.1 - a - b" is still the lobby, with version
  // "3.1".
  if (parts[0].rfind("Dofus", 0) == 0) {
    if (parts[0].size() > 5 && parts[0][5] == ' ') status.game_version = trim(parts[0].substr(6));
    return status;
  }
  // A character title needs three parts; a fourth and later ones are ignored.
  if (parts.size() <= 2) return status;
  status.state = "in_game";
  status.character = trim(parts[0]);
  status.character_class = trim(parts[1]);
  status.game_version = trim(parts[2]);
  return status;
}

bot::GameStatus check_game_status(const platform::ProcessTable& processes, const bot::WindowSystem& windows) {
  std::optional<std::uint32_t> game;
  for (const auto& p : processes.list())
    if (is_dofus_process(p) && (!game || p.pid < *game)) game = p.pid;
  if (!game) {
    bot::GameStatus offline;
    offline.closed = true;
    return offline;
  }
  const auto titles = windows.window_titles(*game);
  return game_status_from_title(titles.empty() ? std::string_view("N/A") : std::string_view(titles.front()));
}

bot::GameStatus check_game_status() { return check_game_status(platform::system_processes(), bot::system_windows()); }

}  // namespace pm::dofus
