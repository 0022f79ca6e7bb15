/*
 * Brings main's tables up to the columns and mirrors the code expects, and answers the small count
 * queries a merge asks. Column upkeep works from a SchemaColumns object, which is refreshed at the
 * start of an operation, consulted for each wanted column, and told of the ones ALTER TABLE adds.
 * Overloads without a SchemaColumns read one and hand over to the form that takes it. Exceptions
 * from the SQL layer are caught where the statements run and travel on as failed Results, gaining
 * a prefix that names the step.
 */
#include "refdata/schema_upkeep.hpp"

#include <algorithm>

#include "refdata/schema_catalog.hpp"

namespace pm::refdata {

namespace {

// One fixed counting query with an optional bound text.
Result<std::int64_t> count(sql::Database& db, std::string_view query, std::string_view bound = {}, bool bind = false) {
  try {
    auto st = db.prepare(query);
    if (bind) st.bind(1, bound);
    if (!st.step()) return std::int64_t{0};
    return st.get_int64(0);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

// Tables named <table> in <schema> (0 or 1), and columns named <column> of <schema>.<table>;
// the names are the code's own, never outside input.
Result<std::int64_t> table_count(sql::Database& db, std::string_view schema, std::string_view table) {
  // The schema name has to be part of the text because SQLite binds values, not identifiers; the
  // table name is a value here and is compared with its exact case.
  return count(db, "SELECT COUNT(*) FROM " + std::string(schema) + ".sqlite_master WHERE type='table' AND name=?1", table,
               true);
}
Result<std::int64_t> column_count(sql::Database& db, std::string_view schema, std::string_view table,
                                  std::string_view column) {
  return count(db,
               "SELECT COUNT(*) FROM pragma_table_info('" + std::string(table) + "', '" + std::string(schema) +
                   "') WHERE name=?1",
               column, true);
}

Result<void> prefixed(Result<void> r, const std::string& prefix) {
  if (!r) return fail(prefix + r.error());
  return {};
}

// SQLite's own folding of table names: ASCII letters only.
std::string folded(std::string_view name) {
  std::string out(name);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "add <table>.<column>: …" when main's <table> lacks the column (a missing table fails there).
Result<void> add_column_if_missing(sql::Database& db, SchemaColumns& main, std::string_view table,
                                   std::string_view column, std::string_view declaration) {
  if (main.has_column(table, column)) return {};
  const std::string t(table), c(column);
  if (auto r = prefixed(run_batch(db, "ALTER TABLE " + t + " ADD COLUMN " + c + " " + std::string(declaration)),
                        "add " + t + "." + c + ": ");
      !r)
    return r;
  main.add_column(table, c);
  return {};
}

// The same, only when main has the table.
Result<void> ensure_column(sql::Database& db, SchemaColumns& main, std::string_view table, std::string_view column,
                           std::string_view declaration) {
  // An absent table is a success with nothing done; without this test the ALTER in
  // add_column_if_missing would fail on it.
  if (!main.has_table(table)) return {};
  return add_column_if_missing(db, main, table, column, declaration);
}

Result<SchemaColumns> read_main(sql::Database& db, std::string_view what) {
  auto main = SchemaColumns::read(db, "main");
  if (!main) return fail(std::string(what) + main.error());
  return main;
}

Result<void> refreshed(sql::Database& db, SchemaColumns& main, std::string_view what) {
  if (auto r = main.refresh(db); !r) return fail(std::string(what) + r.error());
  return {};
}

}  // namespace

// Statements that ran before the failing one stay applied unless the caller has a transaction open
// to roll back.
Result<void> run_batch(sql::Database& db, std::string_view sql) {
  try {
    db.exec(sql);
    return {};
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

Result<SchemaColumns> SchemaColumns::read(sql::Database& db, std::string_view schema) {
  SchemaColumns out;
  out.schema_ = std::string(schema);
  if (auto r = out.refresh(db); !r) return fail(r.error());
  return out;
}

Result<void> SchemaColumns::refresh(sql::Database& db) {
  try {
    auto version = db.prepare("PRAGMA " + schema_ + ".schema_version");
    // The cookie is read before the columns: if another connection changes the schema in between,
    // the stored value is the older one and the next refresh reads again. A missing row becomes
    // -1, which the next test refuses to treat as unchanged even though version_ may also be -1.
    const std::int64_t now = version.step() ? version.get_int64(0) : -1;
    if (now == version_ && now != -1) return {};
    auto st = db.prepare("SELECT m.name, p.name FROM " + schema_ + ".sqlite_master AS m JOIN pragma_table_info(m.name, '" +
                         schema_ + "') AS p WHERE m.type = 'table' ORDER BY m.name, p.cid");
    names_.clear();
    by_folded_name_.clear();
    while (st.step()) {
      std::string table = st.get_text(0);
      // The key is the folded name, while names_ keeps the stored one: a table Pois with columns
      // id and x becomes "pois" with {id, x} here and Pois there. The key must be built before the
      // move on the next line empties table.
      by_folded_name_[folded(table)].push_back(st.get_text(1));
      names_.insert(std::move(table));
    }
    // Set once the loop has finished, so a version is held only for a complete read.
    version_ = now;
    return {};
  } catch (const std::exception& e) {
    // The maps may be empty or half filled by now; -1 makes the next refresh read them in full.
    version_ = -1;
    return fail("colonnes de " + schema_ + " : " + e.what());
  }
}

const std::vector<std::string>& SchemaColumns::columns(std::string_view table) const {
  // A static empty list lets a missing table be answered by reference. The reference to a found
  // list lasts until a refresh clears the map.
  static const std::vector<std::string> none;
  const auto found = by_folded_name_.find(folded(table));
  return found == by_folded_name_.end() ? none : found->second;
}

bool SchemaColumns::has_column(std::string_view table, std::string_view column) const {
  const auto& all = columns(table);
  // Column names are compared with their exact case, unlike the table name, which is folded first.
  return std::find(all.begin(), all.end(), column) != all.end();
}

// Keeps the lists in step without a reread; names_ is left alone, so the table must have been
// known before.
void SchemaColumns::add_column(std::string_view table, std::string column) {
  // The cookie moved with this change: the next refresh reads again, whatever came between.
  by_folded_name_[folded(table)].push_back(std::move(column));
  version_ = -1;
}

Result<std::vector<std::string>> table_columns(sql::Database& db, std::string_view schema, std::string_view table) {
  try {
    // The table is pasted in as given, so a name that is not a plain identifier must arrive
    // quoted, as install_fresh_in_place passes it.
    auto st = db.prepare("PRAGMA " + std::string(schema) + ".table_info(" + std::string(table) + ")");
    std::vector<std::string> out;
    while (st.step()) out.push_back(st.get_text(1));
    return out;
  } catch (const std::exception& e) {
    return fail("colonnes de " + std::string(schema) + "." + std::string(table) + " : " + e.what());
  }
}

Result<void> ensure_column(sql::Database& db, std::string_view table, std::string_view column,
                           std::string_view declaration) {
  auto main = read_main(db, "check table " + std::string(table) + ": ");
  if (!main) return fail(main.error());
  return ensure_column(db, *main, table, column, declaration);
}

Result<MirrorDdl> mirror_table_ddl(std::string_view table) {
  for (const auto& m : v2_table_mirrors())
    if (m.name == table) return MirrorDdl{m.create, m.indexes};
  if (table == "world_zones") {
    const std::string_view text = routing_table_mirrors();
    // The trailing " (" keeps a longer table name with the same beginning from matching.
    constexpr std::string_view kHead = "CREATE TABLE IF NOT EXISTS world_zones (";
    const auto start = text.find(kHead);
    if (start == std::string_view::npos) return fail("world_zones absente de ROUTING_TABLE_MIRRORS");
    // The statement is taken to end at the first semicolon, so the definition must not hold one
    // inside a literal or comment.
    const auto end = text.find(';', start);
    if (end == std::string_view::npos) return fail("DDL de world_zones non terminé");
    // end + 1 - start takes the semicolon in: start 100 and end 180 give 81 characters. The index
    // list stays empty for this table.
    return MirrorDdl{std::string(text.substr(start, end + 1 - start)), {}};
  }
  return fail("aucun miroir v2 pour la table " + std::string(table));
}

Result<void> ensure_mirror_tables(sql::Database& db, const std::vector<std::string_view>& tables) {
  for (auto table : tables) {
    auto mirror = mirror_table_ddl(table);
    if (!mirror) return fail(mirror.error());
    const std::string t(table);
    if (auto r = prefixed(run_batch(db, mirror->create), "ensure " + t + " schema: "); !r) return r;
    for (const auto& index : mirror->indexes)
      if (auto r = prefixed(run_batch(db, index), "ensure " + t + " index: "); !r) return r;
  }
  return {};
}

std::vector<std::string_view> merge_mirror_tables() {
  std::vector<std::string_view> out;
  for (const auto& m : v2_table_mirrors()) out.push_back(m.name);
  out.push_back("world_zones");
  return out;
}

Result<void> ensure_reference_columns(sql::Database& db) {
  auto main = read_main(db, "check tables: ");
  if (!main) return fail(main.error());
  return ensure_reference_columns(db, *main);
}

Result<void> ensure_reference_columns(sql::Database& db, SchemaColumns& main) {
  struct Column {
    std::string_view table, column, declaration;
  };
  // SQLite adds a NOT NULL column only with a non-null default, hence the defaults on world_map
  // and cost_time_s; existing rows take them, while the other columns start as NULL.
  constexpr Column kColumns[] = {
      {"pois", "world_map", "INTEGER NOT NULL DEFAULT 1"},
      {"pois", "picto_gfx", "INTEGER"},
      {"worlds", "mob_level_min", "INTEGER"},
      {"worlds", "mob_level_max", "INTEGER"},
      {"world_transitions", "gate_id", "TEXT"},
      {"world_transitions", "cost_time_s", "REAL NOT NULL DEFAULT 0"},
      {"map_cell_zones", "client_zone", "INTEGER"},
  };
  if (auto r = refreshed(db, main, "check tables: "); !r) return r;
  for (const auto& c : kColumns)
    if (auto r = ensure_column(db, main, c.table, c.column, c.declaration); !r) return r;
  return ensure_text_schema(db, main);
}

Result<void> ensure_text_schema(sql::Database& db) {
  auto main = read_main(db, "check tables: ");
  if (!main) return fail(main.error());
  return ensure_text_schema(db, *main);
}

Result<void> ensure_text_schema(sql::Database& db, SchemaColumns& main) {
  if (auto r = refreshed(db, main, "check tables: "); !r) return r;
  constexpr std::string_view kNamed[] = {"areas",          "subareas",      "worlds",
                                         "world_zones",    "combat_dungeons", "items",
                                         "item_types",     "combat_monsters", "combat_spells",
                                         "kit_sorts",      "combat_monster_super_races", "combat_monster_races"};
  for (auto table : kNamed)
    if (auto r = ensure_column(db, main, table, "name_id", "INTEGER"); !r) return r;
  constexpr std::pair<std::string_view, std::string_view> kOthers[] = {
      {"pois", "hint_id"},
      {"pois", "name_id"},
      {"world_access_requirements", "quest_id"},
      {"world_access_requirements", "achievement_id"},
      {"world_access_requirements", "quest_name_id"},
      {"world_access_requirements", "achievement_name_id"}};
  for (const auto& [table, column] : kOthers)
    if (auto r = ensure_column(db, main, table, column, "INTEGER"); !r) return r;
  // main is not told of what these batches create; a change they make moves the cookie, and the
  // next refresh picks it up.
  for (const auto& b : text_schema_batches())
    if (auto r = prefixed(run_batch(db, b.sql), "ensure " + std::string(b.error_name) + " schema: "); !r) return r;
  return {};
}

Result<void> ensure_subarea_area_column(sql::Database& db) { return ensure_column(db, "subareas", "area_id", "INTEGER"); }

Result<void> ensure_subarea_area_column(sql::Database& db, SchemaColumns& main) {
  if (auto r = refreshed(db, main, "check table subareas: "); !r) return r;
  return ensure_column(db, main, "subareas", "area_id", "INTEGER");
}

Result<void> ensure_catalog_columns(sql::Database& db) {
  auto main = read_main(db, "check tables: ");
  if (!main) return fail(main.error());
  return ensure_catalog_columns(db, *main);
}

Result<void> ensure_catalog_columns(sql::Database& db, SchemaColumns& main) {
  if (auto r = refreshed(db, main, "check tables: "); !r) return r;
  // add_column_if_missing is used rather than ensure_column: a missing catalog table must stop the
  // upkeep here, not be passed over.
  for (const auto& c : kCatalogColumns)
    if (auto r = add_column_if_missing(db, main, c.table, c.column, c.declaration); !r) return r;
  return {};
}

// The src probes need a database attached as src; without it they return the SQLite error, not 0.
Result<std::int64_t> src_table_probe(sql::Database& db, std::string_view table) { return table_count(db, "src", table); }
Result<std::int64_t> src_sequences_probe(sql::Database& db) { return table_count(db, "src", "sequences"); }
Result<std::int64_t> src_sequence_steps_probe(sql::Database& db) { return table_count(db, "src", "sequence_steps"); }
Result<std::int64_t> src_sequences_is_default_probe(sql::Database& db) {
  return column_count(db, "src", "sequences", "is_default");
}
Result<std::int64_t> main_sequence_steps_probe(sql::Database& db) { return table_count(db, "main", "sequence_steps"); }
Result<std::int64_t> main_subareas_probe(sql::Database& db) { return table_count(db, "main", "subareas"); }
Result<std::int64_t> subareas_area_id_probe(sql::Database& db) { return column_count(db, "main", "subareas", "area_id"); }
Result<std::int64_t> main_combat_states_probe(sql::Database& db) { return table_count(db, "main", "combat_states"); }
Result<std::int64_t> combat_states_name_id_probe(sql::Database& db) {
  return column_count(db, "main", "combat_states", "name_id");
}

std::string quoted_column_list(const std::vector<std::string>& columns) {
  std::string out;
  for (const auto& c : columns) out += (out.empty() ? "" : ", ") + sql::quote_identifier(c);
  return out;
}

std::vector<std::string> common_quoted_columns(const std::vector<std::string>& old_columns,
                                               const std::vector<std::string>& new_columns) {
  std::vector<std::string> out;
  // With old {id, name, x} and new {name, id} the result is "id", "name". The names come out
  // quoted already, so quoted_column_list would quote them a second time.
  for (const auto& c : old_columns)
    if (std::find(new_columns.begin(), new_columns.end(), c) != new_columns.end())
      out.push_back(sql::quote_identifier(c));
  return out;
}

}  // namespace pm::refdata
