#pragma once
// The bot's standard output: lines that begin with "@@IPC@@" carry one JSON object (a message
// for the application), every other line is log text. The parser turns each line into events,
// run-state changes, replay-buffer entries and character stores.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bot/run_state.hpp"
#include "core/json/value.hpp"
#include "core/proc/fd.hpp"

namespace pm::bot {

inline constexpr std::string_view kIpcMarker = "@@IPC@@";

// The 32 kinds forwarded to the page as "bot:<kind>" with the whole message.
inline constexpr std::array<std::string_view, 32> kForwardedKinds{
    "block_start", "block_complete", "block_failed", "loop_start", "harvest", "harvest_done",
    "pause_start", "stats", "session_stats", "session_limit", "perf_sample", "position",
    "game_route", "disconnecting", "error", "game_restart", "resume_blocked", "crash_report",
    "archmonster_captured", "launch_step", "hunt_state", "hunt_day_done", "hunt_reward", "hunt_walked",
    "dungeon_state", "fight_journal", "sale_visit_end", "lot_sold", "dofus_settings_request", "level_up",
    "pause_link", "zaap_tour_state"};
// Nine of them are also kept in the replay buffer.
inline constexpr std::array<std::string_view, 9> kStickyKinds{
    "launch_step", "session_stats", "hunt_state", "hunt_reward", "hunt_day_done",
    "hunt_walked", "dungeon_state", "fight_journal", "zaap_tour_state"};

bool is_forwarded_kind(std::string_view type);
bool is_sticky_kind(std::string_view type);

// The longest line a bot stream may write; a longer one is dropped without being held whole.
inline constexpr std::size_t kMaxLineBytes = 16 * 1024 * 1024;

// Reads `fd` through an 8,192-byte buffer and calls `on_line` per line: the "\n" and one "\r"
// before it removed; lines that are not valid UTF-8 skipped; a last line without "\n" counts
// (with any "\r" it ends with). A line longer than `max_line` bytes is skipped up to the next
// "\n" while only counting its bytes, and reported once to `on_overlong` with that count; the
// buffer of a long line is given back once the line is done. Ends at end of file or a read error.
void for_each_line(const proc::Fd& fd, const std::function<void(std::string_view)>& on_line,
                   const std::function<void(std::size_t)>& on_overlong = {}, std::size_t max_line = kMaxLineBytes);
// The warning for a dropped line of `stream` ("sortie", "sortie d'erreur").
void warn_overlong_line(std::string_view stream, std::size_t bytes);

// The "bot:interrupted" payload: fifteen keys in their order (camelCase), none when "reason" is
// not a string.
std::optional<json::Value> interrupted_payload(const json::Value& message);

// What one run's output parser is given.
struct OutputContext {
  std::shared_ptr<BotProcess::Core> core;
  std::shared_ptr<BotHost> host;
  std::uint64_t generation = 0;
  std::filesystem::path data_root;
};

// Handles one line (without its line end).
void handle_stdout_line(const OutputContext& ctx, std::string_view line);
// The whole stream, line by line, until it ends.
void read_bot_stdout(const OutputContext& ctx, const proc::Fd& fd);

}  // namespace pm::bot
