/*
 * Builds the SQL text of the routing batch from a table of names and definition lines. The text
 * and the list of names both come from routing_tables(), so they agree in content and order. Since
 * the text is hashed, spacing, commas and line order matter as much as the columns do.
 */
#include "data/routing_tables.hpp"

#include <string>

namespace pm::data {

namespace {

// Each line is one column definition or table constraint, written without its trailing comma
// because the builder adds it. The views point at string literals and so stay valid for the whole
// run.
struct RoutingTable {
  std::string_view name;
  std::vector<std::string_view> lines;
};

// The ten routing tables, in the order the batch creates them.
const std::vector<RoutingTable>& routing_tables() {
  // Built once, on the first call. Changing, adding or reordering an entry changes the batch text
  // and with it the fingerprint; a table that already exists is not altered by its new definition.
  static const std::vector<RoutingTable> tables{
      {"game_maps",
       {"map_id INTEGER PRIMARY KEY", "pos_x INTEGER NOT NULL", "pos_y INTEGER NOT NULL", "world_map INTEGER NOT NULL",
        "subarea_id INTEGER", "super_area INTEGER", "world_zone INTEGER", "teleport_from INTEGER NOT NULL",
        "teleport_to INTEGER NOT NULL", "priority_on_worldmap INTEGER NOT NULL", "outdoor INTEGER NOT NULL",
        "travel_allowed INTEGER NOT NULL"}},
      {"game_edges",
       {"from_map_id INTEGER NOT NULL", "from_zone INTEGER NOT NULL", "to_map_id INTEGER NOT NULL",
        "to_zone INTEGER NOT NULL", "kind TEXT NOT NULL CHECK (kind IN ('border', 'scripted_border', 'cell', 'element'))",
        "cell_id INTEGER NOT NULL", "direction INTEGER", "element_id INTEGER", "skill_id INTEGER", "criterion TEXT",
        "PRIMARY KEY (from_map_id, from_zone, to_map_id, to_zone, kind, cell_id)"}},
      {"game_zaaps",
       {"map_id INTEGER PRIMARY KEY", "subarea_id INTEGER", "activated INTEGER NOT NULL", "cell_id INTEGER",
        "zone INTEGER"}},
      {"world_zones", {"world_map INTEGER PRIMARY KEY", "visible_on_map INTEGER NOT NULL DEFAULT 0", "name_id INTEGER"}},
      {"game_data_version",
       {"id INTEGER PRIMARY KEY CHECK (id = 1)", "client_files TEXT NOT NULL", "extracted_at TEXT NOT NULL"}},
      {"game_map_references", {"map_id INTEGER PRIMARY KEY", "reference_map_id INTEGER NOT NULL"}},
      {"game_map_levels", {"map_id INTEGER PRIMARY KEY", "level INTEGER NOT NULL"}},
      {"game_hints",
       {"hint_id INTEGER PRIMARY KEY", "gfx INTEGER", "map_id INTEGER", "pos_x INTEGER", "pos_y INTEGER",
        "world_map INTEGER"}},
      {"game_skills", {"skill_id INTEGER PRIMARY KEY", "name_id INTEGER"}},
      {"basic_account_subareas", {"subarea_id INTEGER PRIMARY KEY", "allowed INTEGER NOT NULL"}},
  };
  return tables;
}

std::string build_routing_table_mirrors() {
  const auto& tables = routing_tables();
  std::string out;
  for (std::size_t t = 0; t < tables.size(); ++t) {
    // The first statement starts at column 0; each later one follows a blank line and eight
    // spaces. The text ends with ");" and no newline.
    if (t > 0) out += "\n\n        ";
    out += "CREATE TABLE IF NOT EXISTS " + std::string(tables[t].name) + " (\n";
    // For game_skills this gives "skill_id INTEGER PRIMARY KEY," and then "name_id INTEGER"
    // without a comma, each indented by twelve spaces, before a ");" indented by eight.
    const auto& lines = tables[t].lines;
    for (std::size_t i = 0; i < lines.size(); ++i)
      out += std::string(12, ' ') + std::string(lines[i]) + (i + 1 < lines.size() ? ",\n" : "\n");
    out += std::string(8, ' ') + ");";
  }
  return out;
}

}  // namespace

std::string_view routing_table_mirrors() {
  // The static string keeps the returned view valid after the call, and the text is assembled just
  // once.
  static const std::string text = build_routing_table_mirrors();
  return text;
}

std::vector<std::string_view> routing_table_names() {
  std::vector<std::string_view> names;
  for (const auto& t : routing_tables()) names.push_back(t.name);
  return names;
}

}  // namespace pm::data
