#pragma once
// The one door from the page to the backend: finds the command by name and sends the invocation
// down its route. Every handled invocation is answered exactly once, whatever the body does.
#include "app/command_table.hpp"
#include "shell/invocation.hpp"

namespace pm::app {

// False when the name matches no command; the invocation is then released unanswered and the
// shell answers "Command <name> not found".
bool invoke_handler(shell::Invocation invocation, const CommandTable& table = command_table());

// The shell's side: dispatches, and answers an unhandled name itself.
void dispatch(shell::Invocation invocation, const CommandTable& table = command_table());

}  // namespace pm::app
