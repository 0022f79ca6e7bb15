// The game client itself: the player's own settings put back when Pellmora closes, the game
// closed and started again through its launcher, the keyboard layout that names the keys, and
// the configuration snapshots taken when the bot attaches to a client.
#include <exception>

#include "app/command_table.hpp"
#include "app/managed_states.hpp"
#include "bot/process.hpp"
#include "commands/families.hpp"
#include "data/data_paths.hpp"
#include "dofus/config_photos.hpp"
#include "dofus/game_control.hpp"
#include "dofus/keyboard_layout.hpp"
#include "dofus/restore.hpp"
#include "platform/keyboard.hpp"
#include "platform/registry.hpp"

namespace pm::commands {

void register_dofus_client_commands(app::CommandTable& table) {
  table.worker("restore_player_dofus_settings", [](app::Call& c) -> app::Job {
    auto state = c.state<app::DofusWriterState>("app");
    auto root = c.state<data::DataPaths>("app")->root;
    return [state, root]() -> shell::Answer {
      try {
        const dofus::RegistryScreenPrefs registry(platform::RegistryStore::under(root));
        return app::to_answer(dofus::restore_answer_json(dofus::locked_restore_player_settings(*state, registry)));
      } catch (const std::exception& e) {
        return app::to_answer(dofus::failed_restore_answer(std::string("tâche de restauration interrompue : ") + e.what()));
      }
    };
  });
  table.worker("close_dofus", [](app::Call& c) -> app::Job {
    auto bot = c.state<app::BotProcess>("bot");
    const bool run_active = bot::bot_state(*bot) != bot::BotState::Stopped;
    return app::job([run_active] { return dofus::close_dofus(run_active); });
  });
  table.worker("launch_dofus", [](app::Call&) -> app::Job { return app::job([] { return dofus::launch_dofus(); }); });
  table.sync("read_keyboard_layout", [](app::Call& c) {
    const auto keys = c.arg<std::vector<dofus::KeyPosition>>("keys");
    const auto layout = platform::KeyboardLayout::current();
    return dofus::keyboard_layout_json(dofus::read_keyboard_layout(keys, layout.get()));
  });
  table.sync("get_dofus_config_photos", [](app::Call& c) {
    return dofus::config_photos_json(c.arg<std::optional<data::BindingMap>>("expectedBindings"));
  });
}

}  // namespace pm::commands
