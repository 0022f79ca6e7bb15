#pragma once
// Upkeep of the reference tables on an open topology.db connection: listing columns, adding a
// missing column, creating the v2 mirrors, the text tables and the catalog columns, and the
// probes the merge asks. Every statement is idempotent (IF NOT EXISTS, a column added only when
// missing); no operation opens a transaction of its own, the caller wraps them when it needs
// all or nothing. The first failing statement ends an operation with its text.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::refdata {

// The columns of <schema>.<table> in table order; a missing table gives none.
// "colonnes de <schema>.<table> : <error>".
Result<std::vector<std::string>> table_columns(sql::Database& db, std::string_view schema, std::string_view table);

// The tables of one schema and their columns in table order, read with one statement (what
// table_columns answers for each table), with the schema's version at the read. The upkeep keeps
// it in step with the columns it adds; refresh() reads again only when anything else changed
// the schema since (SQLite's schema cookie), so one read serves a whole merge whose schema is
// already current. Tables are found as SQLite finds them (any case) except by has_table, which
// asks for the exact name as the schema stores it.
class SchemaColumns {
 public:
  // "colonnes de <schema> : <error>"
  static Result<SchemaColumns> read(sql::Database& db, std::string_view schema);
  Result<void> refresh(sql::Database& db);
  bool has_table(std::string_view table) const { return names_.contains(std::string(table)); }
  // The columns of <table>; none for a missing table.
  const std::vector<std::string>& columns(std::string_view table) const;
  bool has_column(std::string_view table, std::string_view column) const;
  // After this connection added <column> to <table>.
  void add_column(std::string_view table, std::string column);

 private:
  std::string schema_;
  std::int64_t version_ = -1;  // -1: to be read again
  std::set<std::string> names_;
  std::map<std::string, std::vector<std::string>> by_folded_name_;
};

// Adds <column> <declaration> to <table> when the table exists in main and lacks the column.
// "check table <table>: …" (main unreadable), "add <table>.<column>: …".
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

// The column upkeep below reads main's columns once ("check tables: …" when it cannot); each
// form taking a SchemaColumns uses the caller's, refreshed first and kept in step.
//
// The seven columns of older pois, worlds, world_transitions and map_cell_zones, then
// ensure_text_schema.
Result<void> ensure_reference_columns(sql::Database& db);
Result<void> ensure_reference_columns(sql::Database& db, SchemaColumns& main);
// The name ids of older tables, then the fourteen text-table batches.
Result<void> ensure_text_schema(sql::Database& db);
Result<void> ensure_text_schema(sql::Database& db, SchemaColumns& main);
// subareas.area_id INTEGER.
Result<void> ensure_subarea_area_column(sql::Database& db);
Result<void> ensure_subarea_area_column(sql::Database& db, SchemaColumns& main);
// The catalog columns in order ("add <table>.<column>: …"); a missing table fails at its first
// row.
Result<void> ensure_catalog_columns(sql::Database& db);
Result<void> ensure_catalog_columns(sql::Database& db, SchemaColumns& main);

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
