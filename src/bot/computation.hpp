#pragma once
// One-shot bot computations: a child of the bot's entry script started with one mode flag,
// run to its end on the calling (blocking) thread with bounded time and output, whose standard
// output becomes the answer. The runner (`run_bot_computation`) answers the last JSON object
// line unchanged; the direct runs read the whole output (or the answer line) into a record.
//
// Every failure is one text naming the computation. Child output quoted in an error is decoded
// lossily, has the user's folders masked and carries at most `detail_cap` bytes: the start of
// standard output after " — raw: ", the end of standard error after " error: ", a cut marked "…".
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "core/proc/proc.hpp"
#include "core/result.hpp"

namespace pm::bot {

struct OneShotLimits {
  std::chrono::milliseconds timeout{300'000};
  std::size_t stdout_cap = 32u << 20;
  std::size_t stderr_tail = 1u << 20;
  std::size_t detail_cap = 16u << 10;
  // The time limit of Timings (bot_computation_limit), the byte bounds above.
  static OneShotLimits defaults();
};

// What a computation child is started from: the bot folder (possibly empty), the interpreter
// and the data root handed to python_command.
struct BotChild {
  std::string folder;
  std::string interpreter;
  std::filesystem::path data_root;
};

// The three texts that start a computation's errors, e.g. "Failed to run zone tour: ",
// "Zone tour error: ", "Failed to parse zone tour output: ".
struct ComputationTexts {
  std::string run_failed, error, parse_failed;
};
// The runner's texts for a label: "Failed to run <label>: ", "<label> error: ",
// "Failed to parse <label>: ".
ComputationTexts runner_texts(std::string_view label);

// The start of `text` (or its end) within `cap` bytes, cut at a character boundary and marked
// "…"; user folders masked first.
std::string output_head(std::string_view text, std::size_t cap);
std::string output_tail(std::string_view text, std::size_t cap);
// "300 s", "0.25 s"; "32 MiB", "64 KiB", "100 bytes".
std::string seconds_text(std::chrono::milliseconds d);
std::string size_text(std::size_t bytes);

// The child for `args`: the folder checked with resolve_main_py (its text on failure, nothing
// started), python_command, the arguments appended.
Result<proc::Command> computation_command(const BotChild& child, const std::vector<std::string>& args);

// Runs the child; answers its standard output decoded as UTF-8 (lossy) after a zero exit, else
// texts.run_failed + the cause (start failure, "timed out after 300 s", "output larger than
// 32 MiB") or texts.error + the end of standard error.
Result<std::string> run_one_shot(proc::Command command, const ComputationTexts& texts, const OneShotLimits& limits);

// The runner: the answer is the object of the last line that, trimmed, begins with "{";
// a missing or invalid line gives "Failed to parse <label>: <reason> — raw: <output>".
Result<json::Value> run_bot_computation(const BotChild& child, std::vector<std::string> args, std::string_view label,
                                        const OneShotLimits& limits);

// A direct run: `read` turns the decoded output into the answer and throws on a reading failure
// (its what() goes after texts.parse_failed, then " — raw: " and `raw` of the output, by default
// the output itself).
// Thrown by a reader whose failure is a complete answer text of its own (not prefixed).
struct ComputationAnswer : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct DirectReader {
  std::function<json::Value(std::string_view output)> read;
  std::function<std::string(std::string_view output)> raw;  // may be empty
};
Result<json::Value> run_direct_computation(const BotChild& child, const std::vector<std::string>& args,
                                           const ComputationTexts& texts, const DirectReader& reader,
                                           const OneShotLimits& limits);

// ---- arguments of the computations ----

// "--compute-display-resolutions=<saved>" for a non-empty text of digits and "x", else the flag alone.
std::string display_resolutions_flag(const std::optional<std::string>& saved);
// "--apply-window-size=<resolution>" for "recommended" or <digits>x<digits>; none otherwise.
std::optional<std::string> window_size_flag(std::string_view resolution);
// That flag, then "--window-wait=<min(wait, 30)>" for a wait other than 0; the refusal text
// "résolution invalide : <resolution>" otherwise.
Result<std::vector<std::string>> window_size_args(std::string_view resolution, std::optional<std::uint32_t> wait);
// "--sequence", id, "--compute-path", then "--disabled-map-ids=a|b" for a non-empty list; or
// "Invalid sequence_id", "Invalid sequence_id: must not begin with a hyphen", "Invalid map ID: <id>".
Result<std::vector<std::string>> optimized_path_args(std::string_view sequence_id,
                                                     const std::vector<std::string>& disabled_map_ids);
// "--compute-zone-tour", "--map-ids", "a|b", then "--start-map-id", id when one is given (an
// empty array of ids gives no arguments: the caller answers [] without a child); or
// "Invalid map ID: <id>", "Invalid start map ID: <id>".
Result<std::vector<std::string>> zone_tour_args(const std::vector<std::string>& map_ids,
                                                const std::optional<std::string>& start_map_id);

// The reachable transports on the answer line: a list of [x, y] pairs, or
// "position hors du graphe du jeu : pas de filtrage des transports" for null, or
// "Failed to parse reachable transports: <reason> — raw: <text>".
using TransportPosition = std::pair<std::int32_t, std::int32_t>;
Result<std::vector<TransportPosition>> parse_reachable_transports(std::string_view text);

}  // namespace pm::bot
