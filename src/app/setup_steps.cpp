#include "app/setup_steps.hpp"

#include <unistd.h>

#include <functional>
#include <system_error>

#include "app/bot_host.hpp"
#include "app/builder.hpp"
#include "app/deep_link.hpp"
#include "app/run_event_hook.hpp"
#include "app/window_placement.hpp"
#include "app/identity.hpp"
#include "bot/ghost.hpp"
#include "dofus/process_watcher.hpp"
#include "core/log/log.hpp"
#include "data/app_dirs.hpp"
#include "data/data_paths.hpp"
#include "data/migration.hpp"
#include "data/migrations.hpp"
#include "data/python_paths.hpp"
#include "data/settings.hpp"
#include "shell/assets.hpp"
#include "shell/plugins/builtin.hpp"
#include "dofus/preset_backups.hpp"
#include "dofus/writer_state.hpp"
#include "bot/launch.hpp"
#include "refdata/combat_catalog_migration.hpp"
#include "refdata/probe.hpp"
#include "refdata/reference_health.hpp"
#include "core/runtime/runtime.hpp"
#include "system/discord_presence.hpp"
#include "system/report_housekeeping.hpp"
#include "system/session_lock.hpp"

namespace pm::app {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "app_lib";

// ---- Steps of other subsystems: each is one call here, filled in by its subsystem ----

// Keep-awake start-up: clears the lid witness a previous run left behind.
void ensure_keep_awake_at_startup(shell::App& app, const stdfs::path& root) {
  if (auto state = app.states().try_get<KeepAwakeState>()) system::ensure_keep_awake_at_startup(*state, root);
}

// The sweep of crash reports left to send, on its own thread.
void start_pending_reports_sweep(const stdfs::path& root) { system::start_pending_reports_sweep(root); }

// Retired components and leftovers of interrupted component installations.
void cleanup_component_residues(const stdfs::path& root, const SetupOptions& options) {
  const auto& timings = options.component_timings ? *options.component_timings : time::Timings::defaults();
  const refdata::Remover folder = options.component_remover ? options.component_remover : refdata::Remover(refdata::remove_folder);
  const refdata::Remover file = options.component_remover ? options.component_remover : refdata::Remover(refdata::remove_one_file);
  refdata::cleanup_component_residues(root, time::system_clock(), timings, folder, file);
}

// Stops a bot left running by the previous start and closes its runs; answers the notices.
std::vector<StartupNotice> stop_leftover_bot(const stdfs::path& root, const stdfs::path& sessions_db) {
  std::vector<StartupNotice> out;
  bot::LeftoverEnv env;
  env.interpreter = [] { return bot::portable_python_path(app_identifier().empty() ? kAppIdentifier : app_identifier()); };
  for (auto& n : bot::stop_leftover_bot(root, find_bot_path(), sessions_db, env))
    out.push_back(StartupNotice{std::move(n.code), std::move(n.session_id), std::move(n.cause)});
  return out;
}

// The game-process watcher thread, with the proxy routes on its beat.
void watch_game_process(const shell::AppHandle& app) { (void)dofus::start_game_process_watcher(app); }

// The Discord presence thread.
void start_discord_presence(const shell::AppHandle& app) {
  system::start_discord_presence(app, system::application_presence_environment(app));
}

// The session-lock watcher thread.
void watch_session_lock(const shell::AppHandle& app) { (void)system::start_session_lock_watcher(app); }

// Purge of the game client's preset backups (Shared and every account folder).
void purge_preset_backups_at_startup() {
  dofus::purge_preset_backups_everywhere();
  dofus::sweep_write_leftovers_everywhere();  // with the backups: the game folder's own housekeeping
}

// ---- Steps of the shell ----

// The logging plug-in at level Info, with the application's log file.
Result<void> add_logging_plugin(shell::App& app, const SetupOptions& options) {
  if (!options.log_file) return {};
  log::set_max_level(log::Level::Info);
  try {
    shell::register_log_plugin(app.plugins(), *options.log_file);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return {};
}

// The front end's steps: the main window placed and shown, the deep-link listener, and Ctrl-C
// asking the application to exit with status 0.
void start_front_end(shell::App& app, const SetupOptions& options, const std::function<void(std::string_view)>& step) {
  if (!options.with_front_end) return;
  step("place_main_window");
  place_main_window(app);
  step("deep_links");
  listen_deep_links(app);
  step("ctrl_c");
  (void)install_interrupt_handler(app.shared_from_this());
}

std::optional<stdfs::path> this_executable() {
  std::error_code ec;
  auto p = stdfs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return p;
}

std::optional<stdfs::path> this_working_dir() {
  std::error_code ec;
  auto p = stdfs::current_path(ec);
  if (ec) return std::nullopt;
  return p;
}

Result<stdfs::path> resolve_root(const SetupOptions& options) {
  if (options.data_root) return data::ensure_data_subfolders(*options.data_root);
  const std::string_view id = app_identifier().empty() ? kAppIdentifier : app_identifier();
  return data::resolve_data_root(options.roaming_folder ? options.roaming_folder : data::roaming_data_folder(), id);
}

// SQLite's texts for a lock held elsewhere past the busy timeout.
bool is_lock_failure(std::string_view error) {
  return error.find("database is locked") != std::string_view::npos ||
         error.find("database table is locked") != std::string_view::npos;
}

void warn_on_failure(const Result<void>& r, std::string_view prefix) {
  if (!r) log::warn(kTarget, "{}{}", prefix, r.error());
}

template <class T>
void manage_once(shell::App& app, std::shared_ptr<T> state) {
  if (!app.states().try_get<T>()) app.states().manage(std::move(state));
}

void open_data_root_scopes(shell::App& app, const stdfs::path& root) {
  auto scopes = app.states().try_get<shell::AssetScopes>();
  if (!scopes) {
    scopes = std::make_shared<shell::AssetScopes>();
    app.states().manage(scopes);
  }
  shell::add_data_root_scopes(*scopes, root);
}

void manage_setup_states(shell::App& app, const data::DataPaths& paths, std::vector<StartupNotice> notices) {
  manage_once(app, std::make_shared<StartupNotices>(std::move(notices)));
  manage_once(app, std::make_shared<data::DataPaths>(paths));
  manage_once(app, std::make_shared<data::SettingsManager>(paths.settings_dir()));
  manage_once(app, std::make_shared<data::TopologyDb>(data::TopologyDb{paths.topology_db()}));
  manage_once(app, std::make_shared<data::SessionsDb>(data::SessionsDb{paths.sessions_db()}));
  manage_once(app, std::make_shared<refdata::ReferenceHealth>());
}

// SQLite's quick check of the installed reference data, on the blocking pool: it reads the
// whole file, so the first screen never waits for it. Its outcome is logged and kept.
void start_reference_check(shell::App& app, const stdfs::path& topology) {
  auto health = app.states().try_get<refdata::ReferenceHealth>();
  if (!health) return;
  try {
    // The future is not waited for: the outcome lands in the state.
    (void)runtime::runtime().spawn_blocking([health, topology] { refdata::run_quick_check(topology, *health); });
  } catch (const std::exception& e) {
    log::warn(kTarget, "⚠️ Vérification de topology.db non démarrée : {}", e.what());
  }
}

}  // namespace

LegacyFolders legacy_folders(const std::optional<stdfs::path>& executable, const std::optional<stdfs::path>& working_dir) {
  LegacyFolders out;
  std::optional<stdfs::path> exe_dir;
  if (executable && executable->has_parent_path()) exe_dir = executable->parent_path();
  if (exe_dir) out.data_dirs.push_back(*exe_dir / "data");
  if (working_dir) {
    out.data_dirs.push_back(*working_dir / "../../data");
    out.data_dirs.push_back(*working_dir / "data");
    out.bot_dirs.push_back(*working_dir / "../../bot");
    out.bot_dirs.push_back(*working_dir / "bot");
  }
  if (exe_dir) out.bot_dirs.push_back(*exe_dir / "../bot");
  return out;
}

Result<void> run_setup_steps(shell::App& app, const SetupOptions& options, std::vector<std::string>* trace) {
  auto step = [trace](std::string_view name) {
    if (trace) trace->emplace_back(name);
  };

  step("logging_plugin");
  if (auto r = add_logging_plugin(app, options); !r) return r;
  start_front_end(app, options, step);

  step("data_root");
  auto resolved = resolve_root(options);
  if (!resolved) return fail("❌ Échec résolution app_data_dir : " + resolved.error());
  const stdfs::path root = *resolved;
  const data::DataPaths paths{root};
  const stdfs::path topology = paths.topology_db();
  if (options.beside_running_instance) {
    step("shared_state_skipped");
    open_data_root_scopes(app, root);
    step("managed_states");
    manage_setup_states(app, paths, {});
    return {};
  }

  step("keep_awake");
  ensure_keep_awake_at_startup(app, root);

  step("data_root_migration");
  const auto legacy = legacy_folders(options.executable ? options.executable : this_executable(),
                                     options.working_dir ? options.working_dir : this_working_dir());
  if (auto r = data::migrate_data_root(root, legacy.data_dirs, legacy.bot_dirs); !r)
    return fail("❌ Échec migration data_root : " + r.error());

  // Each topology step waits up to the busy timeout for a lock another program holds; the
  // first one that gives up on it tells the rest, so a locked file costs start-up one wait.
  struct TopologyStep {
    std::string_view name;
    std::function<Result<void>()> run;
    std::string_view warning;
  };
  const TopologyStep topology_steps[] = {
      {"migrate_circuit_items_fk", [&] { return data::migrate_circuit_items_fk(topology); },
       "⚠️ Migration circuit_items ignorée: "},
      {"migrate_sequences_user_id", [&] { return data::migrate_sequences_user_id(topology); },
       "⚠️ Migration user_id séquences ignorée: "},
      {"migrate_cloud_pending", [&] { return data::migrate_cloud_pending(topology); },
       "⚠️ Migration cloud_pending ignorée: "},
      {"ensure_game_map_references", [&] { return data::ensure_game_map_references(topology); },
       "⚠️ Table game_map_references ignorée: "},
      {"realign_schedule_owners", [&] { return data::realign_schedule_owners(topology); },
       "⚠️ Réalignement des plannings ignoré: "},
      {"ensure_route_indexes", [&] { return data::ensure_route_indexes(topology); }, "⚠️ Index des routes ignorés: "},
      {"migrate_combat_catalog", [&] { return refdata::migrate_combat_catalog(topology); },
       "⚠️ Migration catalogue combat ignorée: "},
      {"drop_obsolete_tables", [&] { return data::drop_obsolete_tables(root); },
       "⚠️ Échec nettoyage tables obsolètes : "},
  };
  bool topology_locked = false;
  for (const auto& t : topology_steps) {
    step(t.name);
    if (topology_locked) continue;
    auto r = t.run();
    warn_on_failure(r, t.warning);
    if (!r && is_lock_failure(r.error())) {
      topology_locked = true;
      log::warn(kTarget, "⚠️ topology.db est verrouillée par un autre programme : les étapes suivantes sont "
                         "reportées au prochain démarrage");
    }
  }
  step("python_site_packages_pth");
  data::ensure_python_site_packages_pth(root);  // reports per bundle, never fails

  step("pending_reports_sweep");
  start_pending_reports_sweep(root);
  step("component_residues");
  cleanup_component_residues(root, options);

  step("asset_scopes");
  open_data_root_scopes(app, root);

  step("leftover_bot");
  auto notices = stop_leftover_bot(root, paths.sessions_db());

  step("managed_states");
  manage_setup_states(app, paths, std::move(notices));

  step("reference_check");
  start_reference_check(app, topology);

  step("watchers");
  const shell::AppHandle handle = app.weak_from_this().lock();
  watch_game_process(handle);
  start_discord_presence(handle);
  watch_session_lock(handle);

  step("preset_backups");
  purge_preset_backups_at_startup();
  return {};
}

}  // namespace pm::app
