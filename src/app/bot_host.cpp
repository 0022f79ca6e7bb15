#include "app/bot_host.hpp"

#include "cloud/credentials.hpp"

#include "app/builder.hpp"
#include "app/identity.hpp"
#include "bot/game_window.hpp"
#include "bot/input_reset.hpp"
#include "bot/launch.hpp"
#include "bot/position_watcher.hpp"
#include "data/user_context.hpp"
#include "bot/run_life.hpp"
#include "bot/run_state.hpp"
#include "data/data_paths.hpp"
#include "dofus/config_photos.hpp"

namespace pm::app {

namespace {

std::string_view identifier() { return app_identifier().empty() ? kAppIdentifier : app_identifier(); }

}  // namespace

void AppBotHost::emit_event(std::string_view name, json::Value payload) {
  auto app = app_.lock();
  if (!app) return;
  try {
    app->emit(name, std::move(payload));
  } catch (...) {
  }
}

void AppBotHost::close_bot_sessions(const data::SessionSelector& selector, data::BotEndCause cause,
                                    const std::optional<std::string>& ended_at) {
  auto app = app_.lock();
  auto db = app ? app->states().try_get<data::SessionsDb>() : nullptr;
  if (db) bot::close_bot_session(db->path, selector, cause, ended_at);
}

void AppBotHost::mark_session_active(std::string_view session_id, std::string_view time_text) {
  auto app = app_.lock();
  auto db = app ? app->states().try_get<data::SessionsDb>() : nullptr;
  if (db) bot::note_last_active(db->path, session_id, time_text);
}

bool AppBotHost::clear_resumed_end_cause(std::string_view session_id, bool only_if_running) {
  auto app = app_.lock();
  auto db = app ? app->states().try_get<data::SessionsDb>() : nullptr;
  return db && bot::clear_resumed_end_cause(db->path, session_id, only_if_running);
}

void AppBotHost::return_game_window(std::int64_t hwnd, std::optional<std::uint32_t> game_pid) {
  // The main window's native handle is not published by the shell: the game window only
  // leaves the always-on-top band.
  bot::give_back_game_window(bot::system_windows(), hwnd, game_pid, std::nullopt);
}

void AppBotHost::reset_inputs(const std::optional<std::string>& user_id) {
  auto app = app_.lock();
  if (!app) return;
  auto process = app->states().try_get<bot::BotProcess>();
  auto paths = app->states().try_get<data::DataPaths>();
  if (!process || !paths) return;
  bot::release_stuck_inputs(bot::InputReset{bot::cached_bot_path(*process), paths->root, user_id, std::nullopt,
                                            process->core()->timings().input_reset_life},
                            process->core()->interpreter(), process->core()->sup.start_thread);
}

void AppBotHost::resume_position_watcher() {
  auto app = app_.lock();
  if (!app) return;
  if (auto watcher = app->states().try_get<bot::PositionWatcherManager>())
    bot::start_position_watcher(*watcher, app, false);
}

void AppBotHost::hold_position_watcher() {
  auto app = app_.lock();
  if (!app) return;
  if (auto watcher = app->states().try_get<bot::PositionWatcherManager>())
    bot::start_position_watcher(*watcher, app, true);
}

bot::HelperSupervision helper_supervision() {
  bot::HelperSupervision s;
  s.command = [](const runtime::AppCoreHandle& app) -> std::optional<proc::Command> {
    if (!app) return std::nullopt;
    auto paths = app->states().try_get<data::DataPaths>();
    if (!paths) return std::nullopt;
    const std::string folder = find_bot_path();
    if (!bot::resolve_main_py(folder)) return std::nullopt;
    auto process = app->states().try_get<bot::BotProcess>();
    const std::string interpreter = process ? process->core()->interpreter() : bot::portable_python_path(identifier());
    return bot::python_command(interpreter, folder, paths->root);
  };
  s.identity = [](const runtime::AppCoreHandle& app) {
    bot::HelperIdentity who;
    if (auto ctx = app ? app->states().try_get<data::UserContext>() : nullptr) who.user_id = ctx->current_user_id();
    who.device_id = cloud::load_device_id();
    return who;
  };
  return s;
}

std::shared_ptr<bot::BotHost> make_bot_host(const runtime::AppCoreHandle& app) { return std::make_shared<AppBotHost>(app); }

std::string find_bot_path() { return bot::get_bot_path(identifier()); }

std::shared_ptr<bot::BotProcess> make_bot_process(std::string bot_path) {
  bot::Supervision s;
  s.make_host = make_bot_host;
  s.interpreter = [] { return bot::portable_python_path(identifier()); };
  s.find_bot_path = find_bot_path;
  s.config_photo = [](std::uint32_t pid, std::optional<std::string> install) { dofus::take_dofus_config_photo(pid, install); };
  return bot::new_bot_process(std::move(bot_path), std::move(s));
}

}  // namespace pm::app
