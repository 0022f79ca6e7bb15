#pragma once
// The application's own definitions of the reference tables of topology.db:
// - the routing batch (ten tables, one exact text that the schema fingerprint hashes);
// - the v2 mirrors: fourteen tables whose CREATE statement and indexes the merge and the rebuilds
//   use one by one (world_zones, the fifteenth, is cut out of the routing batch);
// - the six batches the merge runs itself, the fourteen batches of the text tables, the combat
//   catalog batch and the catalog columns older combat catalogs lack.
// The six tables only a snapshot brings (map_nodes, map_edges, map_resources, subarea_neighbors,
// map_cells, interactive_element_transforms) are defined nowhere here.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "data/routing_tables.hpp"

namespace pm::refdata {

// The routing batch (data/routing_tables.hpp): the migrations run it too.
using data::routing_table_mirrors;
using data::routing_table_names;

struct MirrorTable {
  std::string_view name;
  std::string create;  // begins with "CREATE TABLE IF NOT EXISTS <name> ("
  std::vector<std::string> indexes;
};
// areas, subareas, worlds, world_gates, world_access_requirements, pois, item_types, items,
// combat_spells, kit_sorts, combat_monsters, combat_monster_super_races, combat_monster_races,
// combat_dungeons, in this order.
const std::array<MirrorTable, 14>& v2_table_mirrors();

// The schema batches the merge runs itself (each a table and its indexes).
std::string_view harvest_resources_schema();
std::string_view resource_mode_schema();
std::string_view world_transitions_schema();
std::string_view map_grids_schema();
std::string_view map_cell_zones_schema();
std::string_view travel_landing_schema();

struct TextSchemaBatch {
  std::string_view error_name;  // the table named in "ensure <table> schema: …"
  std::string sql;
};
const std::array<TextSchemaBatch, 14>& text_schema_batches();

// The 23 combat tables without a mirror and their four indexes, as one batch.
std::string_view combat_catalog_schema();

struct CatalogColumn {
  std::string_view table, column, declaration;
};
extern const std::array<CatalogColumn, 35> kCatalogColumns;

}  // namespace pm::refdata
