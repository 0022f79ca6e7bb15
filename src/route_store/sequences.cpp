/*
 * Reads single sequences and deletes them while keeping the circuits that contain them consistent.
 * A circuit records its members twice, as JSON in `blocks` and as circuit_items rows, and a
 * removal has to bring both into line. find_circuits_using_sequence works out the effect on each
 * circuit without writing; the deletion preview returns that result and
 * remove_sequence_from_circuits applies it, so the two agree. delete_sequence and
 * prune_deleted_sequences_from_circuits run the removal inside a write transaction. Circuits and
 * items refer to a sequence by its text id, steps by its numeric row id, and the two must not be
 * mixed up.
 */
#include "route_store/sequences.hpp"

#include <algorithm>
#include <limits>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "data/probes.hpp"
#include "route_store/circuits.hpp"
#include "route_store/harvest_categories.hpp"
#include "route_store/summaries.hpp"

namespace pm::route_store {

namespace {

// The account's own circuits (and unclaimed ones), never reference circuits.
constexpr std::string_view kAccountCircuits = "(user_id = ?2 OR user_id IS NULL) AND is_default = 0";

bool is_block_of(const json::Value& block, std::string_view sequence_id) {
  if (!block.is_object()) return false;
  const auto type = block.find("type");
  const auto source = block.find("source");
  // is_string() comes before get, so a number or null under "source" is simply no match.
  return type != block.end() && *type == "sequence" && source != block.end() && source->is_string() &&
         source->get<std::string>() == sequence_id;
}

// Looks at the type alone, whatever the source, to count the members a circuit has left. Blocks of
// other types are kept but don't count.
bool is_sequence_block(const json::Value& block) {
  if (!block.is_object()) return false;
  const auto type = block.find("type");
  return type != block.end() && *type == "sequence";
}

json::Value optional_json(const std::optional<std::int32_t>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

}  // namespace

// Turns the text id into the numeric row id for changes, so reference sequences are excluded.
// `user_id IS NULL` sorts as 0 or 1, which puts the account's own row ahead of an unclaimed one
// with the same id; the lowest id settles ties. A database error is swallowed and ends in the same
// message as a missing row.
Result<std::int64_t> owned_sequence_row_id(sql::Database& db, std::string_view sequence_id, const Account& account) {
  try {
    auto st = db.prepare(
        "SELECT id FROM sequences WHERE sequence_id = ?1 AND is_default = 0 AND (user_id = ?2 OR user_id IS NULL) "
        "ORDER BY user_id IS NULL, id LIMIT 1");
    st.bind(1, sequence_id).bind(2, account);
    if (st.step()) return st.get_int64(0);
  } catch (const std::exception&) {
  }
  return fail("❌ Séquence non trouvée");
}

Result<bool> circuit_has_sequence_item(sql::Database& db, std::string_view circuit_id, std::string_view sequence_id) {
  return attempt("❌ Erreur lecture items: ", [&] {
    auto st = db.prepare("SELECT COUNT(*) FROM circuit_items WHERE circuit_id = ?1 AND sequence_id = ?2");
    st.bind_all(circuit_id, sequence_id);
    // COUNT(*) without GROUP BY yields exactly one row, so the result of step() needs no check.
    st.step();
    return st.get_int64(0) > 0;
  });
}

// Works out, for each circuit open to this account, whether it uses the sequence and what would be
// left without it. Nothing is written. Usable blocks decide the outcome, with circuit_items as the
// fallback.
Result<std::vector<CircuitImpact>> find_circuits_using_sequence(sql::Database& db, std::string_view sequence_id,
                                                                const Account& account) {
  struct Row {
    std::string id, name;
    std::optional<std::string> blocks;
  };
  // All rows are collected before any is examined, so the items queries in the loop don't run
  // while this statement is still being stepped.
  auto rows = attempt("❌ Erreur lecture circuits: ", [&] {
    auto st = db.prepare("SELECT circuit_id, name, blocks FROM circuits WHERE (user_id = ?1 OR user_id IS NULL) AND "
                         "is_default = 0 ORDER BY rowid");
    st.bind(1, account);
    std::vector<Row> out;
    while (st.step()) out.push_back({st.get_text(0), st.get_text(1), st.get_optional_text(2)});
    return out;
  });
  if (!rows) return fail(rows.error());

  std::vector<CircuitImpact> impacts;
  for (const auto& row : *rows) {
    std::optional<json::Value> blocks;
    // Text that doesn't parse leaves `blocks` empty, and the circuit is then judged by its items,
    // just like one with no blocks at all.
    if (row.blocks) blocks = json::try_parse(*row.blocks);
    CircuitImpact impact{row.id, row.name, std::nullopt, 0, false};
    bool affected = false;
    if (blocks && blocks->is_array() && !blocks->empty()) {
      json::Value kept = json::Value::array();
      bool left_out = false;
      for (const auto& block : *blocks) {
        if (is_block_of(block, sequence_id)) {
          left_out = true;
          continue;
        }
        // Counts blocks and not distinct sequences. Removing A from [A, B, B, A] keeps [B, B] and
        // leaves a count of 2.
        if (is_sequence_block(block)) ++impact.remaining_sequences;
        kept.push_back(block);
      }
      // Set even when no block was left out. If only an items row names the sequence, the removal
      // still writes these blocks back and rebuilds the items from them.
      impact.new_blocks = json::to_compact(kept);
      affected = left_out;
      if (!affected) {
        // The blocks don't mention the sequence, but a leftover items row may, and that also makes
        // the circuit affected.
        auto has_item = circuit_has_sequence_item(db, row.id, sequence_id);
        if (!has_item) return fail(has_item.error());
        affected = *has_item;
      }
    } else {
      // Without a non-empty block array the items are the only record of membership. new_blocks
      // stays unset here, which later tells the removal to leave the blocks column alone.
      auto has_item = circuit_has_sequence_item(db, row.id, sequence_id);
      if (!has_item) return fail(has_item.error());
      affected = *has_item;
      if (affected) {
        auto others = attempt("❌ Erreur lecture items: ", [&] {
          auto st = db.prepare("SELECT COUNT(*) FROM circuit_items WHERE circuit_id = ?1 AND sequence_id != ?2");
          st.bind_all(row.id, sequence_id);
          st.step();
          return st.get_int64(0);
        });
        if (!others) return fail(others.error());
        impact.remaining_sequences = static_cast<std::uint64_t>(*others);
      }
    }
    if (!affected) continue;
    // Only sequences keep a circuit alive: with none left it is deleted even if blocks of other
    // types remain.
    impact.will_be_deleted = impact.remaining_sequences == 0;
    impacts.push_back(std::move(impact));
  }
  return impacts;
}

// Applies the computed impacts circuit by circuit and returns them. It opens no transaction of its
// own and stops at the first error, with earlier changes already made, so it should run inside the
// caller's write transaction.
Result<std::vector<CircuitImpact>> remove_sequence_from_circuits(sql::Database& db, std::string_view sequence_id,
                                                                 const Account& account, std::string_view stamp) {
  auto impacts = find_circuits_using_sequence(db, sequence_id, account);
  if (!impacts) return impacts;
  for (const auto& impact : *impacts) {
    const std::string& id = impact.circuit_id;
    if (impact.will_be_deleted) {
      // Schedules and items go before the circuit row. The sweep at the end finds items through
      // the circuits table, so it could no longer reach those of a circuit deleted here.
      if (auto r = delete_schedules_of(db, id, ScheduleKinds::CircuitOnly); !r) return fail(r.error());
      auto items = attempt("❌ Erreur suppression items: ", [&] {
        db.prepare("DELETE FROM circuit_items WHERE circuit_id = ?1").bind(1, id).run();
      });
      if (!items) return fail(items.error());
      auto circuit = attempt("❌ Erreur suppression circuit: ", [&] {
        db.prepare("DELETE FROM circuits WHERE circuit_id = ?1").bind(1, id).run();
      });
      if (!circuit) return fail(circuit.error());
      continue;
    }
    auto updated = attempt("❌ Erreur mise à jour circuit: ", [&] {
      // No new blocks means the circuit lives by its items alone: only the timestamp changes now,
      // and the sweep below removes the item itself.
      if (!impact.new_blocks) {
        db.prepare("UPDATE circuits SET updated_at = ?1 WHERE circuit_id = ?2").bind_all(stamp, id).run();
      } else {
        db.prepare("UPDATE circuits SET blocks = ?1, updated_at = ?2 WHERE circuit_id = ?3")
            .bind_all(*impact.new_blocks, stamp, id)
            .run();
      }
    });
    if (!updated) return fail(updated.error());
    // The items are derived from the blocks just stored, so both records name the same members
    // again.
    if (impact.new_blocks)
      if (auto r = rebuild_circuit_items(db, id, impact.new_blocks); !r) return fail(r.error());
    // A loop needs two members at least: with one left the circuit is an open route.
    if (impact.remaining_sequences < 2) {
      // The column is probed first because a database may lack it, and an UPDATE naming a missing
      // column would fail the whole removal.
      auto looped = data::probe_has_column(db, "circuits", "loop_closed");
      if (!looped) return fail("❌ Erreur mise à jour circuit: " + looped.error());
      if (*looped) {
        auto opened = attempt("❌ Erreur mise à jour circuit: ", [&] {
          db.prepare("UPDATE circuits SET loop_closed = 0 WHERE circuit_id = ?1").bind(1, id).run();
        });
        if (!opened) return fail(opened.error());
      }
    }
  }
  // Final sweep over the account's surviving circuits. kAccountCircuits has the account fixed as
  // ?2, so the sequence id must stay ?1 in this statement.
  auto cleaned = attempt("❌ Erreur nettoyage items: ", [&] {
    db.prepare("DELETE FROM circuit_items WHERE sequence_id = ?1 AND circuit_id IN (SELECT circuit_id FROM circuits "
               "WHERE " + std::string(kAccountCircuits) + ")")
        .bind_all(sequence_id, account)
        .run();
  });
  if (!cleaned) return fail(cleaned.error());
  return impacts;
}

std::vector<std::string> deleted_circuit_ids(const std::vector<CircuitImpact>& impacts) {
  std::vector<std::string> out;
  for (const auto& impact : impacts)
    if (impact.will_be_deleted) out.push_back(impact.circuit_id);
  return out;
}

Result<json::Value> get_sequence(sql::Database& db, const Account& account, std::string_view sequence_id) {
  // Failures in finding or reading the sequence row share this form and differ only in the reason.
  const auto not_found = [&](std::string_view reason) {
    return fail(sequence_not_found(sequence_id, reason));
  };
  // The row and its steps come from one committed state: a save rewrites both together.
  ReadTransaction read(db);
  if (auto begun = read.begin(); !begun) return fail(begun.error());
  json::Value out = json::Value::object();
  std::int64_t row_id = 0;
  bool unreadable = false;
  try {
    auto st = db.prepare("SELECT id, name, description, is_default FROM sequences WHERE " + visible_sequence_by_id());
    st.bind(1, sequence_id).bind(2, account);
    if (!st.step()) return not_found(kNoRows);
    // Read directly and not through `field`: without the row id the steps can't be looked up, so
    // failing here must fail the call.
    row_id = st.get_int64(0);
    // Reads made through `field` give an optional, so one bad column falls back to null or false
    // while the rest of the row is still returned. The object remembers that this happened.
    RowFields field;
    out["type"] = "sequence";
    out["id"] = std::string(sequence_id);
    auto name = field([&] { return st.get_text(1); });
    out["name"] = name ? json::Value(*name) : json::Value(nullptr);
    // Two optionals are nested here: the outer one tells whether the read worked, the inner one
    // whether the column was NULL. value_or folds both cases into an empty description.
    auto description = field([&] { return st.get_optional_text(2); }).value_or(std::nullopt);
    // A description that is a harvest category is answered as null, so the client doesn't get it
    // as free text.
    out["description"] =
        description && !is_harvest_category(*description) ? json::Value(*description) : json::Value(nullptr);
    out["is_default"] = field([&] { return st.get_int64(3); }).value_or(0) != 0;
    unreadable = field.unreadable();
  } catch (const sql::Error& e) {
    return not_found(e.what());
  } catch (const sql::ColumnError& e) {
    return not_found(e.what());
  }

  // The LEFT JOIN keeps steps whose map is not in game_maps; their coords become [null, null].
  // rowid gives steps with an equal step_order a fixed order.
  auto steps = read_rows(
      db,
      "SELECT ss.map_id, ss.step_order, ss.direction, g.pos_x, g.pos_y FROM sequence_steps ss LEFT JOIN game_maps g "
      "ON g.map_id = ss.map_id WHERE ss.sequence_id = ?1 ORDER BY ss.step_order, ss.rowid",
      "❌ Erreur requête steps: ", "❌ Erreur lecture steps: ", [&](sql::Statement& st) { st.bind(1, row_id); },
      [](const sql::Statement& st) {
        json::Value step = json::Value::object();
        step["map_id"] = st.get_int64(0);
        step["step_order"] = st.get_int64(1);
        auto direction = st.get_optional_text(2);
        step["direction"] = direction ? json::Value(*direction) : json::Value(nullptr);
        step["coords"] = json::Value::array({optional_json(optional_int32_column(st, 3)), optional_json(optional_int32_column(st, 4))});
        return step;
      });
  if (!steps) return fail(steps.error());
  out["items"] = json::Value(std::move(*steps));
  mark_unreadable(out, unreadable);
  return out;
}

// Deletes an owned sequence and everything that hangs on it in one write transaction. Ownership is
// checked first, so a reference or unknown sequence fails before any change.
Result<std::vector<CircuitImpact>> delete_sequence(sql::Database& db, const Account& account,
                                                   std::string_view sequence_id, const time::Clock& clock) {
  return in_write_transaction(db, kCommitDelete, [&]() -> Result<std::vector<CircuitImpact>> {
    auto row_id = owned_sequence_row_id(db, sequence_id, account);
    if (!row_id) return fail(row_id.error());
    // Taken once, so all circuits changed by this deletion carry the same updated_at.
    const std::string stamp = utc_now_text(clock);
    auto impacts = remove_sequence_from_circuits(db, sequence_id, account, stamp);
    if (!impacts) return impacts;
    if (auto r = delete_schedules_of(db, sequence_id, ScheduleKinds::SequenceOnly); !r) return fail(r.error());
    auto steps = attempt("❌ Erreur suppression steps: ", [&] {
      // Steps are keyed by the row id, unlike the circuits and schedules above, which take the
      // text id.
      db.prepare("DELETE FROM sequence_steps WHERE sequence_id = ?1").bind(1, *row_id).run();
    });
    if (!steps) return fail(steps.error());
    auto row = attempt("❌ Erreur suppression séquence: ", [&] {
      db.prepare("DELETE FROM sequences WHERE id = ?1").bind(1, *row_id).run();
    });
    if (!row) return fail(row.error());
    return impacts;
  });
}

// Preview of delete_sequence: the same ownership check and the same search, but under a read
// transaction. A reference sequence the account can see is still answered as not found.
Result<json::Value> get_sequence_deletion_impact(sql::Database& db, const Account& account,
                                                 std::string_view sequence_id) {
  ReadTransaction read(db);
  if (auto begun = read.begin(); !begun) return fail(begun.error());
  if (auto row_id = owned_sequence_row_id(db, sequence_id, account); !row_id) return fail(row_id.error());
  auto impacts = find_circuits_using_sequence(db, sequence_id, account);
  if (!impacts) return fail(impacts.error());
  json::Value out = json::Value::array();
  for (const auto& impact : *impacts) {
    json::Value entry = json::Value::object();
    entry["circuitId"] = impact.circuit_id;
    entry["name"] = impact.name;
    entry["remainingSequences"] = impact.remaining_sequences;
    entry["willBeDeleted"] = impact.will_be_deleted;
    out.push_back(std::move(entry));
  }
  return out;
}

// Cleans up circuits after sequences whose rows are already gone, handling the ids one by one in a
// single write transaction. Each pass sees the circuits as the previous one left them.
Result<std::vector<PrunedCircuit>> prune_deleted_sequences_from_circuits(sql::Database& db, const Account& account,
                                                                         const std::vector<std::string>& deleted_ids,
                                                                         const time::Clock& clock) {
  return in_write_transaction(
      db, "❌ Erreur validation du nettoyage des circuits: ", [&]() -> Result<std::vector<PrunedCircuit>> {
        const std::string stamp = utc_now_text(clock);
        std::vector<PrunedCircuit> touched;
        for (const auto& id : deleted_ids) {
          if (id.empty()) continue;
          // Looks for any row with this id, whoever owns it, reference sequences included. If one
          // exists the id is skipped and its circuits and schedules stay as they are.
          auto still_here = attempt("❌ Erreur lecture séquences: ", [&] {
            auto st = db.prepare("SELECT 1 FROM sequences WHERE sequence_id = ?1 LIMIT 1");
            st.bind(1, id);
            return st.step();
          });
          if (!still_here) return fail(still_here.error());
          if (*still_here) continue;
          auto impacts = remove_sequence_from_circuits(db, id, account, stamp);
          if (!impacts) return fail(impacts.error());
          for (const auto& impact : *impacts) {
            // A circuit may lose several sequences but is reported once. With members A and B both
            // gone, the pass for A leaves 1 and records deleted = false; the pass for B leaves 0
            // and turns the same entry to true.
            auto it = std::find_if(touched.begin(), touched.end(),
                                   [&](const PrunedCircuit& p) { return p.circuit_id == impact.circuit_id; });
            if (it != touched.end()) {
              it->deleted = it->deleted || impact.will_be_deleted;
            } else {
              touched.push_back({impact.circuit_id, impact.name, impact.will_be_deleted});
            }
          }
          // Runs even when no circuit used the sequence, since it may have had schedules of its
          // own.
          if (auto r = delete_schedules_of(db, id, ScheduleKinds::SequenceOnly); !r) return fail(r.error());
        }
        return touched;
      });
}

json::Value pruned_circuits_json(const std::vector<PrunedCircuit>& touched) {
  json::Value out = json::Value::array();
  for (const auto& p : touched) {
    json::Value entry = json::Value::object();
    entry["circuitId"] = p.circuit_id;
    entry["name"] = p.name;
    entry["deleted"] = p.deleted;
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace pm::route_store
