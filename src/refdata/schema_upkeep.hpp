#pragma once
// Upkeep of the reference tables on an open topology.db connection: listing columns, adding a
// missing column, creating the v2 mirrors, the text tables and the catalog columns, and the
// probes the merge asks. Every statement is idempotent (IF NOT EXISTS, a column added only when
// missing); no operation opens a transaction of its own, the caller wraps them when it needs
// all or nothing. The first failing statement ends an operation with its text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::refdata {

// The columns of <schema>.<table> in table order; a missing table gives none.
// "colonnes de <schema>.<table> : <error>".
Result<std::vector<std::string>> table_columns(sql::Database& db, std::string_view schema, std::string_view table);

// Adds <column> <declaration> to <table> when the table exists in main and lacks the column.
// "check table <table>: …", "check <table>.<column>: …", "add <table>.<column>: …".
Result<void> ensure_column(sql::Database& db, std::string_view table, std::string_view column,
                           std::string_view declaration);

struct MirrorDdl {
  std::string create;
  std::vector<std::string> indexes;
};
// The v2 mirror of a table (exact name), world_zones cut out of the routing batch, or
// "aucun miroir v2 pour la table <table>".
Result<MirrorDdl> mirror_table_ddl(std::string_view table);

// Creates each named mirror with its indexes ("ensure <table> schema: …", "ensure <table> index: …").
Result<void> ensure_mirror_tables(sql::Database& db, const std::vector<std::string_view>& tables);
// The fourteen mirrors in their order, then world_zones.
std::vector<std::string_view> merge_mirror_tables();

// The seven columns of older pois, worlds, world_transitions and map_cell_zones, then
// ensure_text_schema.
Result<void> ensure_reference_columns(sql::Database& db);
// The name ids of older tables, then the fourteen text-table batches.
Result<void> ensure_text_schema(sql::Database& db);
// subareas.area_id INTEGER.
Result<void> ensure_subarea_area_column(sql::Database& db);
// The catalog columns in order ("check <table>.<column>: …", "add <table>.<column>: …"); a
// missing table fails at its first row.
Result<void> ensure_catalog_columns(sql::Database& db);

// Runs a batch; the SQLite message on failure.
Result<void> run_batch(sql::Database& db, std::string_view sql);

// ---- The merge's probes: one count each, or the database error ----
Result<std::int64_t> src_table_probe(sql::Database& db, std::string_view table);
Result<std::int64_t> src_sequences_probe(sql::Database& db);
Result<std::int64_t> src_sequence_steps_probe(sql::Database& db);
Result<std::int64_t> src_sequences_is_default_probe(sql::Database& db);
Result<std::int64_t> main_sequence_steps_probe(sql::Database& db);
Result<std::int64_t> main_subareas_probe(sql::Database& db);
Result<std::int64_t> subareas_area_id_probe(sql::Database& db);
Result<std::int64_t> main_combat_states_probe(sql::Database& db);
Result<std::int64_t> combat_states_name_id_probe(sql::Database& db);

// "\"a\", \"b\"": each name as an SQL identifier, joined with ", ".
std::string quoted_column_list(const std::vector<std::string>& columns);
// The old table's columns that the new one also has, quoted, in the old table's order.
std::vector<std::string> common_quoted_columns(const std::vector<std::string>& old_columns,
                                               const std::vector<std::string>& new_columns);

}  // namespace pm::refdata
