// The health of the installed reference data: the start-up check's outcome for the page, and
// the once-only notice of a damaged file.
#include "commands/reference_health.hpp"

#include "commands/families.hpp"
#include "refdata/reference_health.hpp"

namespace pm::commands {

void tell_if_damaged(const shell::AppHandle& app, const shell::Answer& answer) {
  if (answer.ok || !app) return;
  const std::string text = answer.error_text();
  if (!refdata::is_damage_error(text)) return;
  auto health = app->states().try_get<refdata::ReferenceHealth>();
  if (!health || !health->claim_damage_notice()) return;
  app->emit(refdata::kReferenceDamagedEvent, json::Value{{"error", text}});
}

void register_reference_health_commands(app::CommandTable& table) {
  // null while the check runs (or when there was no file to check), else {ok, findings}.
  table.async("get_reference_check", [](app::Call& c) -> json::Value {
    auto health = c.state<refdata::ReferenceHealth>("health");
    auto check = health->check();
    if (!check) return nullptr;
    json::Value out;
    to_json(out, *check);
    return out;
  });
}

}  // namespace pm::commands
