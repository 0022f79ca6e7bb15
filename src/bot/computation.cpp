/*
 * Runs one bot computation as a child process and turns its standard output into a JSON value or a
 * single error text. `run_bot_computation` supplies a reader for the last JSON line and hands over
 * to `run_direct_computation`, which builds the command, lets `run_one_shot` wait for the child
 * under the limits, then calls the reader. Quoted child output goes through `output_head` or
 * `output_tail`. The argument builders start nothing: a caller runs one first and passes its list
 * on as `args`.
 */
#include "bot/computation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <system_error>

#include "bot/command_line.hpp"
#include "bot/json_lines.hpp"
#include "bot/launch.hpp"
#include "bot/liveness.hpp"
#include "core/json/parse.hpp"
#include "core/text/utf8.hpp"
#include "core/time/timings.hpp"

namespace pm::bot {

namespace {

constexpr std::string_view kRawSeparator = " — raw: ";
constexpr std::string_view kCut = "…";

// UTF-8 continuation bytes have the bit form 10xxxxxx, so the top two bits alone identify them.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

OneShotLimits OneShotLimits::defaults() {
  OneShotLimits l;
  l.timeout = time::Timings::defaults().bot_computation_limit;
  return l;
}

ComputationTexts runner_texts(std::string_view label) {
  return {fmt::format("Failed to run {}: ", label), fmt::format("{} error: ", label),
          fmt::format("Failed to parse {}: ", label)};
}

std::string output_head(std::string_view text, std::size_t cap) {
  // Masking comes before the cut: a folder path sliced in two would no longer match and part of it
  // would show.
  std::string masked = mask_user_folders(text, user_profile_paths());
  if (masked.size() <= cap) return masked;
  // Steps back to the first byte of the character the cap falls in, dropping that character whole:
  // "abcé" is 5 bytes, so with a cap of 4 `end` goes from 4 to 3 and the result is "abc…". The
  // mark's own bytes are added on top of `cap`.
  std::size_t end = cap;
  while (end > 0 && is_continuation(static_cast<unsigned char>(masked[end]))) --end;
  masked.resize(end);
  return masked + std::string(kCut);
}

std::string output_tail(std::string_view text, std::size_t cap) {
  std::string masked = mask_user_folders(text, user_profile_paths());
  if (masked.size() <= cap) return masked;
  // Mirror of the head cut: the start moves forward past a split character, so "éabc" with a cap
  // of 4 starts at byte 2 and gives "…abc".
  std::size_t start = masked.size() - cap;
  while (start < masked.size() && is_continuation(static_cast<unsigned char>(masked[start]))) ++start;
  return std::string(kCut) + masked.substr(start);
}

std::string seconds_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 == 0) return fmt::format("{} s", d.count() / 1000);
  return fmt::format("{} s", static_cast<double>(d.count()) / 1000.0);
}

std::string size_text(std::size_t bytes) {
  // The largest unit that divides exactly is used, so 1.5 MiB reads "1536 KiB". Zero is excluded
  // because it divides by everything and would read "0 MiB".
  if (bytes != 0 && bytes % (1u << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  if (bytes != 0 && bytes % (1u << 10) == 0) return fmt::format("{} KiB", bytes >> 10);
  return fmt::format("{} bytes", bytes);
}

Result<proc::Command> computation_command(const BotChild& child, const std::vector<std::string>& args) {
  if (auto ok = resolve_main_py(child.folder); !ok) return fail(ok.error());
  proc::Command command = python_command(child.interpreter, child.folder, child.data_root);
  command.args(args);
  // With no input attached, a child that reads standard input gets end of file instead of waiting
  // until the timeout.
  command.std_in(proc::Stdio::Null);
  return command;
}

Result<std::string> run_one_shot(proc::Command command, const ComputationTexts& texts, const OneShotLimits& limits) {
  proc::Output output;
  try {
    output = proc::run_capture(std::move(command), proc::CaptureLimits{limits.timeout, limits.stdout_cap, limits.stderr_tail});
  } catch (const std::exception& e) {  // SpawnError, or a failed read of the pipes
    return fail(texts.run_failed + e.what());
  }
  // Both limits are tested before the exit status, so the error names the limit as the cause
  // whatever status the child ended with.
  if (output.timed_out) return fail(texts.run_failed + "timed out after " + seconds_text(limits.timeout));
  if (output.out_overflow) return fail(texts.run_failed + "output larger than " + size_text(limits.stdout_cap));
  // The end of standard error is quoted because a Python traceback puts the exception itself on
  // its last lines.
  if (!output.status.success())
    return fail(texts.error + output_tail(text::to_utf8_lossy(output.err), limits.detail_cap));
  return text::to_utf8_lossy(output.out);
}

Result<json::Value> run_direct_computation(const BotChild& child, const std::vector<std::string>& args,
                                           const ComputationTexts& texts, const DirectReader& reader,
                                           const OneShotLimits& limits) {
  auto command = computation_command(child, args);
  // Passed on without any of the `texts` prefixes.
  if (!command) return fail(command.error());
  auto out = run_one_shot(std::move(command.value()), texts, limits);
  if (!out) return fail(out.error());
  try {
    // `read` must be set: an empty function throws `std::bad_function_call`, which would be
    // reported below as a parse failure.
    return reader.read(*out);
  } catch (const ComputationAnswer& e) {
    // This handler has to stay ahead of the general one, which would also catch the type and add
    // the prefix and raw output.
    return fail(e.what());
  } catch (const std::exception& e) {
    // `raw` runs inside the handler, so an exception it throws leaves this function instead of
    // becoming an error result.
    const std::string raw = reader.raw ? reader.raw(*out) : *out;
    return fail(texts.parse_failed + e.what() + std::string(kRawSeparator) + output_head(raw, limits.detail_cap));
  }
}

Result<json::Value> run_bot_computation(const BotChild& child, std::vector<std::string> args, std::string_view label,
                                        const OneShotLimits& limits) {
  DirectReader reader;
  reader.read = [](std::string_view out) {
    // Output without a JSON line is parsed as empty text, so it fails along the same path as a
    // malformed line.
    return json::parse(last_json_line(out).value_or(std::string_view()));
  };
  return run_direct_computation(child, args, runner_texts(label), reader, limits);
}

// ---- arguments ----

std::string display_resolutions_flag(const std::optional<std::string>& saved) {
  // Only the character set is tested, not the shape: "1920x1080" is passed on, while "1920 x 1080"
  // falls back to the bare flag.
  const bool usable = saved && !saved->empty() &&
                      std::all_of(saved->begin(), saved->end(), [](char c) { return (c >= '0' && c <= '9') || c == 'x'; });
  return usable ? "--compute-display-resolutions=" + *saved : "--compute-display-resolutions";
}

std::optional<std::string> window_size_flag(std::string_view resolution) {
  if (resolution.empty()) return std::nullopt;
  if (resolution == "recommended") return "--apply-window-size=recommended";
  const auto x = resolution.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto width = resolution.substr(0, x), height = resolution.substr(x + 1);
  // The emptiness tests are needed because `is_ascii_digits` accepts empty text, as in "x1080". A
  // second "x" ends up in the height and is refused there: "1x2x3" gives "2x3".
  if (width.empty() || height.empty() || !is_ascii_digits(width) || !is_ascii_digits(height)) return std::nullopt;
  return "--apply-window-size=" + std::string(resolution);
}

Result<std::vector<std::string>> window_size_args(std::string_view resolution, std::optional<std::uint32_t> wait) {
  auto flag = window_size_flag(resolution);
  if (!flag) return fail("résolution invalide : " + std::string(resolution));
  std::vector<std::string> args{*flag};
  if (wait && *wait != 0) args.push_back(fmt::format("--window-wait={}", std::min<std::uint32_t>(*wait, 30)));
  return args;
}

Result<std::vector<std::string>> optimized_path_args(std::string_view sequence_id,
                                                     const std::vector<std::string>& disabled_map_ids) {
  if (!is_word_text(sequence_id)) return fail(std::string("Invalid sequence_id"));
  // The word check lets "-" through, so "-abc" reaches this point; as a separate argument the bot
  // would read it as an option.
  if (auto ok = check_argument_value("sequence_id", sequence_id); !ok) return fail(ok.error());
  std::string joined;
  for (std::size_t i = 0; i < disabled_map_ids.size(); ++i) {
    if (!is_ascii_digits(disabled_map_ids[i])) return fail("Invalid map ID: " + disabled_map_ids[i]);
    joined += (i ? "|" : "") + disabled_map_ids[i];
  }
  std::vector<std::string> args{"--sequence", std::string(sequence_id), "--compute-path"};
  if (!disabled_map_ids.empty()) args.push_back("--disabled-map-ids=" + joined);
  return args;
}

Result<std::vector<std::string>> zone_tour_args(const std::vector<std::string>& map_ids,
                                                const std::optional<std::string>& start_map_id) {
  // Returns before the start map is looked at, so `start_map_id` goes unchecked when there are no
  // maps.
  if (map_ids.empty()) return std::vector<std::string>{};
  std::string joined;
  for (std::size_t i = 0; i < map_ids.size(); ++i) {
    if (auto ok = validate_numeric_id("map", map_ids[i]); !ok) return fail(ok.error());
    joined += (i ? "|" : "") + map_ids[i];
  }
  // Only the digits are checked; the start map need not be one of `map_ids`.
  if (start_map_id && !is_ascii_digits(*start_map_id)) return fail("Invalid start map ID: " + *start_map_id);
  std::vector<std::string> args{"--compute-zone-tour", "--map-ids", joined};
  if (start_map_id) {
    args.push_back("--start-map-id");
    args.push_back(*start_map_id);
  }
  return args;
}

Result<std::vector<TransportPosition>> parse_reachable_transports(std::string_view text) {
  const std::string prefix = "Failed to parse reachable transports: ";
  auto failed = [&](const std::string& reason) {
    return fail(prefix + reason + std::string(kRawSeparator) +
               output_head(text, OneShotLimits::defaults().detail_cap));
  };
  json::Value value;
  try {
    value = json::parse(text);
  } catch (const std::exception& e) {
    return failed(e.what());
  }
  // Null is an answer in its own right, so it is handled before the list test, which would report
  // it as a parse failure.
  if (value.is_null()) return fail(std::string("position hors du graphe du jeu : pas de filtrage des transports"));
  if (!value.is_array()) return failed("invalid type: expected a list of [x, y] pairs");
  std::vector<TransportPosition> out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto& pair = value[i];
    auto in_range = [](const json::Value& v) {
      // Unsigned values are tested first because they also count as integers: 18446744073709551615
      // read as a signed 64-bit number would become -1 and pass the range test.
      if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max();
      if (v.is_number_integer()) {
        const auto n = v.get<std::int64_t>();
        return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
      }
      return false;
    };
    // The array and size tests must precede the indexing. One bad element refuses the whole list,
    // and `i` in the message counts from 0; a fractional number such as 3.5 is refused too.
    if (!pair.is_array() || pair.size() != 2 || !in_range(pair[0]) || !in_range(pair[1]))
      return failed(fmt::format("element {}: expected a pair of 32-bit integers", i));
    out.emplace_back(pair[0].get<std::int32_t>(), pair[1].get<std::int32_t>());
  }
  return out;
}

}  // namespace pm::bot
