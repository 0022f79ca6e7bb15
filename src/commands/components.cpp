// Downloadable components.
#include "app/command_table.hpp"
#include "commands/families.hpp"

namespace pm::commands {

// The platform whose components this build installs and runs ("linux-x86_64" here).
inline constexpr const char* kComponentsTarget = PELLMORA_COMPONENTS_TARGET;

void register_components_commands(app::CommandTable& table) {
  table.constant("components_target", kComponentsTarget);
}

}  // namespace pm::commands
