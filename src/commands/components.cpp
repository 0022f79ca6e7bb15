// Downloadable components: install, probing, what is installed, the image folders the page shows,
// and the item-icon cache.
#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "core/runtime/runtime.hpp"
#include "data/data_paths.hpp"
#include "refdata/install.hpp"
#include "refdata/item_icons.hpp"
#include "refdata/probe.hpp"
#include "refdata/snapshot_install.hpp"
#include "core/text/utf8.hpp"

namespace pm::commands {

// The platform whose components this build installs and runs ("linux-x86_64" here).
inline constexpr const char* kComponentsTarget = PELLMORA_COMPONENTS_TARGET;

namespace {

// Runs `job` on the blocking pool; a job that throws is answered as a failed blocking task.
template <class R, class F>
Result<R> on_blocking_pool(F job) {
  // The calling thread waits in get until the job ends. A job has two ways to fail: a failed
  // Result passes through unchanged, while an exception is rethrown by get and becomes the message
  // below. The try covers handing over the job as well.
  try {
    return runtime::runtime().spawn_blocking(std::move(job)).get();
  } catch (const std::exception& e) {
    return fail(std::string("❌ Tâche bloquante échouée : ") + e.what());
  }
}

using InstallBody = Result<void> (*)(const refdata::InstallEnv&, const std::filesystem::path&,
                                     const refdata::ComponentEntry&);

// An install command: its progress goes to `components:progress`, its body to the blocking pool.
void register_install(app::CommandTable& table, const char* name, InstallBody body) {
  // The handler outlives this function, so it captures body, a plain function pointer, by value.
  table.async(name, [body](app::Call& c) -> Result<void> {
    auto entry = c.arg<refdata::ComponentEntry>("entry");
    auto paths = c.state<data::DataPaths>("dataPaths");
    shell::AppHandle app = c.app();
    refdata::InstallEnv env;
    // The callback holds its own copy of the app handle, because it is called from the job and not
    // from this handler. Without an app the progress is dropped and the install carries on.
    env.progress = [app](const refdata::ComponentProgress& p) {
      if (app) app->emit(refdata::kProgressEvent, json::write(p));
    };
    // The bool only gives the helper a value type to carry: success is always true, and nothing
    // reads it. The handler turns the outcome back into a Result without a value.
    auto done = on_blocking_pool<bool>([env, body, root = paths->root, entry]() -> Result<bool> {
      auto installed = body(env, root, entry);
      if (!installed) return fail(installed.error());
      return true;
    });
    if (!done) return fail(done.error());
    return {};
  });
}

}  // namespace

void register_components_commands(app::CommandTable& table) {
  table.constant("components_target", kComponentsTarget);

  register_install(table, "install_component", refdata::install_component);
  register_install(table, "install_topology_refdata", refdata::install_topology_refdata);

  table.async("probe_components", [](app::Call& c) -> json::Value {
    auto entries = c.arg<std::vector<refdata::ComponentEntry>>("entries");
    auto paths = c.state<data::DataPaths>("dataPaths");
    json::Value rows = json::Value::array();
    // The probe runs directly in the handler rather than through on_blocking_pool, so an exception
    // from it is not turned into the failed-task message.
    for (const auto& status : refdata::probe_components(std::move(entries), paths->root))
      rows.push_back(refdata::to_json(status));
    return rows;
  });

  table.sync("installed_component_markers", [](app::Call& c) {
    return refdata::installed_component_markers(c.state<data::DataPaths>("dataPaths")->root);
  });
  table.sync("get_monster_icons_source", [](app::Call& c) -> json::Value {
    auto dir = refdata::get_monster_icons_source(c.state<data::DataPaths>("dataPaths")->root);
    // Having no icon folder is a normal answer, sent to the page as null and not as an error.
    return dir ? json::Value(*dir) : json::Value(nullptr);
  });
  table.sync("get_worldmap_tiles_source", [](app::Call& c) {
    return refdata::get_worldmap_tiles_source(c.state<data::DataPaths>("dataPaths")->root);
  });

  table.async("fetch_item_icon", [](app::Call& c) -> Result<json::Value> {
    auto base = c.arg<std::string>("apiBaseUrl");
    auto name = c.arg<std::string>("name");
    auto paths = c.state<data::DataPaths>("dataPaths");
    // The closure copies the strings and the cache folder, so the job depends on nothing from the
    // Call.
    return on_blocking_pool<json::Value>([base, name, folder = paths->root / "item-icons"]() -> Result<json::Value> {
      auto icon = refdata::fetch_item_icon_blocking(base, folder, name);
      if (!icon) return fail(icon.error());
      // There are three outcomes: a failed fetch is an error, no icon for this name is null, and
      // an icon is its path. A path may hold bytes that are not UTF-8, hence the lossy conversion
      // before it goes into JSON.
      return *icon ? json::Value(text::to_utf8_lossy((*icon)->string())) : json::Value(nullptr);
    });
  });
}

}  // namespace pm::commands
