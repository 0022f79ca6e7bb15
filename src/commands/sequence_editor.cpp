// The sequence editor's questions to the warm transport worker, and the worker's warm-up.
#include <chrono>
#include <string>
#include <utility>

#include "app/command_table.hpp"
#include "bot/launch.hpp"
#include "bot/process.hpp"
#include "bot/transport_worker.hpp"
#include "commands/families.hpp"
#include "commands/sequence_editor.hpp"
#include "core/time/clock.hpp"
#include "records/sequence_editor.hpp"

namespace pm::commands {

std::pair<std::string, json::Value> sequence_editor_worker_request(const records::SequenceEditorRequest& request) {
  std::string kind(records::sequence_editor_op(request));
  json::Value written = records::serialize_sequence_editor_request(request);
  if (!written.is_object()) return {std::move(kind), json::Value::object()};
  // "op" leaves; the last member takes its place, the others keep their order.
  json::Value out = json::Value::object();
  std::vector<std::pair<std::string, json::Value>> members;
  for (auto it = written.begin(); it != written.end(); ++it) members.emplace_back(it.key(), it.value());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].first != "op") continue;
    if (i + 1 < members.size()) members[i] = std::move(members.back());
    members.pop_back();
    break;
  }
  for (auto& [key, value] : members) out[key] = std::move(value);
  return {std::move(kind), std::move(out)};
}

namespace {

long long elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

void register_sequence_editor_commands(app::CommandTable& table) {
  table.worker("sequence_editor_request", [](app::Call& c) -> app::Staged {
    const auto request = c.arg<records::SequenceEditorRequest>("request");
    const auto& app = c.app();
    auto process = c.state<bot::BotProcess>("bot");
    auto manager = c.state<bot::TransportWorkerManager>("manager");
    if (auto ok = bot::resolve_main_py(bot::cached_bot_path(*process)); !ok) return shell::Answer::error(ok.error());
    auto [kind, object] = sequence_editor_worker_request(request);
    auto receiver = bot::transport_worker_request(*manager, app, kind, std::move(object));
    if (!receiver) {
      bot::print_helper_line("[sequence-editor] " + receiver.error() + " (" + kind + ")");
      return shell::Answer::error(receiver.error());
    }
    auto waiting = std::make_shared<bot::WorkerReceiver>(std::move(*receiver));
    return app::job([manager, kind = kind, waiting]() -> Result<json::Value> {
      bot::WorkerReceiver& receiver = *waiting;
      const auto start = std::chrono::steady_clock::now();
      const auto deadline = manager->timings().sequence_editor_deadline;
      auto outcome = bot::await_worker_reply(receiver, deadline);
      if (auto* answer = std::get_if<json::Value>(&outcome)) return std::move(*answer);
      if (auto* error = std::get_if<std::string>(&outcome)) {
        bot::print_helper_line("[sequence-editor] " + kind + " : " + *error);
        return fail(*error);
      }
      if (std::holds_alternative<bot::WorkerTimedOut>(outcome)) {
        bot::kill_worker_after_deadline(*manager, receiver.id,
                                        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(deadline).count()));
        bot::print_helper_line("[sequence-editor] " + kind + " : échéance dépassée après " +
                               std::to_string(elapsed_ms(start)) + " ms");
        return fail("échéance dépassée");
      }
      bot::print_helper_line("[sequence-editor] " + kind + " : ouvrier sorti");
      return fail(std::string(bot::kWorkerUnavailable));
    });
  });
  table.async("warm_transport_worker", [](app::Call& c) {
    const auto& app = c.app();
    auto manager = c.state<bot::TransportWorkerManager>("manager");
    bot::spawn_transport_worker(*manager, app);
  });
}

}  // namespace pm::commands
