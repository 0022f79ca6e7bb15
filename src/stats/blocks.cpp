// The route blocks of chosen runs, with their harvested quantities and clicks per resource type.
#include <map>

#include "stats/queries.hpp"

namespace pm::stats {

namespace {

// Both maps start as empty objects, not JSON null, so a block with clicks but no quantity still
// answers {} for its harvests.
struct BlockMaps {
  json::Value harvests = json::Value::object();
  json::Value clicks = json::Value::object();
};

// Rows of one block whose types lower-case alike are added up, not replaced. A sum past the
// 64-bit range fails the list while stepping, as the harvests of a run do.
void add_to(json::Value& map, const std::string& key, std::int64_t value) {
  // For rows typed "Ash" with 3 and "ash" with 4, the first call inserts "ash" as 3 and the second
  // finds it and stores 7.
  auto it = map.find(key);
  if (it == map.end()) {
    map[key] = value;
    return;
  }
  std::int64_t sum = 0;
  if (__builtin_add_overflow(it->get<std::int64_t>(), value, &sum)) throw sql::Error(SQLITE_ERROR, "integer overflow");
  *it = sum;
}

}  // namespace

// Reads the blocks first, then their harvest rows in a second query, and joins the two in memory
// by block id. The run count is checked before opening, so too long a list fails even when there
// is no database to read.
Result<json::Value> sessions_blocks(const StatsCall& call, const std::vector<std::string>& session_ids) {
  if (auto within = check_run_count(session_ids.size()); !within) return fail(within.error());
  json::Value blocks = json::Value::array();
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened || session_ids.empty()) return blocks;
  sql::Database& db = **opened;

  PM_STATS_PROBE(has_blocks, probe_columns(db, "SELECT 1 FROM session_blocks LIMIT 0"), "session blocks");
  if (!has_blocks) return blocks;
  auto kept = account_session_ids(db, call.user_id, session_ids);
  if (!kept) return fail(kept.error());
  if (kept->empty()) return blocks;
  // The same placeholders and parameters serve both queries, so blocks and harvests cover the same
  // runs.
  const std::string list = placeholders(kept->size());
  const Params params = text_params(*kept);

  // The optional column goes last in the select list, so its absence shifts no other index; index
  // 9 is read only when it is there.
  PM_STATS_PROBE(has_coords, probe_columns(db, "SELECT started_coords FROM session_blocks LIMIT 0"), "session blocks");
  const std::string block_sql =
      std::string("SELECT id, session_id, block_index, block_name, started_at, ended_at, status,\n"
                  "ignored_count, exhausted_count") +
      (has_coords ? ", started_coords" : "") + "\nFROM session_blocks WHERE session_id IN (" + list +
      ") ORDER BY session_id, id";
  // Runs parallel to the blocks array: ids[i] is the database id of blocks[i], which the output
  // itself doesn't carry. Both are appended at the end of the row callback, after all columns are
  // read, and must stay in step.
  std::vector<std::int64_t> ids;
  auto read = read_rows(db, block_sql, params, "session blocks", [&](const Row& r) {
    json::Value o = json::Value::object();
    const std::int64_t id = r.integer(0);
    o["sessionId"] = r.text(1);
    o["blockIndex"] = r.integer(2);
    o["blockName"] = r.text(3);
    o["startedAt"] = r.text(4);
    o["endedAt"] = to_json(r.opt_text(5));
    o["status"] = r.text(6);
    o["ignoredCount"] = r.integer(7);
    o["exhaustedCount"] = r.integer(8);
    o["harvests"] = json::Value::object();
    o["harvestClicks"] = json::Value::object();
    o["startedCoords"] = has_coords ? to_json(r.opt_text(9)) : json::Value(nullptr);
    blocks.push_back(std::move(o));
    ids.push_back(id);
  });
  if (!read) return fail(read.error());

  auto quantity = harvest_quantity_expr(db, "h.quantity", "h.count", "b.session_id");
  if (!quantity) return query_error("block harvests", quantity.error());
  const std::string harvest_sql = "SELECT h.block_id, LOWER(h.resource_type), " + *quantity +
                                  ", h.count\nFROM session_block_harvests h\nJOIN session_blocks b ON b.id = "
                                  "h.block_id\nWHERE b.session_id IN (" + list + ")";
  std::map<std::int64_t, BlockMaps> maps;
  read = read_rows(db, harvest_sql, params, "block harvests", [&](const Row& r) {
    const std::int64_t block = r.integer(0);
    const std::string type = r.text(1);
    const std::int64_t qty = r.integer(2);
    const std::int64_t count = r.integer(3);
    // Taken after the four columns are read, so a row that fails to read creates no entry.
    auto& m = maps[block];
    // A row with quantity 0 and count 2 adds 2 clicks but no harvest key, so a type can appear in
    // the clicks alone.
    if (qty > 0) add_to(m.harvests, type, qty);
    add_to(m.clicks, type, count);
  });
  if (!read) return fail(read.error());

  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto it = maps.find(ids[i]);
    // A block without harvest rows keeps the two empty objects set when it was read.
    if (it == maps.end()) continue;
    blocks[i]["harvests"] = std::move(it->second.harvests);
    blocks[i]["harvestClicks"] = std::move(it->second.clicks);
  }
  return blocks;
}

}  // namespace pm::stats
