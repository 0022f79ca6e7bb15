#include "app/dispatcher.hpp"

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "core/runtime/runtime.hpp"

namespace pm::app {
namespace {

// The answer for the exception being handled: an argument error's text, or the internal-error
// text (logged).
shell::Answer answer_for_exception(const std::string& name) {
  try {
    throw;
  } catch (const ArgError& e) {
    return shell::Answer::error(e.what());
  } catch (const std::exception& e) {
    log::error("app_lib::dispatcher", "❌ La commande {} a échoué : {}", name, e.what());
    return shell::Answer::error(fmt::format("❌ Erreur interne de la commande {} : {}", name, e.what()));
  } catch (...) {
    log::error("app_lib::dispatcher", "❌ La commande {} a échoué", name);
    return shell::Answer::error(fmt::format("❌ Erreur interne de la commande {}", name));
  }
}

// Runs one body with its parameters read in order; every path ends in exactly one answer.
void run_body(const Command& command, const shell::Invocation& invocation) {
  shell::Answer answer;
  try {
    Call call(invocation);
    answer = command.body(call);
  } catch (...) {
    answer = answer_for_exception(command.name);
  }
  invocation.responder.respond(std::move(answer));
}

// The text of a job that did not complete: "❌ <command> a échoué : <description>".
std::string job_failure(const std::string& command, std::string_view description) {
  return fmt::format("❌ {} a échoué : {}", command, description);
}

// The first half of a Worker command, on a worker: reads and opens, then hands the job to the
// blocking pool, which answers. A job that throws or cannot be queued is answered too.
void run_staged(const Command& command, const shell::Invocation& invocation) {
  const shell::Responder responder = invocation.responder;
  Staged staged;
  try {
    Call call(invocation);
    staged = command.stage(call);
  } catch (...) {
    responder.respond(answer_for_exception(command.name));
    return;
  }
  if (auto* answer = std::get_if<shell::Answer>(&staged)) {
    responder.respond(std::move(*answer));
    return;
  }
  const std::string name = command.name;
  try {
    (void)runtime::runtime().spawn_blocking([name, responder, job = std::move(std::get<Job>(staged))]() mutable {
      shell::Answer answer;
      try {
        answer = job();
      } catch (const std::exception& e) {
        answer = shell::Answer::error(job_failure(name, e.what()));
      } catch (...) {
        answer = shell::Answer::error(job_failure(name, "la tâche s'est terminée anormalement"));
      }
      job = nullptr;  // what the job holds (its connection) is released on this thread
      responder.respond(std::move(answer));
    });
  } catch (const std::exception& e) {
    responder.respond(shell::Answer::error(job_failure(name, e.what())));
  }
}

}  // namespace

bool invoke_handler(shell::Invocation invocation, const CommandTable& table) {
  const Command* command = table.find(invocation.command);
  if (!command) return false;
  if (command->route == Route::Async || command->route == Route::Worker) {
    const shell::Responder responder = invocation.responder;
    try {
      // Offered: a caller that waits for the answer may run it itself.
      runtime::runtime().spawn_offered([command, inv = std::move(invocation)]() mutable {
        if (command->route == Route::Worker)
          run_staged(*command, inv);
        else
          run_body(*command, inv);
      });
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
