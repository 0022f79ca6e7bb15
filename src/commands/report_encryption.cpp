// Encryption of bug reports for the page, which uploads them itself.
#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "system/report_crypto.hpp"

namespace pm::commands {

void register_report_encryption_commands(app::CommandTable& table) {
  table.sync("encrypt_bug_report_blob", [](app::Call& c) -> Result<json::Value> {
    auto keys = c.state<system::ReportKeys>("keys");
    const auto payload = c.arg<std::string>("payload");
    auto report = system::encrypt_bug_report_blob(*keys, payload);
    if (!report.ok()) return fail(report.error());
    return system::to_json(*report);
  });
}

}  // namespace pm::commands
