#include "app/dispatcher.hpp"

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "core/runtime/runtime.hpp"

namespace pm::app {
namespace {

// Runs one body with its parameters read in order; every path ends in exactly one answer.
void run_body(const Command& command, const shell::Invocation& invocation) {
  shell::Answer answer;
  try {
    Call call(invocation);
    answer = command.body(call);
  } catch (const ArgError& e) {
    answer = shell::Answer::error(e.what());
  } catch (const std::exception& e) {
    log::error("app_lib::dispatcher", "❌ La commande {} a échoué : {}", command.name, e.what());
    answer = shell::Answer::error(fmt::format("❌ Erreur interne de la commande {} : {}", command.name, e.what()));
  } catch (...) {
    log::error("app_lib::dispatcher", "❌ La commande {} a échoué", command.name);
    answer = shell::Answer::error(fmt::format("❌ Erreur interne de la commande {}", command.name));
  }
  invocation.responder.respond(std::move(answer));
}

}  // namespace

bool invoke_handler(shell::Invocation invocation, const CommandTable& table) {
  const Command* command = table.find(invocation.command);
  if (!command) return false;
  if (command->route == Route::Async) {
    const shell::Responder responder = invocation.responder;
    try {
      runtime::runtime().spawn([command, inv = std::move(invocation)]() mutable { run_body(*command, inv); });
    } catch (const std::exception& e) {
      responder.respond(shell::Answer::error(fmt::format("❌ Tâche non démarrée : {}", e.what())));
    }
  } else {
    run_body(*command, invocation);
  }
  return true;
}

void dispatch(shell::Invocation invocation, const CommandTable& table) {
  const std::string name = invocation.command;
  const shell::Responder responder = invocation.responder;
  if (!invoke_handler(std::move(invocation), table)) responder.respond(shell::Answer::error(shell::command_not_found(name)));
}

}  // namespace pm::app
