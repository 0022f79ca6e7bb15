/*
 * The answer is assembled from separate queries on two databases: topology for items, monsters and
 * texts, sessions for past loot. Drops and collected loot must be gathered before the pouch step,
 * which searches both for pouches. Apart from items, without which the whole answer is empty, a
 * missing table just empties or simplifies the part that needs it. A failed probe or query ends
 * the call with its error, so no partial answer is returned. Long id lists are queried in batches
 * and merged in sets and maps.
 */
#include "world/sale_candidates.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "data/probes.hpp"
#include "data/sessions_db.hpp"

namespace pm::world {

namespace {

using Ids = std::vector<std::int64_t>;

// The reason is left empty so that the message ends in ": " and the real cause can be appended, as
// run_bound does with the exception text.
Subject sale_subject(std::string_view what) {
  return Subject{sale_candidates_error("requête " + std::string(what), ""),
                 sale_candidates_error("lecture " + std::string(what), ""),
                 sale_candidates_error("lecture " + std::string(what), "")};
}

// Prepares `sql`, binds `first` then `second` from ?1 and hands every row to `take`.
template <class F>
Result<void> run_bound(sql::Database& db, const std::string& sql, const Subject& subject, const Ids& first,
                       const Ids& second, F&& take) {
  auto st = prepare(db, sql, subject);
  if (!st) return fail(st.error());
  try {
    // One counter runs through both lists, so the placeholders of second must start at
    // first.size() + 1. With 3 ids and 2 types, the ids take ?1 to ?3 and the types ?4 and ?5.
    int i = 0;
    for (auto v : first) st->bind(++i, v);
    for (auto v : second) st->bind(++i, v);
  } catch (const std::exception& e) {
    return fail(subject.start + e.what());
  }
  return each_row(*st, subject, BadRow::Fail, std::forward<F>(take));
}

// Has the same five keys, with the same array or object kinds, as the full answer built at the end
// of get_sale_candidates. Keep the two in step.
json::Value empty_result() {
  json::Value r = json::Value::object();
  r["dropItemIds"] = json::Value::array();
  r["soulMonsters"] = json::Value::object();
  r["pouchContentIds"] = json::Value::array();
  r["bags"] = json::Value::array();
  r["collected"] = json::Value::object();
  return r;
}

}  // namespace

std::string numbered_placeholders(std::size_t n, std::size_t first) {
  std::string out;
  // For n = 3 and first = 4 this gives "?4,?5,?6". Explicit numbers let two lists in one statement
  // be bound from one running counter.
  for (std::size_t i = 0; i < n; ++i) out += (i ? ",?" : "?") + std::to_string(first + i);
  return out;
}

std::string account_filter_sql(SqlColumn column, int p) {
  const std::string c(column.text()), n = std::to_string(p);
  // Without the IS NOT NULL test, a NULL account would still match the unclaimed rows through the
  // last condition. The outer parentheses keep the OR from spreading into the conditions the
  // caller adds with AND. The number appears twice but needs one binding.
  return "(?" + n + " IS NOT NULL AND (" + c + " = ?" + n + " OR " + c + " IS NULL))";
}

std::string sale_candidates_error(std::string_view what, std::string_view reason) {
  return "❌ Erreur " + std::string(what) + ": " + std::string(reason);
}

Result<std::optional<sql::Database>> open_loot_sessions(const std::filesystem::path& path) {
  auto db = data::open_sessions_db_readonly(path);
  if (db) return std::optional<sql::Database>(std::move(*db));
  // Depends on the exact error text of the opener. If that text changes, a missing file is
  // reported as a failure instead of as no database.
  if (db.error() == "sessions.db not found") return std::optional<sql::Database>{};
  return fail(db.error());
}

Result<json::Value> get_sale_candidates(sql::Database& topology, sql::Database* sessions, const SaleQuery& q) {
  auto has = [&](sql::Database& db, std::string_view table) { return data::probe_table_exists(db, table); };
  auto items = has(topology, "items");
  if (!items) return fail(items.error());
  if (!*items) return empty_result();

  // Bags are listed by their own query, so their type is taken out for the drops. If it was the
  // sole type requested, types is empty and both drops and collected loot are skipped, but the bag
  // list is still built.
  Ids types;
  for (auto t : q.item_types)
    if (t != kBagItemType) types.push_back(t);
  auto heals = has(topology, "consumable_heals");
  if (!heals) return fail(heals.error());
  // Spliced into the drop and collected-loot queries, which must therefore call the items table i.
  // It stays empty without the table, because naming a missing table would make the statement fail
  // to prepare.
  const std::string heal_exclusion =
      *heals ? "AND i.item_id NOT IN (SELECT item_id FROM consumable_heals WHERE criterion = '')" : "";

  // DISTINCT works within one batch; the set also merges an item dropped by monsters of different
  // batches, and keeps the ids ascending.
  std::set<std::int64_t> drops;
  if (!q.monster_ids.empty() && !types.empty()) {
    auto table = has(topology, "combat_monster_drops");
    if (!table) return fail(table.error());
    if (*table) {
      const Subject subject = sale_subject("butin des monstres");
      for (const auto& batch : id_batches(q.monster_ids, kSaleBatch)) {
        // Rebuilt per batch, since the type placeholders start after the monster ids: 500 monsters
        // put 3 types at ?501 to ?503, and a batch of 20 puts them at ?21 to ?23.
        const std::string sql =
            "SELECT DISTINCT d.item_id FROM combat_monster_drops d JOIN items i ON i.item_id = d.item_id WHERE "
            "d.criteria = '' AND d.drop_id > 0 AND d.monster_id IN (" +
            numbered_placeholders(batch.size(), 1) + ") AND i.type_id IN (" +
            numbered_placeholders(types.size(), batch.size() + 1) + ") " + heal_exclusion;
        auto done = run_bound(topology, sql, subject, batch, types,
                              [&](sql::Statement& st) { drops.insert(st.get_int64(0)); });
        if (!done) return fail(done.error());
      }
    }
  }

  auto texts = has(topology, "game_texts");
  if (!texts) return fail(texts.error());
  std::map<std::int64_t, std::int64_t> souls;
  if (!q.monster_ids.empty() && *texts) {
    auto monsters = has(topology, "combat_monsters");
    if (!monsters) return fail(monsters.error());
    if (*monsters) {
      const Subject subject = sale_subject("âmes");
      for (const auto& batch : id_batches(q.monster_ids, kSaleBatch)) {
        // A soul item is tied to its monster by name alone: the French item name must equal the
        // prefix followed by the French monster name. The prefix is written into the SQL between
        // single quotes, so it must not contain one.
        const std::string sql =
            "SELECT i.item_id, m.monster_id FROM items i JOIN game_texts gt ON gt.text_id = i.name_id JOIN "
            "combat_monsters m ON m.is_archmonster = 1 AND m.monster_id IN (" +
            numbered_placeholders(batch.size(), 1) + ") JOIN game_texts t ON t.text_id = m.name_id AND '" +
            std::string(kSoulNamePrefix) + "' || t.fr = gt.fr WHERE i.type_id = " + decimal(kSoulItemType);
        auto done = run_bound(topology, sql, subject, batch, {},
                              [&](sql::Statement& st) { souls[st.get_int64(0)] = st.get_int64(1); });
        if (!done) return fail(done.error());
      }
    }
  }

  json::Value bags = json::Value::array();
  {
    // Both forms return the id and a name in the same columns, so one row reader serves both. The
    // name is empty when there is no texts table, no matching text or a NULL one. Neither the
    // monsters nor the requested types limit this list.
    const std::string sql = *texts ? "SELECT i.item_id, COALESCE(gt.fr, '') FROM items i LEFT JOIN game_texts gt ON "
                                     "gt.text_id = i.name_id WHERE i.type_id = ?1 ORDER BY i.item_id"
                                   : "SELECT i.item_id, '' FROM items i WHERE i.type_id = ?1 ORDER BY i.item_id";
    auto done = run_bound(topology, sql, sale_subject("sacs"), {kBagItemType}, {}, [&](sql::Statement& st) {
      json::Value bag = json::Value::object();
      bag["itemId"] = st.get_int64(0);
      bag["frName"] = st.get_text(1);
      bags.push_back(std::move(bag));
    });
    if (!done) return fail(done.error());
  }

  json::Value collected = json::Value::object();
  Ids collected_ids;
  if (sessions && q.route_source && !types.empty()) {
    bool present = true;
    // The loot query joins all three tables, so one missing table leaves the collected loot empty
    // instead of failing the call.
    for (const char* table : {"session_combat_loot", "session_combats", "sessions"}) {
      auto r = has(*sessions, table);
      if (!r) return fail(r.error());
      if (!*r) {
        present = false;
        break;
      }
    }
    if (present) {
      // The loot is in one database and the item types in the other, so no single query joins them
      // here. The sums are read in full first, then their ids are checked against topology.
      std::vector<std::pair<std::int64_t, std::int64_t>> rows;
      const Subject subject = sale_subject("butin ramassé");
      auto st = prepare(*sessions,
                        "SELECT l.item_id, SUM(l.quantity) FROM session_combat_loot l JOIN session_combats c ON c.id = "
                        "l.combat_id JOIN sessions s ON s.id = c.session_id WHERE s.source_file = ?1 AND " +
                            account_filter_sql("s.user_id", 2) + " GROUP BY l.item_id",
                        subject);
      if (!st) return fail(st.error());
      try {
        st->bind(1, *q.route_source);
        st->bind(2, q.user_id);
      } catch (const std::exception& e) {
        return fail(subject.start + e.what());
      }
      auto done = each_row(*st, subject, BadRow::Fail,
                           [&](sql::Statement& s) { rows.emplace_back(s.get_int64(0), s.get_int64(1)); });
      if (!done) return fail(done.error());
      const Subject check = sale_subject("type d'objet");
      for (std::size_t from = 0; from < rows.size(); from += kSaleBatch) {
        // The last batch may be shorter: 1200 rows are checked as 500, 500 and 200.
        const std::size_t n = std::min(kSaleBatch, rows.size() - from);
        Ids batch;
        for (std::size_t i = from; i < from + n; ++i) batch.push_back(rows[i].first);
        std::set<std::int64_t> accepted;
        const std::string sql = "SELECT i.item_id FROM items i WHERE i.item_id IN (" + numbered_placeholders(n, 1) +
                                ") AND i.type_id IN (" + numbered_placeholders(q.item_types.size(), n + 1) + ") " +
                                heal_exclusion;
        // Uses the full requested types, unlike the drop query, so looted bags are kept when their
        // type was asked for.
        auto ok = run_bound(topology, sql, check, batch, q.item_types,
                            [&](sql::Statement& s) { accepted.insert(s.get_int64(0)); });
        if (!ok) return fail(ok.error());
        // Walks the rows again rather than the accepted ids, because the quantities are held
        // there. The ids are also kept as numbers for the pouch step, since JSON object keys are
        // text.
        for (std::size_t i = from; i < from + n; ++i)
          if (accepted.contains(rows[i].first)) {
            const std::string key = decimal(rows[i].first);
            if (!collected.contains(key)) collected_ids.push_back(rows[i].first);
            collected[key] = rows[i].second;
          }
      }
    }
  }

  std::set<std::int64_t> pouch;
  auto contents = has(topology, "item_contents");
  if (!contents) return fail(contents.error());
  if (*contents) {
    // An id that was both dropped and looted is listed twice here, which the pouch set absorbs.
    Ids sources(drops.begin(), drops.end());
    sources.insert(sources.end(), collected_ids.begin(), collected_ids.end());
    const Subject subject = sale_subject("contenu des sachets");
    for (const auto& batch : id_batches(sources, kSaleBatch)) {
      // Both sources were already limited to the requested types, so pouches count just when type
      // 184 was requested. Contents whose own type was requested are left out, and so are contents
      // without a row in items.
      const std::string sql =
          "SELECT DISTINCT c.content_item_id FROM item_contents c JOIN items i ON i.item_id = c.item_id AND i.type_id = " +
          decimal(kPouchItemType) + " JOIN items content ON content.item_id = c.content_item_id WHERE c.item_id IN (" +
          numbered_placeholders(batch.size(), 1) + ") AND content.type_id NOT IN (" +
          numbered_placeholders(q.item_types.size(), batch.size() + 1) + ")";
      auto done = run_bound(topology, sql, subject, batch, q.item_types,
                            [&](sql::Statement& st) { pouch.insert(st.get_int64(0)); });
      if (!done) return fail(done.error());
    }
  }

  json::Value out = json::Value::object();
  // Copying from a set gives distinct ids in ascending order, so the answer does not depend on
  // batch or row order.
  out["dropItemIds"] = json::Value(Ids(drops.begin(), drops.end()));
  out["soulMonsters"] = json::Value::object();
  for (const auto& [item, monster] : souls) out["soulMonsters"][decimal(item)] = monster;
  out["pouchContentIds"] = json::Value(Ids(pouch.begin(), pouch.end()));
  out["bags"] = std::move(bags);
  out["collected"] = std::move(collected);
  return out;
}

}  // namespace pm::world
