// The game's texts for a list of ids. The table is large, so the body runs as a blocking job
// with the connection opened for it.
#include <cstdint>
#include <vector>

#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "commands/reference_health.hpp"
#include "world/frame.hpp"
#include "world/game_texts.hpp"

namespace pm::commands {

void register_game_texts_commands(app::CommandTable& rows) {
  WatchedReferenceTable table(rows);  // a damaged topology.db is told to the page
  table.worker("list_game_texts", [](app::Call& c) {
    auto db = c.state<data::TopologyDb>("db");
    auto text_ids = c.arg<std::vector<std::int64_t>>("textIds");
    return world::topology_job(*db, [text_ids = std::move(text_ids)](sql::Database& conn) {
      return world::list_game_texts(conn, text_ids);
    });
  });
}

}  // namespace pm::commands
