/*
 * Loads, saves and deletes one circuit row together with the rows that depend on it. A save turns
 * the JSON value into a CircuitRecord, adds missing columns, then checks the owner, upserts the
 * row and rebuilds circuit_items inside one write transaction. The blocks text is the source and
 * circuit_items is derived from it, so both have to be written together. A load reads the row and
 * its items under one read transaction, and a delete clears schedules and items before the circuit
 * itself. Failures travel back as Result texts, which callers pass on unchanged.
 */
#include "route_store/circuits.hpp"

#include <cstdint>
#include <limits>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "data/migrations.hpp"
#include "route_store/summaries.hpp"

namespace pm::route_store {

namespace {

// The pointer leads into the object itself, so it holds only while that object lives unchanged.
const json::Value* member(const json::Value& object, std::string_view key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Absent, null and non-text members all give nullopt; an empty string is still a value and does
// not trigger the callers' fallbacks.
std::optional<std::string> text_member(const json::Value& object, std::string_view key) {
  const json::Value* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// A member holding a JSON document as text: null (or absent) is NULL, a string is taken as it
// is, any other value is written compactly.
std::optional<std::string> json_text_member(const json::Value& object, std::string_view key) {
  // The array [3, -5] becomes the text "[3,-5]", while a string that already holds JSON is not
  // quoted a second time.
  const json::Value* v = member(object, key);
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  return json::to_compact(*v);
}

// An integer that fits a signed 64-bit value (2.0 and 1e2 are not integers).
std::optional<std::int64_t> int64_member(const json::Value* v) {
  if (!v) return std::nullopt;
  // Unsigned values are handled before the general integer branch, which has no range check:
  // 9223372036854775808 is one past the limit and gives nullopt rather than a negative number.
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

std::string circuit_not_found(std::string_view id, std::string_view reason) {
  return "❌ Circuit '" + std::string(id) + "' non trouvé: " + std::string(reason);
}

struct OptionalColumn {
  std::string_view name;
  std::string_view add;
};
// Existing rows take the declared default when a column is added: loop_closed reads 0 and user_id
// NULL, which the ownership rules treat as a row without an owner.
constexpr OptionalColumn kOptionalColumns[] = {
    {"loop_closed", "ALTER TABLE circuits ADD COLUMN loop_closed INTEGER DEFAULT 0"},
    {"user_id", "ALTER TABLE circuits ADD COLUMN user_id TEXT DEFAULT NULL"},
    {"transport_exclusions", "ALTER TABLE circuits ADD COLUMN transport_exclusions TEXT DEFAULT NULL"},
    {"extra_blocks", "ALTER TABLE circuits ADD COLUMN extra_blocks TEXT DEFAULT NULL"},
    {"blocks", "ALTER TABLE circuits ADD COLUMN blocks TEXT DEFAULT NULL"},
};

}  // namespace

// Only a missing id refuses the circuit. Other members of the wrong type fall back instead: a
// numeric name gives the id as name, and a non-text bank_strategy gives "nearest".
Result<CircuitRecord> read_circuit_record(const json::Value& circuit) {
  if (!circuit.is_object()) return fail("Circuit sans ID");
  auto id = text_member(circuit, "id");
  if (!id) return fail("Circuit sans ID");
  CircuitRecord r;
  r.id = *id;
  r.name = text_member(circuit, "name").value_or(r.id);
  r.description = text_member(circuit, "description");
  r.bank_strategy = text_member(circuit, "bank_strategy").value_or("nearest");
  r.bank_coords = json_text_member(circuit, "bank_coords");
  r.transport_exclusions = json_text_member(circuit, "transport_exclusions");
  r.extra_blocks = json_text_member(circuit, "extra_blocks");
  r.blocks = json_text_member(circuit, "blocks");
  const json::Value* loop = member(circuit, "loopClosed");
  // Only a JSON true counts; 1 or "true" leaves the flag false.
  r.loop_closed = loop && loop->is_boolean() && loop->get<bool>();
  const json::Value* is_default = member(circuit, "is_default");
  r.sent_as_default = is_default && is_default->is_boolean() && is_default->get<bool>();
  return r;
}

// Each column is probed before it is added, so repeated calls change nothing. save_circuit calls
// this before its transaction, because the upsert names all five columns.
Result<void> ensure_circuit_columns(sql::Database& db) {
  for (const auto& column : kOptionalColumns) {
    auto present = data::probe_has_column(db, "circuits", column.name);
    if (!present) return fail("❌ Erreur lecture colonnes circuits: " + present.error());
    if (*present) continue;
    try {
      db.exec(column.add);
    } catch (const sql::Error& e) {
      // Another connection may have added it in the meantime.
      auto again = data::probe_has_column(db, "circuits", column.name);
      if (!again || !*again)
        return fail("❌ Erreur ajout colonne circuits." + std::string(column.name) + ": " + e.what());
    }
  }
  auto pending = data::ensure_cloud_pending_column(db, "circuits");
  if (!pending) return fail(pending.error());
  return {};
}

// Old items are removed first, so absent blocks leave the circuit with none. For blocks of
// sequence A with repeat 3, a block of another type, then sequence B without repeat, the rows are
// (A, 1, 3) and (B, 2, 1). The delete has already run when a later step fails, hence the need for
// the caller's transaction.
Result<void> rebuild_circuit_items(sql::Database& db, std::string_view circuit_id,
                                   const std::optional<std::string>& blocks) {
  auto cleared = attempt("❌ Erreur suppression items: ", [&] {
    db.prepare("DELETE FROM circuit_items WHERE circuit_id = ?1").bind(1, circuit_id).run();
  });
  if (!cleared) return cleared;
  if (!blocks) return {};
  json::Value doc;
  try {
    doc = json::parse(*blocks);
  } catch (const json::ParseError& e) {
    return fail(std::string("❌ Blocs de circuit illisibles: ") + e.what());
  }
  // Valid JSON other than an array means no items, whereas text that does not parse is an error
  // and stops the save.
  if (!doc.is_array()) return {};
  return attempt("❌ Erreur insertion item: ", [&] {
    auto insert =
        db.prepare("INSERT INTO circuit_items (circuit_id, sequence_id, item_order, repeat_count) VALUES (?1, ?2, ?3, ?4)");
    std::int64_t order = 0;
    for (const auto& block : doc) {
      // A block without a text "type" compares as different from "sequence" and is skipped too.
      if (!block.is_object() || text_member(block, "type") != "sequence") continue;
      // Counted after the filter, so item_order starts at 1 and has no gaps; it is not the block's
      // index in the array.
      ++order;
      const std::string source = text_member(block, "source").value_or("");
      // A repeat of 2.0 or "3" is not an integer here and becomes 1.
      const std::int64_t repeat = int64_member(member(block, "repeat")).value_or(1);
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      insert.reset();
      insert.bind_all(circuit_id, source, order, repeat).run();
    }
  });
}

// The result of the column check is dropped on purpose of going on: if a column is still missing,
// preparing the SELECT fails and that error is what the caller gets.
Result<json::Value> get_circuit(sql::Database& db, const Account& account, std::string_view id) {
  (void)ensure_circuit_columns(db);
  // The id is ?1 and the account ?2, the number handed to visibility_clause. Should several
  // visible rows match, lookup_order decides which one LIMIT 1 keeps.
  const std::string query =
      "SELECT circuit_id, name, description, bank_strategy, bank_coords, is_default, created_at, updated_at, "
      "transport_exclusions, extra_blocks, blocks, user_id, loop_closed FROM circuits WHERE circuit_id = ?1 AND " +
      visibility_clause("is_default", 2, "user_id") + " " + lookup_order("is_default", "user_id", "rowid") + " LIMIT 1";
  // The row and its items come from one committed state: a save rewrites both together.
  ReadTransaction read(db);
  if (auto begun = read.begin(); !begun) return fail(begun.error());
  json::Value out;
  bool unreadable = false;
  try {
    auto st = db.prepare(query);
    st.bind(1, id).bind(2, account);
    if (!st.step()) return fail(circuit_not_found(id, kNoRows));
    // A value that does not read is shown as null under the row's mark, never as "not found".
    RowFields field;
    const auto text = [&](int i) -> json::Value {
      auto v = field([&] { return st.get_text(i); });
      return v ? json::Value(*v) : json::Value(nullptr);
    };
    // Two levels of optional are folded here: the outer one is empty when the read failed, the
    // inner one when the column is NULL. Both show as null.
    const auto optional_text = [&](int i) -> json::Value {
      auto v = field([&] { return st.get_optional_text(i); }).value_or(std::nullopt);
      return v ? json::Value(*v) : json::Value(nullptr);
    };
    out = json::Value::object();
    out["id"] = text(0);
    out["name"] = text(1);
    out["description"] = optional_text(2);
    out["bank_strategy"] = text(3);
    out["bank_coords"] = optional_text(4);
    out["is_default"] = field([&] { return st.get_int64(5); }).value_or(0) != 0;
    // Rows written by older versions may hold no time stamps; the list shows them as null too.
    out["created_at"] = optional_text(6);
    out["updated_at"] = optional_text(7);
    out["transport_exclusions"] = optional_text(8);
    out["extra_blocks"] = optional_text(9);
    out["blocks"] = optional_text(10);
    out["user_id"] = optional_text(11);
    // NULL and unreadable values both end as 0, hence false.
    out["loopClosed"] = field([&] { return st.get_optional_int64(12); }).value_or(std::nullopt).value_or(0) != 0;
    // Copied out because the field reader ends with this block, while the mark is set only after
    // the items are in.
    unreadable = field.unreadable();
  } catch (const sql::Error& e) {
    return fail(circuit_not_found(id, e.what()));
  } catch (const sql::ColumnError& e) {
    return fail(circuit_not_found(id, e.what()));
  }

  // No account filter is needed on the items: the circuit row has already passed the visibility
  // clause. Sorting by item_order restores the order of the sequence blocks.
  auto items = read_rows(
      db, "SELECT sequence_id, item_order, repeat_count FROM circuit_items WHERE circuit_id = ?1 ORDER BY item_order",
      "❌ Erreur lecture items circuit: ", "❌ Erreur lecture items: ", [&](sql::Statement& st) { st.bind(1, id); },
      [](const sql::Statement& st) {
        json::Value item = json::Value::object();
        item["sequence_id"] = st.get_text(0);
        item["item_order"] = st.get_int64(1);
        item["repeat_count"] = st.get_int64(2);
        return item;
      });
  if (!items) return fail(items.error());
  out["items"] = json::Value(std::move(*items));
  mark_unreadable(out, unreadable);
  return out;
}

Result<void> save_circuit(sql::Database& db, const Account& account, const json::Value& circuit,
                          const time::Clock& clock) {
  auto record = read_circuit_record(circuit);
  if (!record) return fail(record.error());
  const CircuitRecord& r = *record;
  if (r.sent_as_default)
    log::warn(kDataLogTarget, "⚠️ Circuit reçu avec is_default=true (circuit_id={}), forcé à 0", r.id);
  const std::string now = utc_now_text(clock);
  if (auto columns = ensure_circuit_columns(db); !columns) return columns;
  return in_write_transaction(db, kCommitSave, [&]() -> Result<void> {
    // A false answer means no such row yet and is let through, since the upsert then creates it;
    // only a failure stops the save.
    if (auto owner = check_circuit_owner(db, r.id, account); !owner) return fail(owner.error());
    auto upsert = attempt("❌ Erreur sauvegarde circuit: ", [&] {
      // Parameter ?7 fills both time stamps on insert, but the update list leaves out created_at:
      // saved at 10:00 and again at 11:00, a circuit keeps created_at 10:00 and gets updated_at
      // 11:00. The update also sets user_id, so an ownerless circuit becomes the saving account's.
      db.prepare(
            "INSERT INTO circuits (circuit_id, name, description, bank_strategy, bank_coords, is_default, created_at, "
            "updated_at, transport_exclusions, extra_blocks, blocks, user_id, loop_closed) VALUES (?1, ?2, ?3, ?4, ?5, "
            "?6, ?7, ?7, ?8, ?9, ?10, ?11, ?12) ON CONFLICT(circuit_id) DO UPDATE SET name = excluded.name, "
            "description = excluded.description, bank_strategy = excluded.bank_strategy, bank_coords = "
            "excluded.bank_coords, is_default = excluded.is_default, updated_at = excluded.updated_at, "
            "transport_exclusions = excluded.transport_exclusions, extra_blocks = excluded.extra_blocks, blocks = "
            "excluded.blocks, user_id = excluded.user_id, loop_closed = excluded.loop_closed")
          .bind_all(r.id, r.name, r.description, r.bank_strategy, r.bank_coords, std::int64_t{0}, now,
                    r.transport_exclusions, r.extra_blocks, r.blocks, account, std::int64_t{r.loop_closed ? 1 : 0})
          .run();
    });
    if (!upsert) return upsert;
    // Uses the very text just stored in the row, which keeps the items in step with it.
    return rebuild_circuit_items(db, r.id, r.blocks);
  });
}

Result<void> delete_schedules_of(sql::Database& db, std::string_view circuit_id, ScheduleKinds kinds) {
  auto schedules = table_present(db, "circuit_schedules", "❌ Erreur suppression planification: ");
  if (!schedules) return fail(schedules.error());
  if (!*schedules) return {};
  // A circuit and a sequence (or a dungeon) may share an id: only schedules of the asked kind
  // go. A layout without entity_type holds circuit schedules only.
  auto typed = data::probe_has_column(db, "circuit_schedules", "entity_type");
  if (!typed) return fail("❌ Erreur suppression planification: " + typed.error());
  if (!*typed && kinds == ScheduleKinds::SequenceOnly) return {};
  // The filter stays empty on a layout without entity_type, where naming that column would make
  // both deletes fail. It is built from fixed text; the id is bound.
  std::string kind_filter;
  if (*typed)
    kind_filter = kinds == ScheduleKinds::SequenceOnly ? " AND entity_type = 'sequence'" : " AND entity_type = 'circuit'";
  auto slots = table_present(db, "circuit_schedule_slots", "❌ Erreur suppression créneaux: ");
  if (!slots) return fail(slots.error());
  if (*slots) {
    auto r = attempt("❌ Erreur suppression créneaux: ", [&] {
      // Slots must go before the schedules: they are found through the schedule rows, and once
      // those are gone the subquery matches nothing and the slots stay behind.
      db.prepare("DELETE FROM circuit_schedule_slots WHERE schedule_id IN (SELECT id FROM circuit_schedules WHERE "
                 "circuit_id = ?1" + kind_filter + ")")
          .bind(1, circuit_id)
          .run();
    });
    if (!r) return r;
  }
  return attempt("❌ Erreur suppression planification: ", [&] {
    db.prepare("DELETE FROM circuit_schedules WHERE circuit_id = ?1" + kind_filter).bind(1, circuit_id).run();
  });
}

// Unlike a save, a missing row is an error here. The schedules are limited to the circuit kind, so
// those of a sequence with the same id remain.
Result<void> delete_circuit(sql::Database& db, const Account& account, std::string_view id) {
  return in_write_transaction(db, kCommitDelete, [&]() -> Result<void> {
    auto exists = check_circuit_owner(db, id, account);
    if (!exists) return fail(exists.error());
    if (!*exists) return fail("❌ Circuit '" + std::string(id) + "' non trouvé");
    if (auto r = delete_schedules_of(db, id, ScheduleKinds::CircuitOnly); !r) return r;
    auto items = attempt("❌ Erreur suppression items: ", [&] {
      db.prepare("DELETE FROM circuit_items WHERE circuit_id = ?1").bind(1, id).run();
    });
    if (!items) return items;
    return attempt("❌ Erreur suppression circuit: ", [&] {
      db.prepare("DELETE FROM circuits WHERE circuit_id = ?1").bind(1, id).run();
    });
  });
}

}  // namespace pm::route_store
