// The event journal of the web UI: list, insert without duplicates, clear, trim old entries.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "data/data_paths.hpp"
#include "data/user_context.hpp"
#include "stats/journal.hpp"

namespace pm::commands {

namespace {

stats::StatsCall journal_call(app::Call& c, bool with_account = true) {
  auto db = c.state<data::SessionsDb>("db");
  std::optional<std::string> user;
  if (with_account) user = c.state<data::UserContext>("ctx")->current_user_id();
  return stats::StatsCall{db->path, std::move(user), {}, db->readers};
}

}  // namespace

void register_journal_commands(app::CommandTable& table) {
  table.sync("get_journal_entries", [](app::Call& c) {
    stats::JournalQuery q;
    q.session_ids = c.arg<std::optional<std::vector<std::string>>>("sessionIds");
    q.since_ms = c.arg<std::optional<std::int64_t>>("sinceMs");
    q.limit = c.arg<std::optional<std::int32_t>>("limit");
    return stats::journal_entries(journal_call(c), q);
  });

  table.sync("insert_journal_entry", [](app::Call& c) {
    stats::JournalEntryInput e;
    e.timestamp = c.arg<std::int64_t>("timestamp");
    e.category = c.arg<std::string>("category");
    e.severity = c.arg<std::string>("severity");
    e.message = c.arg<std::string>("message");
    e.detail = c.arg<std::optional<std::string>>("detail");
    e.session_id = c.arg<std::optional<std::string>>("sessionId");
    e.event_code = c.arg<std::optional<std::string>>("eventCode");
    e.params = c.arg<std::optional<std::string>>("params");
    return stats::insert_journal_entry(journal_call(c), e);
  });

  table.sync("clear_journal_entries", [](app::Call& c) { return stats::clear_journal_entries(journal_call(c)); });

  table.sync("cleanup_old_journal_entries",
             [](app::Call& c) { return stats::cleanup_old_journal_entries(journal_call(c, false)); });
}

}  // namespace pm::commands
