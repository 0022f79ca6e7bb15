/*
 * Splits calls on the "plugin:" prefix and itself answers with an error when the command handler
 * is unset or returns false.
 */
#include "shell/app.hpp"

#include "shell/invocation.hpp"

namespace pm::shell {

void App::invoke(Invocation invocation) {
  if (invocation.command.starts_with("plugin:")) {
    plugins_.invoke(std::move(invocation));
    return;
  }
  // Name and responder are copied out first, because the error answer needs them after the
  // invocation is moved away.
  const std::string name = invocation.command;
  const Responder responder = invocation.responder;
  if (!command_handler_ || !command_handler_(std::move(invocation)))
    responder.respond(Answer::error(command_not_found(name)));
}

}  // namespace pm::shell
