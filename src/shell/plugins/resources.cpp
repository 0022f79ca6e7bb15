/*
 * Keeps one resource table in the app's state and lets the page free an entry by number; the close
 * command shares ownership of that table with the app.
 */
#include "shell/plugins/resources.hpp"

#include <fmt/format.h>

#include "shell/plugins/support.hpp"

namespace pm::shell {

std::shared_ptr<ResourceTable> resources_of(App& app) {
  if (auto table = app.states().try_get<ResourceTable>()) return table;
  auto table = std::make_shared<ResourceTable>();
  app.states().manage(table);
  return table;
}

void register_resources_plugin(PluginRegistry& registry, App& app) {
  auto table = resources_of(app);
  Plugin p{"resources", {}};
  p.commands["close"] = [table](Invocation inv) {
    const auto& a = plugin_support::args(inv);
    auto rid = a.find("rid");
    // The range is checked before narrowing to 32 bits: 4294967297 would otherwise turn into 1 and
    // free somebody else's resource. Negative and fractional numbers are refused too.
    if (rid == a.end() || !rid->is_number_unsigned() || rid->get<std::uint64_t>() > UINT32_MAX) {
      inv.responder.respond(Answer::error("invalid args `rid` for command `close`: expected a resource id"));
      return;
    }
    const auto id = rid->get<std::uint32_t>();
    inv.responder.respond(table->close(id) ? Answer::success(nullptr)
                                           : Answer::error(fmt::format("resource id {} is invalid", id)));
  };
  registry.add(std::move(p));
}

}  // namespace pm::shell
