/*
 * Generates reproducible SQLite fixture databases from a profile name and a seed, with the run
 * folders and expected answers that belong to them. make_model fills an in-memory Model through
 * Builder, whose single Rng supplies the random choices, so the order of calls is part of the
 * output. write_root then turns that model into a database file, a tree of logs and links, and a
 * manifest whose expected cases are computed from the model and not read back from the database.
 * after_startup derives a second model for the cases expected once an old layout has been
 * upgraded, and cached_root reuses a finished tree when one exists.
 */
#include "generate.hpp"

#include <limits>

#include <fstream>
#include <set>
#include <functional>
#include <stdexcept>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/sqlite/sqlite.hpp"
#include "oracle.hpp"

namespace pm::gen {

namespace stdfs = std::filesystem;

// Compares names exactly, case included, and returns the position that also indexes each row.
// Callers must test for -1 before casting to an unsigned index.
int Table::col(std::string_view column) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == column) return static_cast<int>(i);
  return -1;
}

// A column the layout lacks reads as NULL, so callers need not know which profile they hold. The
// row index is not checked and must be below rows.size().
const Cell& Table::at(std::size_t row, std::string_view column) const {
  // Static because the function returns a reference: the shared null cell outlives the call.
  static const Cell kNull;
  const int i = col(column);
  return i < 0 ? kNull : rows[row][static_cast<std::size_t>(i)];
}

// The pointer aims into the tables vector, so adding a table may invalidate it. Look the table up
// again after a push_back instead of keeping the pointer.
const Table* Model::table(std::string_view name) const {
  for (const auto& t : tables)
    if (t.name == name) return &t;
  return nullptr;
}

// Mutable twin of the lookup above, with the same limit on how long the pointer stays valid. A
// null result is how the Builder learns that a profile has no such table.
Table* Model::table(std::string_view name) {
  for (auto& t : tables)
    if (t.name == name) return &t;
  return nullptr;
}

namespace {

// splitmix64: small, fast, and the same on every machine.
class Rng {
 public:
  // The seed is the whole starting state, so two generators with the same seed give the same
  // sequence.
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  // Advances the state by a fixed step, then mixes a copy of it. Unsigned arithmetic wraps by
  // definition, which keeps the results equal across platforms. Each call consumes one place in
  // the sequence, so an added or removed draw changes every later value for that seed.
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Takes the remainder of one draw and shifts it by lo. For range(1, 100), a draw of 250 gives
  // 250 % 100 = 50 and returns 51. hi must not be below lo: with hi == lo - 1 the divisor would be
  // zero.
  std::int64_t range(std::int64_t lo, std::int64_t hi) {  // inclusive
    return lo + static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  // Uses one draw whatever the answer. chance(0) is never true and chance(100) is always true,
  // since the draw lies between 1 and 100.
  bool chance(int percent) { return range(1, 100) <= percent; }
  // The vector must not be empty, or the range has no valid index. The result refers into the
  // vector, so a temporary vector may be passed only when the value is used within the same
  // expression, as the combat outcome does. Repeating an element raises its odds.
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(range(0, static_cast<std::int64_t>(v.size()) - 1))]; }
  // A duration in eighths of a second (sums are exact in any order).
  double eighths(std::int64_t lo, std::int64_t hi) { return static_cast<double>(range(lo * 8, hi * 8)) / 8.0; }

 private:
  // The only state. Copying the generator would fork the sequence and repeat the same draws in
  // both copies.
  std::uint64_t s_;
};

}  // namespace

namespace {

// window_bits follows zlib's convention: 15 writes a zlib header, a negative value writes raw
// deflate with no header, and adding 16 writes a gzip wrapper. hostile_rows uses all three forms.
std::string zlib(const std::string& bytes, int window_bits = 15) { return deflate_bytes(bytes, window_bits); }

// A JSON text of exactly `size` bytes: an array of one string padded with spaces... no: a string.
std::string json_of_size(std::size_t size) {
  // The two quotes count towards the size, so size must be at least 2; a smaller value would wrap
  // the unsigned subtraction below. A size of 5 gives three letters between quotes.
  std::string s = "\"";
  s += std::string(size - 2, 'a');
  s += "\"";
  return s;
}

// Depth 3 gives "[[[]]]". The text is valid JSON from depth 1 on and takes two bytes per level, so
// it tests nesting limits without being large.
std::string nested(int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); }

// Says which optional tables and columns a profile has. Everything defaults to false, which is the
// oldest layout, so a new flag leaves that profile unchanged until layout_of turns it on.
struct Layout {
  bool sessions_probed = false;   // kamas_spent, kamas_value, five time columns
  bool sessions_latest = false;   // price_observed_at … folder_path
  bool owner = false;             // sessions.user_id, end_cause
  bool harvest_quantity = false;
  bool harvest_kamas = false;
  bool combats = false;
  bool combat_challenge = false;
  bool block_coords = false;
  bool map_pressure = false;
  bool events = false;
  bool gain_samples = false;
  bool sales = false;
  bool sales_expiry = false;
  bool consumables = false;
  bool hunts = false;
  bool hunt_bonus = false;
  bool dungeons = false;
  bool dungeon_known = false;
  bool journal_owner = false;
  bool replay_format_2 = false;
};

// The layouts are cumulative: "oldest" returns before any flag is set, "mid" stops after the first
// group, and any other name gets both groups. An unknown name would therefore pass as the newest
// layout, which is why make_model checks the profile first.
Layout layout_of(std::string_view profile) {
  Layout l;
  if (profile == "oldest") return l;
  l.sessions_probed = l.owner = l.harvest_quantity = l.combats = l.map_pressure = l.events = true;
  l.sales = l.consumables = l.hunts = l.dungeons = l.journal_owner = true;
  if (profile == "mid") return l;
  l.sessions_latest = l.harvest_kamas = l.combat_challenge = l.block_coords = l.gain_samples = true;
  l.sales_expiry = l.hunt_bonus = l.dungeon_known = l.replay_format_2 = true;
  return l;
}

// Builds an empty table. Without create_sql the column strings go into the statement word for
// word, so an entry may carry a declaration such as a primary key. The caller must then put the
// bare name back in columns, as the sessions table does.
Table make_table(std::string name, std::vector<std::string> columns, std::string create_sql = {}) {
  Table t;
  t.name = std::move(name);
  // From here on t.name must be used, since name has been moved from. Columns a and b of table x
  // give "CREATE TABLE x (a, b)".
  if (create_sql.empty()) {
    // No declared types: every value keeps the storage class it was written with.
    create_sql = "CREATE TABLE " + t.name + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) create_sql += (i ? ", " : "") + columns[i];
    create_sql += ")";
  }
  t.create_sql = std::move(create_sql);
  // Moved only now because the loop above still reads the column names to build the statement.
  t.columns = std::move(columns);
  return t;
}

// Takes the first list by value and extends that copy, so the caller's list stays as it was unless
// the result is assigned back. Order matters: columns end up in the order in which they are
// joined.
std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The builder: rows grow run by run.
struct Builder {
  // The model being filled. Tables are created in the database in the order in which they are
  // pushed here.
  Model m;
  Layout l;
  // One generator serves all methods. Calling run or a helper in another order, or adding a draw
  // in the middle, changes all data generated afterwards for the same seed.
  Rng rng;
  // Last id handed out for each kind of row. They are incremented before use, so ids start at 1,
  // and they run on across runs, so a child row can name its parent by the current counter value.
  std::int64_t combat_id = 0, block_id = 0, hunt_id = 0, dungeon_id = 0;
  bool hostile = false;
  // Sizes per run (scale uses larger ones).
  int events_per_run = 4, combats_max = 3;

  // Creates every table of the layout with no rows yet. The hostile and scale profiles use the
  // newest layout and differ only in their rows. No random draw happens here, so the first draw
  // belongs to the first run.
  Builder(std::string_view profile, std::uint64_t seed) : l(layout_of(profile == "hostile" || profile == "scale" ? "latest" : profile)), rng(seed) {
    m.profile = std::string(profile);
    m.seed = seed;
    hostile = profile == "hostile";
    // The first entry carries its declaration so that the generated CREATE TABLE makes id the
    // primary key. Run ids must therefore be unique across all the methods that call run.
    std::vector<std::string> s = {"id TEXT PRIMARY KEY", "type", "name", "source_file", "started_at", "ended_at",
                                  "duration_s", "status", "loop_count", "combat_count", "deposit_count",
                                  "harvest_count", "maps_visited", "error_count"};
    if (l.sessions_probed)
      s = cat(s, {"kamas_spent", "kamas_value", "time_harvest_s", "time_combat_s", "time_travel_s", "time_pause_s",
                  "time_depot_s"});
    if (l.sessions_latest)
      s = cat(s, {"price_observed_at", "session_limit_s", "time_havresac_s", "time_sale_s", "private_message_count",
                  "folder_path"});
    if (l.owner) s = cat(s, {"end_cause", "user_id"});
    Table sessions = make_table("sessions", s);
    // Back to the bare name: lookups by "id" and the column list of the INSERT would otherwise use
    // the whole declaration.
    sessions.columns[0] = "id";
    m.tables.push_back(sessions);

    m.tables.push_back(make_table("session_blocks", {"id", "session_id", "block_index", "block_name", "started_at",
                                                     "ended_at", "status", "ignored_count", "exhausted_count"}));
    // Only the SQL gets the declaration here, so columns needs no repair. The first "(id" is the
    // start of the column list; the later session_id does not match because no bracket stands
    // before it. INTEGER PRIMARY KEY makes id an alias of SQLite's rowid.
    m.table("session_blocks")->create_sql.replace(m.table("session_blocks")->create_sql.find("(id"), 3, "(id INTEGER PRIMARY KEY");
    if (l.block_coords) {
      // The pointer is used up before the next push_back, which could move the tables and leave it
      // dangling.
      auto* t = m.table("session_blocks");
      t->columns.push_back("started_coords");
      // size() - 1 is the position of the closing bracket, so the new column lands just before it.
      // The list of columns and the SQL must change together, since the INSERT names every entry
      // of columns.
      t->create_sql.insert(t->create_sql.size() - 1, ", started_coords");
    }
    m.tables.push_back(make_table("session_block_harvests", l.harvest_quantity
                                                                ? std::vector<std::string>{"block_id", "resource_type", "quantity", "count"}
                                                                : std::vector<std::string>{"block_id", "resource_type", "count"}));
    m.tables.push_back(make_table("session_loops", {"session_id", "loop_number", "started_at", "ended_at", "harvested",
                                                    "exhausted", "ignored"}));
    m.tables.push_back(make_table("session_time_buckets",
                                  {"session_id", "bucket_start_ms", "harvested", "exhausted", "ignored"}));
    if (l.map_pressure)
      m.tables.push_back(make_table("session_map_pressure", {"session_id", "map_id", "coord_x", "coord_y", "harvested",
                                                             "exhausted", "map_key"}));
    if (l.events)
      m.tables.push_back(make_table("session_events", {"session_id", "event_type", "started_at", "duration_s",
                                                       "map_coords", "detail"}));
    if (l.gain_samples)
      m.tables.push_back(make_table("session_gain_samples", {"session_id", "at_ms", "harvest", "loot", "won"}));
    if (l.sales)
      m.tables.push_back(make_table("session_sales",
                                    cat({"session_id", "at", "kind", "house_id", "item_id", "quantity", "price", "fee",
                                         "lot_id", "origin"},
                                        l.sales_expiry ? std::vector<std::string>{"expires_at"} : std::vector<std::string>{})));
    if (l.consumables) m.tables.push_back(make_table("session_consumables", {"session_id", "value"}));
    // The old per-run loot, as an earlier start-up set it aside beside the new combat tables.
    if (l.sessions_latest)
      m.tables.push_back(make_table("session_combat_loot_v10_session", {"session_id", "item_id", "quantity"}));
    if (l.hunts) {
      auto cols = std::vector<std::string>{"id", "session_id", "started_at", "ended_at", "won", "step", "step_count",
                                           "retries", "chest_item_id", "chest_opened", "clues"};
      if (l.hunt_bonus) cols = cat(cols, {"steps", "walked", "bonus_experience", "reward"});
      Table t = make_table("session_hunts", cols);
      // Same substitution as for session_blocks, done on the local table before it is copied into
      // the model.
      t.create_sql.replace(t.create_sql.find("(id"), 3, "(id INTEGER PRIMARY KEY");
      m.tables.push_back(t);
    }
    if (l.dungeons) {
      auto cols = std::vector<std::string>{"id", "session_id", "dungeon_id", "block_index", "started_at", "ended_at",
                                           "outcome", "rooms", "last_fight", "kamas_gained", "kamas_spent", "experience",
                                           "fights", "fights_won"};
      // Appended last, as a column added to an existing table would be.
      if (l.dungeon_known) cols.push_back("experience_known");
      Table t = make_table("session_dungeons", cols);
      t.create_sql.replace(t.create_sql.find("(id"), 3, "(id INTEGER PRIMARY KEY");
      m.tables.push_back(t);
    }
    // The application's tables, in their own layout (declared types, so values the writer puts
    // there are chosen to keep their storage class).
    {
      // The names and the SQL are built side by side, because make_table does not derive either
      // from the other when a statement is supplied. A column added to one must be added to the
      // other, in the same place.
      std::vector<std::string> cols = {"session_id", "resource_type", "count"};
      std::string sql =
          "CREATE TABLE session_harvests (session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE, "
          "resource_type TEXT NOT NULL, count INTEGER NOT NULL";
      // The comma operator keeps both changes under the one condition, so the column list and the
      // statement cannot drift apart.
      if (l.harvest_quantity) cols.push_back("quantity"), sql += ", quantity INTEGER";
      if (l.harvest_kamas) cols.push_back("kamas"), sql += ", kamas INTEGER";
      // SQL wants table constraints after the columns, so the key is added once the optional
      // columns are in. It allows one row per run and resource. The comparison is case-sensitive,
      // so "Blé" and "blé" can both belong to one run.
      sql += ", PRIMARY KEY (session_id, resource_type))";
      m.tables.push_back(make_table("session_harvests", cols, sql));
    }
    if (l.combats) {
      std::vector<std::string> cols = {"id", "session_id", "started_at", "duration_s", "map_id", "map_coords",
                                       "outcome", "initiated_by", "abandoned", "turns", "life_start", "life_end",
                                       "damage_done", "damage_taken", "kamas_gained", "experience_gained"};
      // Declared types give these columns an affinity: SQLite converts a value on insert when it
      // can do so without loss. Text such as "x" stays text in an INTEGER column, and 0.5 stays a
      // real, but "5" would become an integer. Broken test values have to be picked with this in
      // mind.
      std::string sql =
          "CREATE TABLE session_combats (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL REFERENCES "
          "sessions(id) ON DELETE CASCADE, started_at TEXT, duration_s REAL, map_id INTEGER, map_coords TEXT, "
          "outcome TEXT, initiated_by TEXT, abandoned INTEGER DEFAULT 0, turns INTEGER, life_start INTEGER, "
          "life_end INTEGER, damage_done INTEGER, damage_taken INTEGER, kamas_gained INTEGER, experience_gained "
          "INTEGER";
      if (l.combat_challenge) {
        cols = cat(cols, {"challenge_id", "challenge_bonus", "challenge_kind", "challenge_success", "challenge_played",
                          "character_wisdom"});
        // challenge_bonus and challenge_kind have no declared type, so whatever class is bound to
        // them is stored unchanged.
        sql += ", challenge_id INTEGER, challenge_bonus, challenge_kind, challenge_success INTEGER, challenge_played "
               "INTEGER, character_wisdom INTEGER";
      }
      sql += ")";
      m.tables.push_back(make_table("session_combats", cols, sql));
      m.tables.push_back(make_table("session_combat_monsters", {"combat_id", "monster_id", "grade", "killed"},
                                    "CREATE TABLE session_combat_monsters (combat_id INTEGER NOT NULL, monster_id "
                                    "INTEGER NOT NULL, grade INTEGER, killed INTEGER DEFAULT 0)"));
      m.tables.push_back(make_table("session_combat_loot", {"combat_id", "item_id", "quantity", "resource_type", "kamas"},
                                    "CREATE TABLE session_combat_loot (combat_id INTEGER NOT NULL, item_id INTEGER "
                                    "NOT NULL, quantity INTEGER, resource_type TEXT, kamas INTEGER)"));
      // combat_id is the primary key, so a combat has at most one replay. Code that gives a combat
      // a new replay must replace the row, not add a second one.
      m.tables.push_back(make_table("session_combat_replays", {"combat_id", "recorded_at", "format", "data"},
                                    "CREATE TABLE session_combat_replays (combat_id INTEGER PRIMARY KEY, recorded_at "
                                    "INTEGER NOT NULL, format INTEGER NOT NULL, data BLOB)"));
      // These statements run after the rows are inserted. The assignment replaces the whole list,
      // so anything else to run afterwards must be appended later, as make_model does with its
      // trigger.
      m.after_sql = {"CREATE INDEX idx_session_combats_session ON session_combats(session_id)",
                     "CREATE INDEX idx_session_combat_monsters_combat ON session_combat_monsters(combat_id)",
                     "CREATE INDEX idx_session_combat_loot_combat ON session_combat_loot(combat_id)"};
    } else {
      // The bot's old per-run loot table.
      m.tables.push_back(make_table("session_combat_loot", {"session_id", "item_id", "quantity"}));
    }
    // Journal, sale-house and market tables.
    {
      std::vector<std::string> cols = {"id", "timestamp", "category", "severity", "message", "detail", "session_id"};
      std::string sql =
          "CREATE TABLE journal_entries (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp INTEGER NOT NULL, category "
          "TEXT NOT NULL, severity TEXT NOT NULL, message TEXT NOT NULL, detail TEXT, session_id TEXT";
      // The three columns exist together or not at all; after_startup tests just user_id to learn
      // whether the whole group is there.
      if (l.journal_owner) cols = cat(cols, {"event_code", "params", "user_id"}), sql += ", event_code TEXT, params TEXT, user_id TEXT";
      // The bracket is added here because the statement is left open for the optional columns.
      m.tables.push_back(make_table("journal_entries", cols, sql + ")"));
    }
    if (l.sales) {
      m.tables.push_back(make_table("auction_house_listings",
                                    {"user_id", "house_id", "kind", "max_lots", "lots_count", "observed_at"}));
      m.tables.push_back(make_table("auction_house_lots",
                                    {"user_id", "house_id", "lot_id", "item_id", "quantity", "price", "expires_at"}));
      m.tables.push_back(make_table("auction_house_listing_counts",
                                    {"user_id", "house_id", "kind", "max_lots", "lots_count", "observed_at"}));
      // The last two columns follow the sessions_latest flag, not the sales flag that controls the
      // table itself, so the mid profile has the table without them.
      m.tables.push_back(make_table("auction_house_sold",
                                    cat({"user_id", "lot_id", "item_id", "quantity", "price", "sold_at"},
                                        l.sessions_latest ? std::vector<std::string>{"sold_at_known", "house_id"}
                                                          : std::vector<std::string>{})));
    }
    if (l.sessions_latest) {
      m.tables.push_back(make_table("auction_house_prices", {"item_id", "observed_at", "average_price", "min_price_by_lot"}));
      m.tables.push_back(make_table("kamas_balances", {"user_id", "place", "kamas", "observed_at"}));
    }
  }

  // A row for `table` from (column, value) pairs; columns the layout lacks are dropped, missing
  // ones are NULL.
  void row(std::string_view table, std::initializer_list<std::pair<std::string_view, Cell>> values) {
    // Dropping unknown tables lets run describe the newest layout once for all profiles. The cost
    // is that a misspelt table or column also disappears without an error. The arguments are
    // evaluated before this check, so the draws inside them are consumed even when the row is
    // dropped.
    Table* t = m.table(table);
    if (!t) return;
    // Sized to the layout, so every row has exactly one cell per column. write_database relies on
    // that when it binds the parameters by position.
    std::vector<Cell> r(t->columns.size());
    for (const auto& [c, v] : values)
      if (int i = t->col(c); i >= 0) r[static_cast<std::size_t>(i)] = v;
    t->add(std::move(r));
  }
  void set_last(std::string_view table, std::string_view column, Cell v) {
    // Changes the row added last and does nothing if the table, the column or the rows are
    // missing. It must follow directly after the call that added the row, because another row in
    // between would be changed instead.
    Table* t = m.table(table);
    if (t && t->has(column) && !t->rows.empty()) t->rows.back()[static_cast<std::size_t>(t->col(column))] = std::move(v);
  }

  static std::string time_at(std::int64_t minutes) {
    // Uses a calendar of twelve 28-day months, so every result is a valid date and no month
    // lengths are needed. Minute 500000 is day 347: 347 % 28 = 11 gives day 12, twelve whole
    // months roll over to January 2025, and the rest is 05:20, so the text is
    // "2025-01-12T05:20:00".
    const std::int64_t day = 1 + minutes / 1440 % 28, month = 1 + minutes / (1440 * 28) % 12;
    const std::int64_t year = 2024 + minutes / (1440 * 28 * 12);
    char buf[64];
    // Zero-padded fields of fixed width make text order equal time order, which fight_journal uses
    // to find the newest combat. The buffer leaves ample room for the 19 characters of an ordinary
    // date.
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:00", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(minutes / 60 % 24),
                  static_cast<long long>(minutes % 60));
    return buf;
  }

  // One ordinary run with its children.
  void run(const std::string& id, std::int64_t minute, const std::optional<std::string>& owner, int source_files = 3) {
    static const std::vector<std::string> types = {"farm", "combat", "dungeon", "hunt"};
    // No run is left running: the application closes those at start-up.
    static const std::vector<std::string> statuses = {"completed", "completed", "aborted", "stopped"};
    // Accented names keep non-ASCII text in ordinary rows. Harvest loops index this list directly
    // with at most three entries, so it must keep at least three distinct names for the key on
    // session_harvests to hold.
    static const std::vector<std::string> resources = {"Frêne", "Blé", "Ortie", "Chanvre"};
    const std::string start = time_at(minute);
    // "completed" is listed twice, so about half of the runs get it.
    const std::string status = rng.pick(statuses);
    // Between one minute and two hours, in steps of 0.125 seconds. Such values are exact in
    // binary, so a sum does not depend on the order in which rows are added.
    const double duration = rng.eighths(60, 7200);
    std::optional<std::string> source;
    // One draw covers one more value than there are files, and that extra value means no source
    // file. With 3 files the draws 0 to 2 give route_0.json to route_2.json, and 3 leaves the
    // column NULL, in about a quarter of the runs.
    if (const auto k = rng.range(0, source_files); k < source_files) source = "route_" + std::to_string(k) + ".json";
    // Every run adds exactly one sessions row, which is what lets callers patch it with set_last
    // afterwards. Braced lists are evaluated left to right, so the order of the columns here is
    // also the order of the draws. duration_s is NULL in about 10% of runs, an integer in 9% and a
    // real in the rest, so readers meet every class the column may hold.
    row("sessions", {{"id", Cell::text(id)},
                     {"type", Cell::text(rng.pick(types))},
                     {"name", Cell::text("Run " + id)},
                     {"source_file", Cell::opt_text(source)},
                     {"started_at", Cell::text(start)},
                     {"ended_at", status == "running" ? Cell::null() : Cell::text(time_at(minute + 30))},
                     {"duration_s", rng.chance(10) ? Cell::null()
                                     : rng.chance(10) ? Cell::integer(static_cast<std::int64_t>(duration))
                                                      : Cell::real(duration)},
                     {"status", Cell::text(status)},
                     {"loop_count", Cell::integer(rng.range(0, 20))},
                     {"combat_count", Cell::integer(rng.range(0, 10))},
                     {"deposit_count", Cell::integer(rng.range(0, 5))},
                     {"harvest_count", Cell::integer(rng.range(0, 300))},
                     {"maps_visited", Cell::integer(rng.range(0, 80))},
                     {"error_count", Cell::integer(rng.range(0, 3))},
                     {"kamas_spent", rng.chance(20) ? Cell::null() : Cell::integer(rng.range(0, 5000))},
                     {"kamas_value", rng.chance(20) ? Cell::null() : Cell::integer(rng.range(0, 90000))},
                     {"time_harvest_s", Cell::real(rng.eighths(0, 900))},
                     {"time_combat_s", Cell::real(rng.eighths(0, 900))},
                     {"time_travel_s", rng.chance(20) ? Cell::null() : Cell::real(rng.eighths(0, 900))},
                     {"time_pause_s", Cell::real(rng.eighths(0, 900))},
                     {"time_depot_s", Cell::integer(rng.range(0, 300))},
                     {"price_observed_at", rng.chance(50) ? Cell::text(start) : Cell::null()},
                     {"session_limit_s", rng.chance(50) ? Cell::real(3600.0) : Cell::null()},
                     {"time_havresac_s", Cell::real(rng.eighths(0, 100))},
                     {"time_sale_s", rng.chance(30) ? Cell::null() : Cell::real(rng.eighths(0, 100))},
                     {"private_message_count", rng.chance(30) ? Cell::null() : Cell::integer(rng.range(0, 4))},
                     {"folder_path", Cell::text("sessions/" + id.substr(0, 2) + "/" + start.substr(0, 10) + "/" + id)},
                     {"end_cause", rng.chance(60) ? Cell::text("bot_crashed") : Cell::null()},
                     {"user_id", Cell::opt_text(owner)}});

    // The count is drawn once, in the loop header, and not again on each pass. Zero blocks is a
    // normal outcome.
    for (int b = 0, n = static_cast<int>(rng.range(0, 3)); b < n; ++b) {
      // Raised before the block is written so that the harvest rows below refer to this block.
      ++block_id;
      row("session_blocks", {{"id", Cell::integer(block_id)},
                             {"session_id", Cell::text(id)},
                             {"block_index", Cell::integer(b)},
                             {"block_name", Cell::text("Bloc " + std::to_string(b))},
                             {"started_at", Cell::text(time_at(minute + b))},
                             {"ended_at", rng.chance(20) ? Cell::null() : Cell::text(time_at(minute + b + 1))},
                             {"status", Cell::text("done")},
                             {"ignored_count", Cell::integer(rng.range(0, 4))},
                             {"exhausted_count", Cell::integer(rng.range(0, 4))},
                             {"started_coords", rng.chance(30) ? Cell::null() : Cell::text("[1,-2]")}});
      // The names within a block differ because h + b moves through the list one by one: block 1
      // with two harvests gets the entries at 1 and 2. A quantity of 0 turns up often, next to a
      // count that may be positive.
      for (int h = 0, k = static_cast<int>(rng.range(0, 2)); h < k; ++h)
        row("session_block_harvests", {{"block_id", Cell::integer(block_id)},
                                       {"resource_type", Cell::text(resources[static_cast<std::size_t>(h + b) % resources.size()])},
                                       {"quantity", Cell::integer(rng.chance(30) ? 0 : rng.range(1, 50))},
                                       {"count", Cell::integer(rng.range(0, 20))}});
    }
    // Indexing by h gives each row another resource, as the primary key on run and resource
    // requires. The quantity can be NULL, zero or positive, three cases that a reader may have to
    // tell apart.
    for (int h = 0, k = static_cast<int>(rng.range(0, 3)); h < k; ++h)
      row("session_harvests", {{"session_id", Cell::text(id)},
                               {"resource_type", Cell::text(resources[static_cast<std::size_t>(h)])},
                               {"count", Cell::integer(rng.range(0, 40))},
                               {"quantity", rng.chance(20) ? Cell::null() : Cell::integer(rng.chance(30) ? 0 : rng.range(1, 90))},
                               {"kamas", rng.chance(30) ? Cell::null() : Cell::integer(rng.range(0, 900))}});
    // Loop numbers start at 1, and only the last loop has no end time. Loops before it end at the
    // minute in which the next one starts.
    for (int k = 1, n = static_cast<int>(rng.range(1, 3)); k <= n; ++k)
      row("session_loops", {{"session_id", Cell::text(id)},
                            {"loop_number", Cell::integer(k)},
                            {"started_at", Cell::text(time_at(minute + k))},
                            {"ended_at", k == n ? Cell::null() : Cell::text(time_at(minute + k + 1))},
                            {"harvested", rng.chance(20) ? Cell::null() : Cell::integer(rng.range(0, 30))},
                            {"exhausted", Cell::integer(rng.range(0, 5))},
                            {"ignored", Cell::integer(rng.range(0, 5))}});
    // Buckets lie 300000 ms, or five minutes, apart. Minute 100 with k = 1 gives 1700000000000 +
    // 6000000 + 300000 = 1700006300000. This base is separate from the calendar of time_at, so the
    // two cannot be converted into each other.
    for (int k = 0, n = static_cast<int>(rng.range(1, 3)); k < n; ++k)
      row("session_time_buckets", {{"session_id", Cell::text(id)},
                                   {"bucket_start_ms", Cell::integer(1'700'000'000'000 + minute * 60'000 + k * 300'000)},
                                   {"harvested", Cell::integer(rng.range(0, 30))},
                                   {"exhausted", rng.chance(20) ? Cell::null() : Cell::integer(rng.range(0, 5))},
                                   {"ignored", Cell::integer(rng.range(0, 5))}});
    // The keys run downwards, m3 then m2 then m1, while coord_x rises. Sorting by key therefore
    // gives another order than insertion, which exposes a query without the right ORDER BY.
    for (int k = 0, n = static_cast<int>(rng.range(1, 3)); k < n; ++k)
      row("session_map_pressure", {{"session_id", Cell::text(id)},
                                   {"map_id", rng.chance(20) ? Cell::null() : Cell::integer(1000 + k)},
                                   {"coord_x", Cell::integer(k)},
                                   {"coord_y", rng.chance(20) ? Cell::null() : Cell::integer(-k)},
                                   {"harvested", Cell::integer(rng.range(0, 30))},
                                   {"exhausted", Cell::integer(rng.range(0, 5))},
                                   {"map_key", Cell::text("m" + std::to_string(3 - k))}});
    // Combats, each with a matching combat event.
    const int combats = l.combats ? static_cast<int>(rng.range(0, combats_max)) : 0;
    // Layouts without combats skip the draw for the count as well, so their random sequence parts
    // from the others at this point.
    for (int c = 0; c < combats; ++c) {
      ++combat_id;
      // The suffix adds a fraction of a second: minute 100 with c = 0 gives
      // "2024-01-01T01:42:00.0". The combat and its event get the identical text, so they can be
      // matched on the start time.
      const std::string at = time_at(minute + 2 + c) + "." + std::to_string(c);
      const bool with_challenge = rng.chance(50);
      // A combat without a challenge still carries a bonus and a kind, so only challenge_id tells
      // whether there was one. abandoned is 0 in about 80% of rows and otherwise 1 or 2, so it is
      // not a plain yes or no.
      row("session_combats", {{"id", Cell::integer(combat_id)},
                              {"session_id", Cell::text(id)},
                              {"started_at", Cell::text(at)},
                              {"duration_s", rng.chance(20) ? Cell::integer(12) : Cell::real(rng.eighths(5, 120))},
                              {"map_id", Cell::integer(2000 + c)},
                              {"map_coords", Cell::text("[3,4]")},
                              {"outcome", Cell::text(rng.pick(std::vector<std::string>{"victory", "defeat", "fled"}))},
                              {"initiated_by", Cell::text("bot")},
                              {"abandoned", Cell::integer(rng.chance(20) ? (rng.chance(50) ? 1 : 2) : 0)},
                              {"turns", Cell::integer(rng.range(1, 20))},
                              {"life_start", Cell::integer(1000)},
                              {"life_end", Cell::integer(rng.range(0, 1000))},
                              {"damage_done", Cell::integer(rng.range(0, 5000))},
                              {"damage_taken", Cell::integer(rng.range(0, 1000))},
                              {"kamas_gained", Cell::integer(rng.range(0, 500))},
                              {"experience_gained", rng.chance(10) ? Cell::null() : Cell::integer(rng.range(0, 9000))},
                              {"challenge_id", with_challenge ? Cell::integer(rng.range(1, 50)) : Cell::null()},
                              {"challenge_bonus", Cell::integer(rng.range(0, 40))},
                              {"challenge_kind", Cell::text("zombie")},
                              {"challenge_success", rng.chance(30) ? Cell::null() : Cell::integer(rng.range(0, 3))},
                              {"challenge_played", rng.chance(30) ? Cell::null() : Cell::integer(rng.range(0, 1))},
                              {"character_wisdom", rng.chance(30) ? Cell::null() : Cell::integer(rng.range(0, 300))}});
      // Same start as the combat but a duration drawn on its own, so the two rows usually disagree
      // on length and a reader's choice between them shows.
      row("session_events", {{"session_id", Cell::text(id)},
                             {"event_type", Cell::text("combat")},
                             {"started_at", Cell::text(at)},
                             {"duration_s", Cell::real(rng.eighths(5, 60))},
                             {"map_coords", Cell::text("[3,4]")},
                             {"detail", Cell::null()}});
      // Item ids come from just four values, 300 to 303, so the same item often turns up in
      // several combats, and sometimes twice in one.
      for (int k = 0, n = static_cast<int>(rng.range(0, 2)); k < n; ++k)
        row("session_combat_loot", {{"combat_id", Cell::integer(combat_id)},
                                    {"item_id", Cell::integer(300 + rng.range(0, 3))},
                                    {"quantity", Cell::integer(rng.range(1, 9))},
                                    {"resource_type", rng.chance(50) ? Cell::null() : Cell::text("Plume")},
                                    {"kamas", rng.chance(30) ? Cell::null() : Cell::integer(rng.range(0, 400))}});
      for (int k = 0, n = static_cast<int>(rng.range(0, 2)); k < n; ++k)
        row("session_combat_monsters", {{"combat_id", Cell::integer(combat_id)},
                                        {"monster_id", Cell::integer(rng.range(1, 500))},
                                        {"grade", rng.chance(20) ? Cell::null() : Cell::integer(rng.range(1, 5))},
                                        {"killed", Cell::integer(rng.range(0, 1))}});
      if (rng.chance(50)) {
        // The test of the layout comes first, so layouts without format 2 do not spend a draw
        // here.
        const std::int64_t format = l.replay_format_2 && rng.chance(30) ? 2 : 1;
        // The combat id inside the JSON makes each blob different, so a replay returned for the
        // wrong combat can be noticed.
        row("session_combat_replays", {{"combat_id", Cell::integer(combat_id)},
                                       {"recorded_at", Cell::integer(1'700'000'000 + combat_id)},
                                       {"format", Cell::integer(format)},
                                       {"data", Cell::blob(zlib("{\"turns\":[{\"n\":1,\"who\":\"bot\"}],\"id\":" +
                                                                std::to_string(combat_id) + "}"))}});
      }
    }
    // The combat events count towards the total, so this fills up to events_per_run: with 4 events
    // and 3 combats one more is added. If there were more combats than events the count would be
    // negative and the loop would not run.
    for (int k = 0; k < events_per_run - combats; ++k) {
      const bool pause = rng.chance(50);
      row("session_events", {{"session_id", Cell::text(id)},
                             {"event_type", Cell::text(pause ? "pause" : "travel")},
                             {"started_at", Cell::text(time_at(minute + 10 + k))},
                             {"duration_s", pause && rng.chance(20) ? Cell::integer(30) : Cell::real(rng.eighths(1, 900))},
                             {"map_coords", rng.chance(50) ? Cell::null() : Cell::text("[0,0]")},
                             {"detail", rng.chance(50) ? Cell::null() : Cell::text("détail")}});
    }
    // at_ms counts from minute zero of the fixture, without the large base used for the time
    // buckets.
    for (int k = 0, n = static_cast<int>(rng.range(0, 2)); k < n; ++k)
      row("session_gain_samples", {{"session_id", Cell::text(id)},
                                   {"at_ms", Cell::integer(minute * 60'000 + k * 60'000)},
                                   {"harvest", Cell::integer(rng.range(0, 100))},
                                   {"loot", rng.chance(30) ? Cell::null() : Cell::integer(rng.range(0, 100))},
                                   {"won", Cell::integer(rng.range(0, 100))}});
    for (int k = 0, n = static_cast<int>(rng.range(0, 2)); k < n; ++k)
      row("session_sales", {{"session_id", Cell::text(id)},
                            {"at", Cell::text(time_at(minute + 20 + k))},
                            {"kind", Cell::text("posted")},
                            {"house_id", Cell::integer(1)},
                            {"item_id", Cell::integer(rng.range(1, 99))},
                            {"quantity", Cell::integer(10)},
                            {"price", Cell::integer(rng.range(10, 9000))},
                            {"fee", Cell::integer(rng.range(0, 90))},
                            {"lot_id", rng.chance(30) ? Cell::null() : Cell::integer(rng.range(1, 1000))},
                            {"origin", rng.chance(50) ? Cell::null() : Cell::text("bank")},
                            {"expires_at", rng.chance(50) ? Cell::null() : Cell::text(time_at(minute + 9000))}});
    for (int k = 0, n = static_cast<int>(rng.range(0, 2)); k < n; ++k)
      row("session_consumables", {{"session_id", Cell::text(id)}, {"value", Cell::integer(rng.range(0, 300))}});
    // The checks stand before the draw, so only layouts that hold both the set-aside table and the
    // per-combat loot table consume it.
    if (m.table("session_combat_loot_v10_session") && m.table("session_combat_loot")->has("combat_id") && rng.chance(40))
      row("session_combat_loot_v10_session", {{"session_id", Cell::text(id)}, {"item_id", Cell::integer(rng.range(1, 99))},
                                              {"quantity", Cell::integer(1)}});
    // Either no hunt or one. The id is raised only when a row follows, so the ids have no gaps.
    for (int k = 0, n = static_cast<int>(rng.range(0, 1)); k < n; ++k) {
      ++hunt_id;
      row("session_hunts", {{"id", Cell::integer(hunt_id)},
                            {"session_id", Cell::text(id)},
                            {"started_at", Cell::text(time_at(minute + 5))},
                            {"ended_at", Cell::text(time_at(minute + 25))},
                            {"won", Cell::integer(rng.range(0, 1))},
                            {"step", Cell::integer(3)},
                            {"step_count", Cell::integer(5)},
                            {"retries", Cell::integer(0)},
                            {"chest_item_id", Cell::null()},
                            {"chest_opened", Cell::integer(0)},
                            {"clues", Cell::text("[]")},
                            {"steps", Cell::text("[]")},
                            {"walked", Cell::text("[]")},
                            {"bonus_experience", rng.chance(20) ? Cell::null() : Cell::integer(rng.range(0, 300))},
                            {"reward", Cell::null()}});
    }
    // The rooms text is complete JSON, in contrast to the broken texts in hostile_rows.
    // block_index is often NULL, and when set it is just k, whether or not the run has a block
    // with that index.
    for (int k = 0, n = static_cast<int>(rng.range(0, 2)); k < n; ++k) {
      ++dungeon_id;
      row("session_dungeons",
          {{"id", Cell::integer(dungeon_id)},
           {"session_id", Cell::text(id)},
           {"dungeon_id", Cell::integer(rng.range(1, 3))},
           {"block_index", rng.chance(30) ? Cell::null() : Cell::integer(k)},
           {"started_at", Cell::text(time_at(minute + 3 + k))},
           {"ended_at", rng.chance(20) ? Cell::null() : Cell::text(time_at(minute + 4 + k))},
           {"outcome", rng.chance(20) ? Cell::null() : Cell::text("completed")},
           {"rooms", Cell::text("[{\"map_id\":" + std::to_string(100 + k) +
                                ",\"state\":\"done\",\"duration_s\":12.5,\"defeats\":0,\"group\":[{\"monster_id\":7,"
                                "\"gfx_id\":null,\"level\":40}]}]")},
           {"last_fight", rng.chance(30) ? Cell::null() : Cell::text("{\"won\":true,\"turns\":4}")},
           {"kamas_gained", Cell::integer(rng.range(0, 900))},
           {"kamas_spent", Cell::integer(rng.range(0, 90))},
           {"experience", rng.chance(20) ? Cell::null() : Cell::integer(rng.range(0, 90000))},
           {"fights", Cell::integer(3)},
           {"fights_won", Cell::integer(rng.range(0, 3))},
           {"experience_known", Cell::integer(rng.chance(30) ? 0 : 1)}});
    }
  }

  // Uses no random draws: every value follows from k, so these rows are the same for every seed.
  // Journal ids run from 1 to n without gaps, and journal_extras counts on that. It should be
  // called once per model, since a second call would reuse the same ids.
  void journal_and_market(int n) {
    for (int k = 0; k < n; ++k) {
      // Owners rotate over u1, u2 and none, so each filter by owner matches about a third of the
      // rows.
      const auto owner = k % 3 == 0 ? Cell::text("u1") : k % 3 == 1 ? Cell::text("u2") : Cell::null();
      row("journal_entries", {{"id", Cell::integer(k + 1)},
                              {"timestamp", Cell::integer(1'700'000'000'000 + k * 1000)},
                              {"category", Cell::text("bot")},
                              {"severity", Cell::text(k % 2 ? "info" : "warning")},
                              {"message", Cell::text("Entrée " + std::to_string(k))},
                              {"detail", Cell::null()},
                              {"session_id", Cell::null()},
                              {"event_code", Cell::text("code_" + std::to_string(k))},
                              {"params", Cell::null()},
                              {"user_id", owner}});
      row("auction_house_listings", {{"user_id", owner}, {"house_id", Cell::integer(k % 4)}, {"kind", Cell::text("resources")},
                                     {"max_lots", Cell::integer(40)}, {"lots_count", Cell::integer(k % 40)},
                                     {"observed_at", Cell::text(time_at(k * 60))}});
      row("auction_house_lots", {{"user_id", owner}, {"house_id", Cell::integer(k % 4)}, {"lot_id", Cell::integer(k + 1)},
                                 {"item_id", Cell::integer(100 + k % 9)}, {"quantity", Cell::integer(10)},
                                 {"price", Cell::integer(100 + k)}, {"expires_at", Cell::text(time_at(k * 60 + 9000))}});
      row("auction_house_listing_counts", {{"user_id", owner}, {"house_id", Cell::integer(k % 4)}, {"kind", Cell::text("resources")},
                                           {"max_lots", Cell::integer(40)}, {"lots_count", Cell::integer(k % 40)},
                                           {"observed_at", Cell::text(time_at(k * 60))}});
      // Every fifth sale, starting with the first, has no lot id. sold_at_known alternates between
      // 0 and 1, although sold_at is always filled in.
      row("auction_house_sold", {{"user_id", owner}, {"lot_id", k % 5 ? Cell::integer(k + 1) : Cell::null()},
                                 {"item_id", Cell::integer(100 + k % 9)}, {"quantity", Cell::integer(10)},
                                 {"price", Cell::integer(100 + k)}, {"sold_at", Cell::text(time_at(k * 60 + 30))},
                                 {"sold_at_known", Cell::integer(k % 2)}, {"house_id", Cell::integer(k % 4)}});
      // Items repeat every nine rows, so with twelve rows some items have two observations. For k
      // = 3 the price text is {"1":93,"10":903}.
      row("auction_house_prices", {{"item_id", Cell::integer(100 + k % 9)}, {"observed_at", Cell::text(time_at(k * 60))},
                                   {"average_price", Cell::integer(100 + k)},
                                   {"min_price_by_lot", Cell::text("{\"1\":" + std::to_string(90 + k) + ",\"10\":" +
                                                                   std::to_string(900 + k) + "}")}});
      row("kamas_balances", {{"user_id", owner}, {"place", Cell::text(k % 2 ? "bank" : "inventory")},
                             {"kamas", Cell::integer(1000 * k)}, {"observed_at", Cell::text(time_at(k * 60))}});
    }
  }

  // The broken rows of the hostile profile, each breaking one reading class or one rule.
  void hostile_rows() {
    const auto u1 = std::optional<std::string>("u1");
    // Runs whose rows cannot be read: history leaves them out.
    const std::pair<std::string_view, Cell> broken[] = {
        {"name", Cell::null()},
        {"loop_count", Cell::real(1.5)},
        {"combat_count", Cell::text("x")},
        {"type", Cell::integer(5)},
        {"name", Cell::text("bad \xff utf-8")},
        {"status", Cell::blob("done")},
        {"duration_s", Cell::text("long")},
        {"private_message_count", Cell::real(2.5)},
        {"ended_at", Cell::integer(20240101)},
        {"source_file", Cell::blob("r.json")},
    };
    // Far beyond the last minute used by the thirty ordinary runs, so the broken runs sort after
    // them and do not mix with them by date.
    std::int64_t minute = 500'000;
    int k = 0;
    for (const auto& [column, value] : broken) {
      // Gives h0 to h9, in the order of the list above. The prefix keeps them apart from the r ids
      // of add_runs, because sessions.id is a primary key.
      const std::string id = "h" + std::to_string(k++);
      run(id, minute += 17, u1);
      // run leaves its own sessions row last, so this breaks one column of that run while its
      // children stay readable.
      set_last("sessions", column, value);
    }
    // Odd ids, and three runs starting at the same time.
    for (const std::string& id : {std::string("odd\x1fid"), std::string("it's \"quoted\""), std::string("?1"),
                                 std::string("tie-a"), std::string("tie-b"), std::string("tie-c")}) {
      // The three tie runs share minute 600000, so only a second sort key can order them. The
      // other ids hold a control character, quotes and text that looks like an SQL parameter,
      // which come through intact only when ids are bound as values.
      run(id, id.starts_with("tie") ? 600'000 : (minute += 17), u1);
    }
    // Blé / blé / BLÉ in one block: ASCII-only LOWER folds the first two.
    ++block_id;
    // Index 9 lies above the indexes 0 to 2 of generated blocks, so it cannot clash with them.
    // This block has an integer where coordinates are otherwise text, and gets no harvests.
    row("session_blocks", {{"id", Cell::integer(block_id)}, {"session_id", Cell::text("?1")}, {"block_index", Cell::integer(9)},
                           {"block_name", Cell::text("Champs")}, {"started_at", Cell::text("2030-01-01T00:00:00")},
                           {"ended_at", Cell::null()}, {"status", Cell::text("done")}, {"ignored_count", Cell::integer(0)},
                           {"exhausted_count", Cell::integer(0)}, {"started_coords", Cell::integer(12)}});
    // Raised again so that the harvests below belong to the second block, leaving the first one
    // empty.
    ++block_id;
    row("session_blocks", {{"id", Cell::integer(block_id)}, {"session_id", Cell::text("?1")}, {"block_index", Cell::integer(10)},
                           {"block_name", Cell::text("Champs 2")}, {"started_at", Cell::text("2030-01-01T00:01:00")},
                           {"ended_at", Cell::null()}, {"status", Cell::text("done")}, {"ignored_count", Cell::integer(0)},
                           {"exhausted_count", Cell::integer(0)}});
    // With ASCII folding, "Blé" and "blé" add up to quantity 9 and count 5, while "BLÉ" keeps its
    // capital accent and stays apart with 6 and 1. Frêne has a quantity of 0 beside a count of 3.
    for (const auto& [type, qty, count] : std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{
             {"Blé", 4, 2}, {"blé", 5, 3}, {"BLÉ", 6, 1}, {"Frêne", 0, 3}})
      row("session_block_harvests", {{"block_id", Cell::integer(block_id)}, {"resource_type", Cell::text(type)},
                                     {"quantity", Cell::integer(qty)}, {"count", Cell::integer(count)}});
    // 2.5 keeps its real class because this table declares no column types.
    row("session_block_harvests", {{"block_id", Cell::integer(block_id)}, {"resource_type", Cell::text("Ortie")},
                                   {"quantity", Cell::real(2.5)}, {"count", Cell::integer(1)}});
    // Loops, events, sales with broken classes.
    row("session_loops", {{"session_id", Cell::text("?1")}, {"loop_number", Cell::integer(99)}, {"started_at", Cell::null()}});
    // The number is text here, and stays so since the column is untyped. The row before it has a
    // proper number but no start time.
    row("session_loops", {{"session_id", Cell::text("?1")}, {"loop_number", Cell::text("100")},
                          {"started_at", Cell::text("2030-01-01")}});
    row("session_events", {{"session_id", Cell::text("?1")}, {"event_type", Cell::text("pause")},
                           {"started_at", Cell::text("2030-01-02")}, {"duration_s", Cell::blob("x")}});
    row("session_sales", {{"session_id", Cell::text("?1")}, {"at", Cell::text("2030-01-03")}, {"kind", Cell::text("posted")},
                          {"house_id", Cell::integer(1)}, {"item_id", Cell::integer(1)}, {"quantity", Cell::integer(1)},
                          {"price", Cell::integer(1)}, {"fee", Cell::null()}});
    // Dungeons: broken and deep JSON.
    const std::pair<Cell, Cell> dungeon_json[] = {
        {Cell::text("{broken"), Cell::text("[1,")},
        {Cell::text(nested(200)), Cell::text(nested(20))},
        {Cell::text(""), Cell::text("null")},
        {Cell::null(), Cell::null()},
        {Cell::text(" [1, 2] \n"), Cell::text("{\"a\":1} x")},
        {Cell::integer(5), Cell::null()},
    };
    // All six rows share one start time and one dungeon id, so their order cannot come from
    // either. Each row pairs a rooms value with a last_fight value, and one can be valid while the
    // other is broken.
    for (const auto& [rooms, last] : dungeon_json) {
      ++dungeon_id;
      row("session_dungeons", {{"id", Cell::integer(dungeon_id)}, {"session_id", Cell::text("tie-a")},
                               {"dungeon_id", Cell::integer(9)}, {"block_index", Cell::null()},
                               {"started_at", Cell::text("2030-02-01")}, {"rooms", rooms}, {"last_fight", last},
                               {"kamas_gained", Cell::integer(1)}, {"kamas_spent", Cell::integer(1)},
                               {"experience", Cell::integer(10)}, {"fights", Cell::integer(1)},
                               {"fights_won", Cell::integer(1)}, {"experience_known", Cell::integer(1)}});
    }
    ++dungeon_id;
    // Columns not named here, experience and last_fight among them, become NULL through row.
    // Together with the explicit NULL in kamas_spent this gives a row that is incomplete but has
    // no value of a wrong type.
    row("session_dungeons", {{"id", Cell::integer(dungeon_id)}, {"session_id", Cell::text("tie-a")},
                             {"dungeon_id", Cell::integer(9)}, {"started_at", Cell::text("2030-02-02")},
                             {"rooms", Cell::text("[]")}, {"kamas_gained", Cell::integer(1)},
                             {"kamas_spent", Cell::null()}, {"fights", Cell::integer(1)}, {"fights_won", Cell::integer(1)}});
    // Combats of tie-b with broken values and hostile replays.
    auto combat = [&](std::initializer_list<std::pair<std::string_view, Cell>> overrides) {
      // Adds a readable combat for tie-b, then applies the overrides to that row alone, so each
      // call differs from a sound combat only in the columns it names. It returns the new id for
      // attaching a replay.
      ++combat_id;
      // The last digit of the id supplies the seconds: id 47 starts at 00:00:07. Start times
      // therefore repeat after ten combats.
      row("session_combats", {{"id", Cell::integer(combat_id)}, {"session_id", Cell::text("tie-b")},
                              {"started_at", Cell::text("2030-03-01T00:00:0" + std::to_string(combat_id % 10))},
                              {"duration_s", Cell::real(1.5)}, {"abandoned", Cell::integer(0)},
                              {"outcome", Cell::text("victory")}, {"kamas_gained", Cell::integer(1)},
                              {"experience_gained", Cell::integer(1)}});
      for (const auto& [c, v] : overrides) set_last("session_combats", c, v);
      return combat_id;
    };
    combat({{"abandoned", Cell::null()}});
    combat({{"turns", Cell::text("x")}});
    combat({{"abandoned", Cell::integer(1)}, {"outcome", Cell::text("victory")}});
    combat({{"challenge_id", Cell::null()}, {"challenge_bonus", Cell::text("not read")}});
    combat({{"map_coords", Cell::blob("[1,1]")}});
    // Exactly at the limit of 1048576 bytes. The list below also holds the same text with one more
    // space, so both sides of the limit are covered.
    const std::string big = json_of_size(kJournalLimit);
    // The same small JSON in two other wrappers: no header at all, and gzip. Both hold valid data,
    // so only a check of the wrapper tells them from a zlib stream.
    const std::string raw_deflate = zlib("[1]", -15);
    const std::string gzip = zlib("[1]", 31);
    // Each entry is a format number with its data. One of them holds zlib bytes stored as text, to
    // separate the storage class from the content. The twenty million spaces compress to a small
    // blob but unpack to far more than kJournalLimit, so a check on the stored size would not
    // catch it.
    const std::vector<std::pair<std::int64_t, Cell>> replays = {
        {0, Cell::blob(zlib("{\"v\":0}"))},
        {1, Cell::blob(raw_deflate)},
        {1, Cell::blob(gzip)},
        {1, Cell::text(zlib("[1]"))},
        {1, Cell::blob("")},
        {1, Cell::blob(zlib(big))},
        {1, Cell::blob(zlib(big + " "))},
        {1, Cell::blob(zlib(std::string(20'000'000, ' ')))},
        {1, Cell::blob(zlib("[1]\n"))},
        {1, Cell::blob(zlib("[1] [2]"))},
        {1, Cell::blob(zlib(nested(127)))},
        {1, Cell::blob(zlib(nested(128)))},
        {1, Cell::blob(zlib("[]"))},
        {2, Cell::blob(zlib("[2]"))},
        {1, Cell::blob(zlib("\xff"))},
        {1, Cell::blob(zlib("{\"b\":1,\"a\":2}"))},
    };
    for (const auto& [format, data] : replays) {
      // Each replay gets a combat of its own because combat_id is the key of the replay table. The
      // combats themselves are sound, so only the replay can make reading fail.
      const auto id = combat({});
      row("session_combat_replays", {{"combat_id", Cell::integer(id)}, {"recorded_at", Cell::integer(1)},
                                     {"format", Cell::integer(format)}, {"data", data}});
    }
    // A replay whose format is not an integer.
    const auto id = combat({});
    // The column is declared INTEGER, yet 0.5 stays a real because it cannot be converted without
    // loss. A value such as 2.0 would be turned into an integer and the case would vanish.
    row("session_combat_replays", {{"combat_id", Cell::integer(id)}, {"recorded_at", Cell::integer(1)},
                                   {"format", Cell::real(0.5)}, {"data", Cell::blob(zlib("[1]"))}});
    // Loot and monsters with broken rows.
    row("session_combat_loot", {{"combat_id", Cell::integer(id)}, {"item_id", Cell::integer(1)}, {"quantity", Cell::null()}});
    // A sound row beside the one without a quantity, so it shows whether one bad row costs the
    // others.
    row("session_combat_loot", {{"combat_id", Cell::integer(id)}, {"item_id", Cell::integer(2)}, {"quantity", Cell::integer(3)}});
    // Text that is not a number stays text in an INTEGER column, so the broken id survives the
    // insert.
    row("session_combat_monsters", {{"combat_id", Cell::integer(id)}, {"monster_id", Cell::text("x")}, {"killed", Cell::integer(1)}});
    // Harvest rows of one run: a quantity recorded once makes the run count quantities.
    row("session_harvests", {{"session_id", Cell::text("tie-c")}, {"resource_type", Cell::text("Seigle")},
                             {"count", Cell::integer(7)}, {"quantity", Cell::null()}});
    // The unaccented names differ from those run may have added for tie-c, so they do not collide
    // on the key of run and resource.
    row("session_harvests", {{"session_id", Cell::text("tie-c")}, {"resource_type", Cell::text("Frene")},
                             {"count", Cell::integer(3)}, {"quantity", Cell::integer(11)}});
    row("session_harvests", {{"session_id", Cell::text("tie-c")}, {"resource_type", Cell::text("ble")},
                             {"count", Cell::integer(3)}, {"quantity", Cell::text("x")}});
    // Kept last: it calls run and so uses random draws, and earlier placement would change the
    // rows generated above.
    overflow_run();
  }

  // A run of u2 whose harvests differ only in case and together pass the 64-bit range, in its
  // run harvests and in one of its blocks: the sums fail rather than wrap.
  void overflow_run() {
    // 9223372036854775807, so adding just 5 passes the range.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    const std::string id = "overflow";
    run(id, 900'000, std::string("u2"));
    // Clears the random harvests of this run. One of them may be "Blé", which would collide with
    // the row added below, and the rest would blur the two values under test.
    if (Table* t = m.table("session_harvests"))
      std::erase_if(t->rows, [&](const std::vector<Cell>& r) {
        // Looked up by name because the place of a column depends on the layout. The kind is
        // tested too, so only a text cell can match the id.
        const Cell& c = r[static_cast<std::size_t>(t->col("session_id"))];
        return c.kind == Cell::Kind::Text && c.s == id;
      });
    ++block_id;
    row("session_blocks", {{"id", Cell::integer(block_id)}, {"session_id", Cell::text(id)}, {"block_index", Cell::integer(7)},
                           {"block_name", Cell::text("Champs")}, {"started_at", Cell::text("2031-01-01T00:00:00")},
                           {"ended_at", Cell::null()}, {"status", Cell::text("done")}, {"ignored_count", Cell::integer(0)},
                           {"exhausted_count", Cell::integer(0)}});
    // Both names fold to the same key in ASCII lower case, so a query that groups them must add
    // the two numbers. The block and the run each get their own pair, as they are summed
    // separately.
    for (const auto& [type, n] : std::vector<std::pair<std::string, std::int64_t>>{{"Blé", kMax}, {"blé", 5}}) {
      row("session_block_harvests", {{"block_id", Cell::integer(block_id)}, {"resource_type", Cell::text(type)},
                                     {"quantity", Cell::integer(n)}, {"count", Cell::integer(n)}});
      row("session_harvests", {{"session_id", Cell::text(id)}, {"resource_type", Cell::text(type)},
                               {"count", Cell::integer(n)}, {"quantity", Cell::integer(n)}, {"kamas", Cell::integer(1)}});
    }
  }

  // One MiB. hostile_rows builds its boundary texts from this value, so it has to match the limit
  // that the reader under test applies.
  static constexpr std::size_t kJournalLimit = 1'048'576;

  // Journal rows the writers act on: a duplicate of an earlier row (new id, same nine values),
  // the old 'config' category, an empty detail next to a NULL one, and rows far in the future
  // that the 90-day clean-up keeps.
  void journal_extras() {
    // Call after journal_and_market. It takes the row count as the highest id used so far, which
    // holds only while the ids are 1 to n without gaps.
    Table* j = m.table("journal_entries");
    if (!j || j->rows.empty()) return;
    std::int64_t id = static_cast<std::int64_t>(j->rows.size());
    std::vector<Cell> copy = j->rows.front();
    // The id is the first column of the table. Only this cell changes, so the other nine values
    // still equal those of the first row.
    copy[0] = Cell::integer(++id);
    j->add(copy);
    // Appends one row with the next id. Owner and detail are parameters because they are what sets
    // the rows below apart; columns that an older journal lacks are dropped by row.
    auto entry = [&](std::int64_t timestamp, const char* category, Cell detail, Cell owner) {
      row("journal_entries", {{"id", Cell::integer(++id)}, {"timestamp", Cell::integer(timestamp)},
                              {"category", Cell::text(category)}, {"severity", Cell::text("info")},
                              {"message", Cell::text("Réglage")}, {"detail", std::move(detail)},
                              {"session_id", Cell::text("r00001")}, {"event_code", Cell::null()},
                              {"params", Cell::text("{\"n\":1}")}, {"user_id", std::move(owner)}});
    };
    // This row and the next differ only in NULL against an empty detail. after_startup treats the
    // two as equal, so the first stays and the second goes.
    entry(1'700'000'100'000, "config", Cell::null(), Cell::text("u1"));
    entry(1'700'000'100'000, "config", Cell::text(""), Cell::text("u1"));
    // These three share everything but the timestamp and the owner: u1, nobody and u2. That leaves
    // one kept row for each kind of owner.
    entry(4'000'000'000'000, "bot", Cell::null(), Cell::text("u1"));
    entry(4'000'000'001'000, "bot", Cell::null(), Cell::null());
    entry(4'000'000'002'000, "bot", Cell::null(), Cell::text("u2"));
  }

  // Runs with folders on disk: logs of every kind, and (hostile) folder paths that must never
  // be read or removed.
  // The newest combat's replay becomes a real fight journal: two fighters placed, a turn, a walk,
  // a spell that spends AP, a hit and a death. The other replays stay stand-ins that are not
  // fight journals.
  void fight_journal() {
    // Works on the rows already present, so it must run after everything that adds combats. It
    // leaves the model alone when there is no combat table or no combat.
    Table* c = m.table("session_combats");
    Table* replays = m.table("session_combat_replays");
    if (!c || !replays || c->rows.empty()) return;
    // Compares start times as text, which works because they have a fixed layout. The >= lets a
    // later row win a tie.
    std::size_t newest = 0;
    for (std::size_t r = 1; r < c->rows.size(); ++r)
      if (c->at(r, "started_at").s >= c->at(newest, "started_at").s) newest = r;
    const std::int64_t id = c->at(newest, "id").i;
    // Falls back to 0 when the map is not an integer, so the text below is always valid JSON.
    const std::int64_t map = c->at(newest, "map_id").kind == Cell::Kind::Int ? c->at(newest, "map_id").i : 0;
    // The numbers agree with each other, and an edit must keep it so. The walk goes from cell 300
    // over 286 to 272, two steps, so pm falls from 3 to 1. The cast takes pa from 6 to 2. The hit
    // of 120 exceeds the 80 life of fighter 1, so a death follows. The map id is that of the
    // combat row, and one name contains markup and an accent.
    const std::string journal =
        "{\"format\":1,\"combat_map_id\":" + std::to_string(map) +
        ",\"partial\":false,\"truncated\":false,\"fighters\":["
        "{\"rank\":0,\"us\":true,\"summon\":false,\"camp\":\"ally\",\"monster\":null,\"master\":null,"
        "\"level\":50,\"breed\":8,\"companion\":null,\"name\":\"Héros <b>gras</b>\"},"
        "{\"rank\":1,\"us\":false,\"summon\":false,\"camp\":\"enemy\",\"monster\":[101,2],\"master\":null,"
        "\"level\":12,\"breed\":null,\"companion\":null,\"name\":null}],\"moments\":["
        "[0,[[\"values\",0,{\"cell\":300,\"life\":500,\"max_life\":500,\"shield\":0,\"pa\":6,\"pm\":3}],"
        "[\"values\",1,{\"cell\":258,\"life\":80,\"max_life\":80,\"shield\":0,\"pa\":6,\"pm\":3}]]],"
        "[3000,[[\"turn\",{\"who\":0,\"round\":1}]]],"
        "[3500,[[\"move\",{\"who\":0,\"path\":[300,286,272],\"cause\":\"marche\"}]]],"
        "[4200,[[\"cast\",{\"who\":0,\"spell\":161,\"cell\":258,\"target\":1}],"
        "[\"values\",0,{\"cell\":272,\"life\":500,\"max_life\":500,\"shield\":0,\"pa\":2,\"pm\":1}],"
        "[\"hit\",{\"target\":1,\"amount\":120}],[\"death\",{\"who\":1}]]]]}";
    // Cells are in column order: combat_id, recorded_at, format, data. This bypasses row, so a
    // change to the columns of the table must be repeated here.
    const std::vector<Cell> replay{Cell::integer(id), Cell::integer(1'700'000'000 + id), Cell::integer(1), Cell::blob(zlib(journal))};
    for (auto& r : replays->rows)
      if (r[static_cast<std::size_t>(replays->col("combat_id"))] == Cell::integer(id)) {
        // Overwrites the existing replay because combat_id is the primary key; adding a second row
        // would make the insert fail.
        r = replay;
        return;
      }
    // Reached only when the newest combat had no replay, since run gives one to just about half of
    // them.
    replays->add(replay);
  }

  void run_folders(bool large, bool hostile_paths) {
    using Kind = RunFolderFile::Kind;
    // A placeholder for the data root, which is unknown while the model is built. rooted swaps it
    // for the directory when the database is written.
    const std::string root(kRootMarker);
    // Later than the minutes of the ordinary and the broken runs, so these runs come after both in
    // time order.
    std::int64_t minute = 700'000;
    // Adds an ordinary run and then replaces the relative folder path that run wrote. The files
    // themselves are listed separately in m.folders, so a run can point to a folder that is never
    // created.
    auto folder_run = [&](const std::string& id, const std::string& path) {
      run(id, minute += 11, std::string("u1"));
      set_last("sessions", "folder_path", Cell::text(path));
      // Gain samples only for one of them, so the refusing child table leaves others deletable.
      if (Table* g = m.table("session_gain_samples"); g && id != "log-3m")
        std::erase_if(g->rows, [&](const std::vector<Cell>& r) { return r[0] == Cell::text(id); });
    };
    // Three levels deep. The relative links in write_run_folders climb exactly that far, so a
    // change of depth here means changing them too.
    const std::string day = "sessions/u1/2026-01-01/";
    const std::vector<std::pair<std::string, RunFolderFile>> logs = {
        {"log-lines", {day + "log-lines", Kind::Lines}},
        {"log-3m", {day + "log-3m", Kind::Large, 3u << 20}},
        {"log-bad", {day + "log-bad", Kind::InvalidUtf8}},
        {"log-linked", {day + "log-linked", Kind::LinkedLog}},
        {"log-folder-link", {day + "log-folder-link", Kind::LinkedFolder}},
    };
    // The row holds the path below the root marker and the file entry holds it relative to the
    // root. Both come from the same folder string, so they name the same place.
    for (const auto& [id, file] : logs) {
      folder_run(id, root + "/" + file.folder);
      m.folders.push_back(file);
    }
    // Adds a log of 20 << 20 = 20971520 bytes. Only the latest profile asks for it, which spares
    // the hostile one the extra disk space.
    if (large) {
      folder_run("log-20m", root + "/" + day + "log-20m");
      m.folders.push_back({day + "log-20m", Kind::Large, 20u << 20});
    }
    // The row names a folder, but no entry goes into m.folders, so nothing is written there: this
    // is the run whose folder is gone.
    folder_run("log-none", root + "/" + day + "log-none");
    // A file outside the sessions tree. If it is missing or changed after a deletion, something
    // reached beyond the run folders.
    m.folders.push_back({"elsewhere/sentinel.txt", Kind::Sentinel});
    if (!hostile_paths) return;
    // A plain file at a place where a run folder would be; fp-file below points to it.
    m.folders.push_back({day + "plain-file", Kind::Sentinel});
    m.folders.push_back({"sessions/logs/keep.txt", Kind::Sentinel});
    // Each path breaks a different expectation: no root, steps with dots, a place outside
    // sessions, a folder that holds other runs, a link, a file, and the root itself. fp-relative
    // carries no marker, so rooted leaves it as it is.
    const std::pair<std::string, std::string> paths[] = {
        {"fp-relative", day + "log-lines"},
        {"fp-dotdot", root + "/sessions/u1/../log-lines"},
        {"fp-dot", root + "/sessions/./2026-01-01/log-lines"},
        {"fp-outside", root + "/elsewhere"},
        {"fp-sessions", root + "/sessions"},
        {"fp-logs", root + "/sessions/logs"},
        {"fp-a", root + "/sessions/u1"},
        {"fp-link", root + "/" + day + "log-folder-link"},
        {"fp-file", root + "/" + day + "plain-file"},
        {"fp-root", root},
    };
    // Only rows are added here. The files and links these paths lead to were listed above.
    for (const auto& [id, path] : paths) folder_run(id, path);
  }
};

// Adds the ordinary runs. It must be called first, so that the run ids named by the later steps
// exist.
void add_runs(Builder& b, int runs, int source_files, const std::optional<std::string>& only_owner = std::nullopt) {
  for (int i = 0; i < runs; ++i) {
    // Drawn even when a fixed owner is given or the layout has no owner column. Setting only_owner
    // therefore changes who owns the runs and leaves the rest of the data the same.
    const int owner = static_cast<int>(b.rng.range(0, 2));
    const std::optional<std::string> user = only_owner                ? only_owner
                                            : owner == 0 ? std::optional<std::string>("u1")
                                            : owner == 1 ? std::optional<std::string>("u2")
                                                         : std::nullopt;
    char id[16];
    // Five digits keep text order equal to number order up to 99999: r00009 comes before r00010.
    std::snprintf(id, sizeof id, "r%05d", i);
    // Runs start seven minutes apart plus 0 to 3, so each starts later than the one before: run 2
    // falls in 114 to 117 and run 3 in 121 to 124. Start times are unique here, and ties come only
    // from hostile_rows.
    b.run(id, 100 + static_cast<std::int64_t>(i) * 7 + b.rng.range(0, 3), b.l.owner ? user : std::nullopt, source_files);
  }
}

}  // namespace

// The steps run in a fixed order because they share one random sequence and because some read rows
// added by others. The owner and runs options affect only the scale profile; the fault option
// applies to all.
Model make_model(std::string_view profile, std::uint64_t seed, const Options& options) {
  bool known = false;
  for (auto p : kProfiles) known = known || p == profile;
  // Refused here because layout_of would quietly treat a misspelt name as the newest layout.
  if (!known) throw std::invalid_argument("unknown profile: " + std::string(profile));
  Builder b(profile, seed);
  if (profile == "scale") {
    // Set before add_runs, since run reads both sizes. With at most 19 combats, every run has 100
    // events in all.
    b.events_per_run = 100;
    b.combats_max = 19;
    add_runs(b, options.runs.value_or(10'000), 40, options.owner);
    b.journal_and_market(1000);
  } else {
    // The run counts are fixed for each profile, so the options cannot change what these fixtures
    // contain.
    add_runs(b, profile == "oldest" ? 12 : profile == "mid" ? 20 : 30, 3);
    b.journal_and_market(12);
    b.journal_extras();
    // Comes after the ordinary runs and the journal, so the counters have moved on and its ids
    // continue from theirs.
    if (profile == "hostile") b.hostile_rows();
    // The first flag adds the very large log for latest, the second the misleading paths for
    // hostile. Layouts without a folder_path column skip the step.
    if (b.l.sessions_latest) b.run_folders(profile == "latest", profile == "hostile");
    // Last, because the folder runs add combats at later times and the newest one has to be found
    // among all of them.
    if (profile == "latest") b.fight_journal();
    // A child table that refuses deletions: deleting a run with rows there fails whole.
    if (profile == "hostile")
      b.m.after_sql.push_back("CREATE TRIGGER keep_gain_samples BEFORE DELETE ON session_gain_samples "
                              "BEGIN SELECT RAISE(ABORT, 'échantillons protégés'); END");
  }
  // Names the table, the column and the rowid at which a read is to fail. The rows in the model
  // stay complete; only the written database gets the failing view.
  if (options.fault == Fault::FailingView) b.m.failing_view = FailingView{"session_loops", "harvested", 2};
  // Replaces the whole database by noise at writing time. The tables in the model are still
  // filled.
  b.m.random_bytes = options.fault == Fault::RandomBytes;
  return std::move(b.m);
}

namespace {

// Binds by the kind of the cell, so each value is stored with its class wherever the column's
// affinity allows. Parameter numbers start at 1.
void bind_cell(sql::Statement& st, int index, const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::Null: st.bind(index, nullptr); break;
    case Cell::Kind::Int: st.bind(index, c.i); break;
    case Cell::Kind::Real: st.bind(index, c.r); break;
    // Goes straight to the SQLite call with an explicit length, so embedded zero bytes are kept.
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the cell need not outlive the call.
    case Cell::Kind::Text:
      // Invalid UTF-8 is stored as is.
      sqlite3_bind_text(st.handle(), index, c.s.data(), static_cast<int>(c.s.size()), SQLITE_TRANSIENT);
      break;
    case Cell::Kind::Blob:
      // An empty string still has a non-null data pointer, so an empty blob is stored as a blob of
      // length zero. With a null pointer SQLite would store NULL.
      sqlite3_bind_blob(st.handle(), index, c.s.data(), static_cast<int>(c.s.size()), SQLITE_TRANSIENT);
      break;
  }
}

}  // namespace

// Expects a file without these tables, since plain CREATE TABLE fails when one exists; write_root
// removes the old file first. The order is tables and rows, then the failing view if asked for,
// then the statements in after_sql.
void write_database(const Model& model, const stdfs::path& file) {
  stdfs::create_directories(file.parent_path());
  if (model.random_bytes) {
    // Seeded from the model, so the noise is the same on each run. The stream truncates an
    // existing file, which leaves exactly these 8192 bytes.
    Rng rng(model.seed);
    std::string bytes(8192, '\0');
    for (auto& ch : bytes) ch = static_cast<char>(rng.next());
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return;
  }
  auto db = sql::Database::open(file, {sql::OpenMode::ReadWriteCreate});
  // Set before the transaction opens, because SQLite ignores a change of foreign_keys inside one.
  // Without enforcement, rows may be written whether or not their parent exists. The DELETE
  // journal mode leaves no write-ahead log beside the file.
  db.exec("PRAGMA foreign_keys = OFF; PRAGMA journal_mode = DELETE; PRAGMA synchronous = OFF;");
  // One transaction around everything spares a commit for each row, which counts with thousands of
  // runs.
  sql::Transaction tx(db);
  for (const auto& t : model.tables) {
    const bool viewed = model.failing_view && model.failing_view->table == t.name;
    std::string create = t.create_sql;
    // A table with a failing view is stored under another name, session_loops as
    // session_loops_rows, because the view needs the original name.
    const std::string stored = viewed ? t.name + "_rows" : t.name;
    // Replaces the first occurrence only, which is the table name after CREATE TABLE.
    if (viewed) create.replace(create.find(t.name), t.name.size(), stored);
    db.exec(create);
    // Naming the columns makes the insert independent of their order in the CREATE statement. Two
    // columns a and b end as "(a, b) VALUES (?1, ?2)".
    std::string insert = "INSERT INTO " + stored + " (" ;
    std::string values;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      insert += (i ? ", " : "") + t.columns[i];
      values += (i ? ", ?" : "?") + std::to_string(i + 1);
    }
    auto st = db.prepare(insert + ") VALUES (" + values + ")");
    for (const auto& r : t.rows) {
      // Binds every cell of the row, NULL ones included, so no value of the previous row can
      // remain in the reused statement.
      for (std::size_t i = 0; i < r.size(); ++i) bind_cell(st, static_cast<int>(i) + 1, r[i]);
      st.run();
      // A statement has to be reset before it can be bound and run again.
      st.reset();
    }
    if (viewed) {
      // Copies every column through, apart from the one meant to fail. For row 2 that column
      // becomes abs of the smallest 64-bit integer, for which SQLite raises an overflow error. The
      // query succeeds until it reaches that row, so a reader meets the failure halfway through
      // its results.
      std::string select;
      for (const auto& c : t.columns)
        select += (select.empty() ? "" : ", ") +
                  (c == model.failing_view->column
                       ? "CASE WHEN rowid = " + std::to_string(model.failing_view->row) +
                             " THEN abs(-9223372036854775808) ELSE " + c + " END AS " + c
                       : c);
      db.exec("CREATE VIEW " + t.name + " AS SELECT " + select + " FROM " + stored);
    }
  }
  // After the rows, so the indexes are built over finished tables.
  for (const auto& s : model.after_sql) db.exec(s);
  tx.commit();
}

// Depends only on its argument, so the expected content of a log can be worked out again without
// reading the disk.
std::string run_folder_log(const RunFolderFile& file) {
  switch (file.kind) {
    case RunFolderFile::Kind::Lines:
      return "Démarrage de " + file.folder + "\nBoucle 1\nFin\n";
    case RunFolderFile::Kind::Large: {
      std::string text;
      // The loop stops at the first line that reaches the size, so the text may run over by less
      // than one line. The extra 64 bytes are enough for that and avoid another allocation.
      text.reserve(file.bytes + 64);
      for (int n = 0; text.size() < file.bytes; ++n) text += "ligne " + std::to_string(n) + " du journal, récolte\n";
      return text;
    }
    case RunFolderFile::Kind::InvalidUtf8:
      return "octets \xff\xfe invalides\n";
    // Sentinels get a fixed short text. The two link kinds never get here from write_run_folders,
    // which writes their targets itself.
    default:
      return "keep";
  }
}

namespace {

// The run folders, files and links of the model under the data root `dir` (links relative, so
// a copied root keeps them).
void write_run_folders(const Model& model, const stdfs::path& dir) {
  using Kind = RunFolderFile::Kind;
  for (const auto& f : model.folders) {
    const stdfs::path at = dir / f.folder;
    // For a sentinel or a linked folder only the parent is made, because the path itself becomes a
    // file or a link. Creating the folder would leave no room for either.
    stdfs::create_directories(f.kind == Kind::Sentinel || f.kind == Kind::LinkedFolder ? at.parent_path() : at);
    // Binary mode stops line ends from being translated, so the bytes on disk equal the text on
    // every platform.
    auto write = [](const stdfs::path& file, const std::string& text) {
      std::ofstream(file, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    };
    switch (f.kind) {
      case Kind::Lines:
      case Kind::Large:
      case Kind::InvalidUtf8:
        write(at / "session.log", run_folder_log(f));
        break;
      case Kind::LinkedLog:
        stdfs::create_directories(dir / "elsewhere");
        write(dir / "elsewhere" / "linked.log", "journal d'ailleurs\n");
        // A relative link is resolved from the folder that holds it. From
        // sessions/u1/2026-01-01/log-linked, four steps up lead to the data root. Creating a link
        // where one exists throws, so the root must not already contain it.
        stdfs::create_symlink("../../../../elsewhere/linked.log", at / "session.log");
        break;
      case Kind::LinkedFolder:
        stdfs::create_directories(dir / "elsewhere");
        write(dir / "elsewhere" / "session.log", "journal d'ailleurs\n");
        // One step fewer than for the linked log: here the link is itself the run folder, so it is
        // held by sessions/u1/2026-01-01, three levels below the root.
        stdfs::create_directory_symlink("../../../elsewhere", at);
        break;
      case Kind::Sentinel:
        write(at, run_folder_log(f));
        break;
    }
  }
}

// The model as written under `dir`: folder paths naming the data root get its real path.
Model rooted(const Model& model, const stdfs::path& dir) {
  // Works on a copy, so the caller's model keeps the marker and can be written to another
  // directory or passed to the oracle.
  Model m = model;
  if (Table* s = m.table("sessions"); s && s->has("folder_path")) {
    const auto c = static_cast<std::size_t>(s->col("folder_path"));
    // Only text that starts with the marker changes. The marker alone becomes the root itself, and
    // marker plus "/elsewhere" becomes the root plus "/elsewhere". NULL and relative paths are
    // left as they are.
    for (auto& r : s->rows)
      if (r[c].kind == Cell::Kind::Text && r[c].s.starts_with(kRootMarker))
        r[c].s = dir.string() + r[c].s.substr(kRootMarker.size());
  }
  return m;
}

}  // namespace

// Writes the whole tree, with the manifest last. cached_root looks for both the manifest and the
// database before it accepts a tree.
void write_root(const Model& model, const stdfs::path& dir) {
  const stdfs::path db = dir / "sessions" / "sessions.db";
  // A database left from an earlier call would make the CREATE TABLE statements fail. Removing a
  // file that is not there is no error.
  stdfs::remove(db);
  write_database(rooted(model, dir), db);
  write_run_folders(model, dir);
  json::Value manifest = json::Value::object();
  manifest["profile"] = model.profile;
  manifest["seed"] = model.seed;
  manifest["layout_version"] = kLayoutVersion;
  // Worked out from the model with the marker still in its folder paths, not from the rooted copy
  // that went into the database.
  manifest["cases"] = oracle_cases(model);
  manifest["cases_after_startup"] = oracle_cases(after_startup(model));
  // The writer cases start from the upgraded model, as do the cases above them, and not from the
  // layout on disk.
  manifest["writer_cases"] = writer_cases(after_startup(model));
  std::ofstream(dir / "manifest.json") << json::to_pretty(manifest);
}

// Returns a changed copy that describes the tables after the upgrade. Only columns and rows are
// adjusted, while create_sql of changed tables stays old, so the result suits the oracle and must
// not be passed to write_database.
Model after_startup(const Model& model) {
  Model m = model;
  // Noise has no tables to upgrade, so the model comes back unchanged.
  if (m.random_bytes) return m;
  if (Table* s = m.table("sessions"); s && !s->has("end_cause")) {
    // The rows are widened together with the columns, each by one null cell, because lookups index
    // a row by column position.
    s->columns.push_back("end_cause");
    for (auto& r : s->rows) r.emplace_back();
  }
  // The old loot table is known by its session_id column without a combat_id. It must be renamed
  // before the block below adds the new table under the same name, or a lookup would find the old
  // one first.
  if (Table* loot = m.table("session_combat_loot"); loot && loot->has("session_id") && !loot->has("combat_id"))
    loot->name = "session_combat_loot_v10_session";
  // Gives old layouts the combat tables, all of them empty. The later challenge columns are not
  // among them.
  if (!m.table("session_combats")) {
    m.tables.push_back(make_table("session_combats", {"id", "session_id", "started_at", "duration_s", "map_id", "map_coords",
                                                      "outcome", "initiated_by", "abandoned", "turns", "life_start",
                                                      "life_end", "damage_done", "damage_taken", "kamas_gained",
                                                      "experience_gained"}));
    m.tables.push_back(make_table("session_combat_monsters", {"combat_id", "monster_id", "grade", "killed"}));
    m.tables.push_back(make_table("session_combat_loot", {"combat_id", "item_id", "quantity", "resource_type", "kamas"}));
    m.tables.push_back(make_table("session_combat_replays", {"combat_id", "recorded_at", "format", "data"}));
  }
  // Taken before any row is removed, so it keeps the highest id ever used. With twelve plain rows
  // and the six extras it stays 18, even though rows 13 and 15 are dropped as duplicates below.
  // The table uses AUTOINCREMENT, which does not hand out old ids again.
  if (const Table* j = m.table("journal_entries"))
    for (const auto& r : j->rows)
      if (r[0].kind == Cell::Kind::Int) m.journal_sequence = std::max(m.journal_sequence, r[0].i);
  if (Table* j = m.table("journal_entries"); j && !j->has("user_id")) {
    // The existing rows are one group of columns too short. They are all cleared in the next step,
    // so they need no padding.
    j->columns.insert(j->columns.end(), {"event_code", "params", "user_id"});
    j->rows.clear();
  } else if (j) {
    // The open removes duplicates of the nine values (NULL and '' alike), keeping the first id.
    std::set<std::string> seen;
    // Drops a row when its key was seen before. The rows stand in id order, so the lowest id of
    // each group stays.
    std::erase_if(j->rows, [&](const std::vector<Cell>& r) {
      std::string key;
      for (const char* c : {"timestamp", "category", "severity", "message", "detail", "session_id", "event_code", "params", "user_id"}) {
        const Cell& v = r[static_cast<std::size_t>(j->col(c))];
        // The prefix keeps the integer 5 apart from the text "5". NULL and empty text both give a
        // bare "t", which makes them equal.
        key += v.kind == Cell::Kind::Int ? "i" + std::to_string(v.i) : "t" + v.s;
        // Closes each field. Without it, "ab" followed by "c" could give the same key as "a"
        // followed by "bc".
        key += '\x01';
      }
      // insert reports false in second when the key is already there, so a repeated row returns
      // true here and is erased.
      return !seen.insert(key).second;
    });
  }
  return m;
}

// Returns a directory for this profile and seed, building it only when it is absent or incomplete.
// It always uses the default options, so variants with a fault or another run count have to be
// made through make_model and write_root.
stdfs::path cached_root(std::string_view profile, std::uint64_t seed, const stdfs::path& cache_dir) {
  // The version is part of the name, so raising kLayoutVersion is what retires old directories. A
  // change to the generated data without a new version would go on serving the old data from the
  // cache.
  const stdfs::path dir = cache_dir / (std::string(profile) + "-" + std::to_string(seed) + "-v" + std::to_string(kLayoutVersion));
  if (stdfs::exists(dir / "manifest.json") && stdfs::exists(dir / "sessions" / "sessions.db")) return dir;
  // Built next to the target, so the final rename stays on one file system and a build cut short
  // is never found under the final name.
  const stdfs::path staging = dir.string() + ".tmp";
  // Clears what an interrupted build left behind. Existing links there would make write_root
  // throw.
  stdfs::remove_all(staging);
  write_root(make_model(profile, seed), staging);
  // An incomplete target is removed first, since a directory cannot be renamed onto one that has
  // content.
  stdfs::remove_all(dir);
  stdfs::rename(staging, dir);
  return dir;
}

}  // namespace pm::gen
