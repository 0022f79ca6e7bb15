// One-shot bot computations: display resolutions, dungeon readiness, usable transports, game
// window size, optimized path, zone tour and entries, sub-area resources, reachable transports.
// Each reads and checks its arguments first (a refusal starts no child), then runs its child as
// a job on the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "bot/command_line.hpp"
#include "bot/computation.hpp"
#include "bot/json_lines.hpp"
#include "bot/process.hpp"
#include "bot/run_state.hpp"
#include "commands/families.hpp"
#include "core/json/parse.hpp"
#include "core/json/read.hpp"
#include "data/data_paths.hpp"
#include "records/route_requests.hpp"
#include "records/transport.hpp"
#include "records/zones.hpp"

namespace pm::commands {

namespace {

using Args = std::vector<std::string>;

// Gathers what a child process needs: the bot's path, the interpreter and the data root. The
// handlers call it while the Call is still at hand, and the job closures below take the finished
// BotChild and never the Call itself.
bot::BotChild bot_child(app::Call& c) {
  auto process = c.state<bot::BotProcess>("bot");
  auto paths = c.state<data::DataPaths>("dataPaths");
  return bot::BotChild{bot::cached_bot_path(*process), process->core()->interpreter(), paths->root};
}

// Builds the job for commands whose output run_bot_computation reads itself. The closure owns its
// arguments, and it is mutable so that the body can move args out when it runs. One job is
// therefore good for one run: a second run would pass a moved-from list.
app::Job runner_job(bot::BotChild child, Args args, std::string label) {
  return app::job([child = std::move(child), args = std::move(args), label = std::move(label)]() mutable {
    return bot::run_bot_computation(child, std::move(args), label, bot::OneShotLimits::defaults());
  });
}

// Builds the job for commands that bring their own reader and error wording: texts holds the
// message openings for a failed run, an error from the tool and unreadable output. Unlike
// runner_job, the closure is not mutable and leaves its captures untouched.
app::Job direct_job(bot::BotChild child, Args args, bot::ComputationTexts texts, bot::DirectReader reader) {
  return app::job([child = std::move(child), args = std::move(args), texts = std::move(texts),
                   reader = std::move(reader)] {
    return bot::run_direct_computation(child, args, texts, reader, bot::OneShotLimits::defaults());
  });
}

// Returns a view into s, so the result must not outlive the child's output. For "  [1]\n" the
// first kept index is 2 and the last is 4, so the length is 4 - 2 + 1 = 3 and the view is "[1]".
std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  // Blank input has to leave here, because substr with npos as its start would throw
  // std::out_of_range.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// The whole output, trimmed, as a list of path steps.
bot::DirectReader path_steps_reader() {
  // The output is read into typed steps and written back, so the page receives the shape of
  // PathStep and not whatever else the child printed inside the list.
  return {[](std::string_view out) {
            return json::write(json::read_text<std::vector<records::PathStep>>(trimmed(out)));
          },
          {}};
}

}  // namespace

// Each handler returns a Staged value, which is either a finished answer or a job still to run.
// That is why a handler can leave early with an error, or with a ready result, and otherwise end
// in runner_job or direct_job.
void register_bot_computations_commands(app::CommandTable& table) {
  table.worker("compute_display_resolutions", [](app::Call& c) -> app::Staged {
    auto saved = c.arg<std::optional<std::string>>("saved");
    return runner_job(bot_child(c), {bot::display_resolutions_flag(saved)}, "display resolutions");
  });
  table.worker("compute_dungeon_readiness", [](app::Call& c) -> app::Staged {
    return runner_job(bot_child(c), {"--compute-dungeon-readiness"}, "dungeon readiness");
  });
  table.worker("compute_usable_transports", [](app::Call& c) -> app::Staged {
    const auto world_map = c.arg<std::int64_t>("worldMap");
    return runner_job(bot_child(c), {"--compute-usable-transports=" + std::to_string(world_map)}, "usable transports");
  });
  table.worker("apply_game_window_size", [](app::Call& c) -> app::Staged {
    const auto resolution = c.arg<std::string>("resolution");
    const auto wait = c.arg<std::optional<std::uint32_t>>("waitSeconds");
    auto process = c.state<bot::BotProcess>("bot");
    auto child = bot_child(c);
    // Any state other than Stopped refuses the call. The check comes before window_size_args, so
    // during a session the page gets this answer even when the resolution is malformed too.
    if (bot::bot_state(*process) != bot::BotState::Stopped) return shell::Answer::error("session en cours");
    auto args = bot::window_size_args(resolution, wait);
    if (!args) return shell::Answer::error(args.error());
    return runner_job(std::move(child), std::move(*args), "window size");
  });

  table.worker("compute_optimized_path", [](app::Call& c) -> app::Staged {
    const auto request = c.arg<records::ComputePathRequest>("request");
    auto child = bot_child(c);
    // Building the command line also validates the request: a refused sequence or map list comes
    // back as an error here, and no job is made.
    auto args = bot::optimized_path_args(request.sequenceId, request.disabledMapIds);
    if (!args) return shell::Answer::error(args.error());
    return direct_job(std::move(child), std::move(*args),
                      {"Failed to run pathfinder: ", "Pathfinder error: ", "Failed to parse pathfinder output: "},
                      path_steps_reader());
  });
  table.worker("compute_zone_tour", [](app::Call& c) -> app::Staged {
    const auto request = c.arg<records::ZoneTourRequest>("request");
    auto child = bot_child(c);
    // An empty zone has an empty tour, so the answer is [] at once. This comes before
    // zone_tour_args, which means that startMapId is not checked in that case.
    if (request.mapIds.empty()) return app::success_answer(json::Value::array());
    auto args = bot::zone_tour_args(request.mapIds, request.startMapId);
    if (!args) return shell::Answer::error(args.error());
    return direct_job(std::move(child), std::move(*args),
                      {"Failed to run zone tour: ", "Zone tour error: ", "Failed to parse zone tour output: "},
                      path_steps_reader());
  });
  table.worker("compute_zone_entries", [](app::Call& c) -> app::Staged {
    return direct_job(bot_child(c), {"--compute-zone-entries"},
                      {"Failed to run zone entries: ", "Zone entries error: ", "Failed to parse zone entries output: "},
                      {[](std::string_view out) {
                         // The entries go through their record type and its serializer, which
                         // yields text; that text is parsed again because a reader must hand back
                         // a json::Value.
                         return json::parse(records::serialize_zone_entries(records::read_zone_entries(trimmed(out))));
                       },
                       {}});
  });
  table.worker("list_subarea_resource_maps", [](app::Call& c) -> app::Staged {
    const auto request = c.arg<records::SubareaRequest>("request");
    auto child = bot_child(c);
    // The id becomes an argument of the child, so only plain digits pass: "12a" and "" are
    // refused, while "0042" is accepted and handed on with its zeros, since it is never converted
    // to a number.
    if (request.subareaId.empty() || !bot::is_ascii_digits(request.subareaId))
      return shell::Answer::error("Invalid subarea ID: " + request.subareaId);
    return direct_job(std::move(child), {"--list-subarea-resources", "--subarea-id", request.subareaId},
                      {"Failed to run subarea resource lister: ", "Subarea resource lister error: ",
                       "Failed to parse subarea resource output: "},
                      {[](std::string_view out) {
                         return json::write(records::read_subarea_resource_maps(trimmed(out)));
                       },
                       {}});
  });
  table.worker("compute_reachable_transports", [](app::Call& c) -> app::Staged {
    const auto coords = c.arg<std::vector<std::int32_t>>("coords");
    // The pair is read as a list so that a wrong length gets its own message. Three numbers give
    // "invalid length 3, expected a tuple of size 2". The later uses of coords[0] and coords[1]
    // rely on this check.
    if (coords.size() != 2)
      return shell::Answer::error(c.invalid_args("coords", "invalid length " + std::to_string(coords.size()) +
                                                               ", expected a tuple of size 2"));
    auto child = bot_child(c);
    bot::DirectReader reader;
    // The answer line alone; the reader's own errors already carry it.
    reader.read = [](std::string_view out) -> json::Value {
      // When the output has no JSON line, the parser is given an empty view, so a missing answer
      // takes the same error path as an unreadable one.
      auto pairs = bot::parse_reachable_transports(bot::last_json_line_or_null(out).value_or(std::string_view()));
      // The reader can return only a Value, so a failure has to leave it as an exception.
      if (!pairs) throw bot::ComputationAnswer(pairs.error());
      json::Value list = json::Value::array();
      // Each pair becomes a two-element array, so the pairs (3, -7) and (0, 5) are answered as
      // [[3,-7],[0,5]].
      for (const auto& [x, y] : *pairs) list.push_back(json::Value::array({x, y}));
      return list;
    };
    // Both numbers travel in one argument after the equals sign, for example
    // "--compute-reachable-transports=-3,12". The minus sign thus never starts an argument of its
    // own, where it could be taken for an option.
    return direct_job(std::move(child), {"--compute-reachable-transports=" + std::to_string(coords[0]) + "," +
                                         std::to_string(coords[1])},
                      {"Failed to run reachable transports: ", "Reachable transports error: ",
                       "Failed to parse reachable transports: "},
                      std::move(reader));
  });
}

}  // namespace pm::commands
