// A command through the dispatcher (name lookup, strict payload parse, argument reading in
// order, the answer written) against calling the same function directly on the same payload
// text parsed by nlohmann's DOM parser: what the dispatcher adds over the work itself.
#include <chrono>
#include <string>
#include <unordered_map>

#include "app/command_table.hpp"
#include "app/context.hpp"
#include "app/dispatcher.hpp"
#include "core/json/parse.hpp"
#include "core/json/read.hpp"
#include "core/runtime/runtime.hpp"
#include "pairs.hpp"
#include "records/route_requests.hpp"
#include "shell/answer_slot.hpp"

namespace pm::bench {
namespace {

const char* const kPayload =
    R"({"request":{"sequenceId":"191104002","disabledMapIds":["88212","88213","88214","191105"]},"label":"Astrub"})";

// The work a route command does once its arguments are read.
json::Value path_answer(const records::ComputePathRequest& request, const std::string& label) {
  json::Value out(json::Value::value_t::object);
  out["sequenceId"] = request.sequenceId;
  out["label"] = label;
  out["excluded"] = request.disabledMapIds.size();
  return out;
}

const app::CommandTable& bench_table() {
  static const app::CommandTable table = [] {
    app::CommandTable t;
    auto body = [](app::Call& c) {
      const auto request = c.arg<records::ComputePathRequest>("request");
      const auto label = c.arg<std::string>("label");
      return path_answer(request, label);
    };
    t.sync("bench_path", body);
    t.async("bench_path_async", body);
    return t;
  }();
  return table;
}

// The direct call with parsing included: what any code must do with the same text.
shell::Answer direct(const std::string& text) {
  const json::Value payload = json::Value::parse(text);
  return shell::Answer::success(path_answer(json::read<records::ComputePathRequest>(payload.at("request")),
                                            payload.at("label").get<std::string>()));
}

void through_dispatcher(benchmark::State& state, const char* command) {
  auto app = app::build_headless_app({.data_root = std::filesystem::temp_directory_path() / "pellmora-bench-root"});
  const std::string text = kPayload;
  for (auto _ : state) {
    // The caller waits as a bridge connection does (running the task itself when no worker
    // has started it).
    shell::AnswerSlot slot;
    {
      runtime::HelpScope help;
      app::invoke_handler({command, json::parse(text, {.duplicates = json::Duplicates::Keep}),
                           shell::Responder([&slot](shell::Answer a) { slot.set(std::move(a)); }), app},
                          bench_table());
      help.run_here();
    }
    while (!slot.wait_for(std::chrono::seconds(1))) {
    }
    benchmark::DoNotOptimize(slot.answer().json);
  }
}

[[maybe_unused]] const bool registered = [] {
  register_pair(
      "command:sync_round_trip", [](benchmark::State& state) { through_dispatcher(state, "bench_path"); },
      [](benchmark::State& state) {
        const std::string text = kPayload;
        for (auto _ : state) benchmark::DoNotOptimize(direct(text).json);
      });
  // The asynchronous route adds the hand-over to a worker and back.
  register_pair(
      "command:async_round_trip", [](benchmark::State& state) { through_dispatcher(state, "bench_path_async"); },
      [](benchmark::State& state) {
        const std::string text = kPayload;
        for (auto _ : state) benchmark::DoNotOptimize(direct(text).json);
      },
      /*real_time=*/true);
  // Name lookup in the application's table (186 names) against a hash map of the same names.
  register_pair(
      "command:lookup",
      [](benchmark::State& state) {
        const auto& table = app::command_table();
        for (auto _ : state) benchmark::DoNotOptimize(table.find("bot_close_live_session"));
      },
      [](benchmark::State& state) {
        std::unordered_map<std::string, const app::Command*> map;
        for (const auto& c : app::command_table().commands()) map.emplace(c.name, &c);
        const std::string name = "bot_close_live_session";
        for (auto _ : state) benchmark::DoNotOptimize(map.find(name));
      });
  return true;
}();

}  // namespace
}  // namespace pm::bench
