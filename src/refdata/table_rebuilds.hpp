#pragma once
// Rebuilds of reference tables that adding tables or columns cannot make: sequence_steps, pois
// and subareas lose their foreign keys to map_nodes (rows kept), and tables that still carry the
// game's names as text columns are dropped and recreated empty in their v2 shape when the
// attached archive (schema "src") delivers them again. No transaction is opened here.
#include <array>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "refdata/schema_upkeep.hpp"

namespace pm::refdata {

struct GameNameColumns {
  std::string_view table;
  std::vector<std::string_view> columns;
};
const std::array<GameNameColumns, 15>& game_name_columns();

// The five statements that rebuild sequence_steps without its key to map_nodes.
std::string_view sequence_steps_rebuild();

// "check <T> fk: …", "recreate <T>: …", "miroir de <T> : tête du CREATE introuvable".
Result<void> decommission_map_nodes_fks(sql::Database& db);
// The foreign keys of <table> that point at map_nodes (0 for a missing table).
Result<std::int64_t> map_nodes_keys(sql::Database& db, std::string_view table);

struct GameNameTables {
  std::vector<const GameNameColumns*> recreate;  // the archive has them
  std::vector<const GameNameColumns*> leave;     // the archive lacks them
};
Result<GameNameTables> find_tables_with_game_names(sql::Database& db);
Result<GameNameTables> find_tables_with_game_names(sql::Database& db, SchemaColumns& main);

// The tables recreated, in list order. Refused while foreign keys are enforced (dropping a
// parent would empty its child tables).
Result<std::vector<std::string>> recreate_tables_without_game_names(sql::Database& db);
Result<std::vector<std::string>> recreate_tables_without_game_names(sql::Database& db, SchemaColumns& main);

}  // namespace pm::refdata
