// The application's command table: every family's rows, added once on first use.
#include "commands/families.hpp"

#include "app/command_table.hpp"

namespace pm::app {

const CommandTable& command_table() {
  static const CommandTable table = [] {
    CommandTable t;
    commands::register_all(t);
    return t;
  }();
  return table;
}

}  // namespace pm::app
