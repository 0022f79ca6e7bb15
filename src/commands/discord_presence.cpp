// The presence's texts from the page; the presence itself lives in system/discord_presence.
#include "app/command_table.hpp"
#include "app/managed_states.hpp"
#include "commands/families.hpp"
#include "system/discord_presence.hpp"

namespace pm::commands {

void register_discord_presence_commands(app::CommandTable& table) {
  table.sync("discord_presence_set_texts", [](app::Call& c) -> Result<void> {
    auto texts = c.arg<data::PresenceTexts>("texts");
    auto state = c.state<app::DiscordPresenceState>("state");
    return system::send_presence_message(*state, {data::PresenceMessage::Kind::Texts, std::move(texts)});
  });
}

}  // namespace pm::commands
