/*
 * Computes the answer that each command should give by scanning the in-memory model with plain
 * loops instead of running SQL. expected_answer builds a View, which indexes the model's rows by
 * run and applies the account filter, then hands over to one function per command and returns
 * either a value or an error prefix. Cells are compared by SQLite's ordering rules and read
 * through strict helpers that throw Unreadable on a wrong storage class; list commands then leave
 * out the row, while commands that compute totals may fail as a whole. SqlFailure stands for a
 * statement that fails. oracle_cases and writer_cases run these functions over fixed arguments and
 * accounts to produce the JSON test cases, with normalized and digest_of shaping the expected
 * values.
 */
#include "oracle.hpp"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstring>
#include <map>
#include <set>

#include "core/json/parse.hpp"
#include "core/text/utf8.hpp"
#include "generate.hpp"

namespace pm::gen {

namespace {

using K = Cell::Kind;

// Thrown by the reading helpers when a cell does not have the storage class its field needs. Where
// it is caught decides the outcome: inside a row loop it costs that row, around a whole
// computation, as in entity_figures, it turns the answer into an error.
struct Unreadable {};
// Stands for a statement that fails while it runs, such as a SUM past 64 bits. Some commands catch
// it and put their own prefix before the message; when it reaches expected_answer, the message is
// used unchanged as the error prefix.
struct SqlFailure {
  std::string message;
};

// ---- SQLite value rules ----

int rank(const Cell& c) {
  // SQLite's order of storage classes: NULL, then numbers, then text, then blobs. Int and Real
  // share a rank so that compare orders them by value, for instance 1.5 before 2.
  switch (c.kind) {
    case K::Null: return 0;
    case K::Int:
    case K::Real: return 1;
    case K::Text: return 2;
    case K::Blob: return 3;
  }
  return 0;
}
// Text, blobs and NULL count as 0.0. Integers beyond 2^53 can lose their low digits in the
// conversion, so code that needs exact integers works on the `i` field instead.
double num(const Cell& c) { return c.kind == K::Int ? static_cast<double>(c.i) : c.kind == K::Real ? c.r : 0.0; }

// SQLite's comparison of two values (no collation but BINARY).
int compare(const Cell& a, const Cell& b) {
  // Different ranks settle the order without a look at the values: the integer 500 comes before
  // the text "1", and NULL comes before both.
  if (rank(a) != rank(b)) return rank(a) < rank(b) ? -1 : 1;
  // Two NULLs count as the same value here, which is what sorting and grouping need. equal() adds
  // the other rule, that NULL matches nothing in a join or filter.
  if (rank(a) == 0) return 0;
  if (rank(a) == 1) {
    // Two integers are compared as integers because large neighbours collapse as doubles:
    // 9007199254740993 and 9007199254740992 would come out the same.
    if (a.kind == K::Int && b.kind == K::Int) return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    return num(a) < num(b) ? -1 : num(a) > num(b) ? 1 : 0;
  }
  // memcmp works on unsigned bytes over the common length, so accented UTF-8 letters sort after
  // ASCII ones. When the common part is the same, the shorter value comes first: "ab" before
  // "abc". Start times in the bot's text form therefore sort by time.
  const int c = std::memcmp(a.s.data(), b.s.data(), std::min(a.s.size(), b.s.size()));
  if (c) return c < 0 ? -1 : 1;
  return a.s.size() < b.s.size() ? -1 : a.s.size() > b.s.size() ? 1 : 0;
}
// "=" between a column and a value (NULL never equal).
bool equal(const Cell& a, const Cell& b) { return !a.is_null() && !b.is_null() && compare(a, b) == 0; }
bool text_is(const Cell& a, std::string_view s) { return a.kind == K::Text && a.s == s; }
// SQL's "x > 0": NULL fails, a number is tested by value, and a text or blob passes because its
// class ranks above numbers.
bool above_zero(const Cell& c) { return !c.is_null() && (rank(c) > 1 || num(c) > 0); }

// SUM(): NULL when every value is NULL; integer while every value is an integer; else real
// (texts and blobs count as 0.0 here: the generator stores no numeric texts).
struct Sum {
  // `any` separates a sum over nothing but NULLs, which is NULL, from a sum that happens to be 0.
  // `real` is set by the first value that is not an integer and stays set.
  bool any = false, real = false;
  std::int64_t i = 0;
  double r = 0;
  void add(const Cell& c) {
    if (c.is_null()) return;
    any = true;
    if (c.kind == K::Int && !real) {
      // Overflow is an error only while the sum is still an integer one. After a real has been
      // added the total goes on as a double: the largest 64-bit integer plus 1 throws, but with
      // 0.5 added before the 1 it does not.
      if (__builtin_add_overflow(i, c.i, &i)) throw SqlFailure{"integer overflow"};
      r += static_cast<double>(c.i);
    } else {
      // On the switch to real the double total is taken again from the exact integer total. Adding
      // 2, 3, 0.5 and 1 goes 2, 5, 5.5, 6.5 and ends as a Real.
      if (!real) r = static_cast<double>(i);
      real = true;
      r += num(c);
    }
  }
  Cell value() const { return !any ? Cell::null() : real ? Cell::real(r) : Cell::integer(i); }
  // COALESCE(SUM(x), 0). The fallback is an integer zero, so integer() accepts an empty sum; a sum
  // that became Real stays Real and integer() refuses it.
  Cell or_zero() const { return any ? value() : Cell::integer(0); }
};
Cell coalesce(const Cell& c, const Cell& fallback) { return c.is_null() ? fallback : c; }

// ---- Reading classes ----

std::string text(const Cell& c) {
  // There is no conversion between classes: an integer in a text column is as unreadable as
  // invalid UTF-8. The UTF-8 test also keeps bytes that JSON cannot carry out of the answers.
  if (c.kind != K::Text || !text::is_valid_utf8(c.s)) throw Unreadable{};
  return c.s;
}
// NULL becomes JSON null, but a wrong class still throws. A blob in a nullable column therefore
// costs the row, where a NULL there does not.
json::Value opt_text(const Cell& c) { return c.is_null() ? json::Value(nullptr) : json::Value(text(c)); }
std::int64_t integer(const Cell& c) {
  // Whole reals are refused too: 3.0 is not read as 3. This is how one REAL cell in a summed
  // column ends up making the total unreadable.
  if (c.kind != K::Int) throw Unreadable{};
  return c.i;
}
json::Value opt_integer(const Cell& c) { return c.is_null() ? json::Value(nullptr) : json::Value(integer(c)); }
// Integers and reals both come out as a double, so a duration stored as the integer 60 is given as
// 60.0 in the answer.
json::Value opt_number(const Cell& c) {
  if (c.is_null()) return nullptr;
  if (c.kind != K::Int && c.kind != K::Real) throw Unreadable{};
  return num(c);
}
json::Value opt_flag(const Cell& c) { return c.is_null() ? json::Value(nullptr) : json::Value(integer(c) != 0); }

// ---- The model, indexed ----

struct Rows {
  const Table* t = nullptr;
  std::vector<std::size_t> rows;
};

// Read-only index over one Model. It keeps a reference to the model and indexes of its rows, so
// the model must outlive the view and must not gain or lose rows in the meantime; writer_cases
// therefore changes its copy of the model first and builds the view afterwards.
struct View {
  const Model& m;
  const Table* sessions;
  std::map<std::string, std::vector<std::size_t>> by_session;  // "<table>\x01<session id>"

  explicit View(const Model& model) : m(model), sessions(model.table("sessions")) {
    for (const auto& t : m.tables) {
      if (!t.has("session_id")) continue;
      for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const Cell& s = t.at(r, "session_id");
        // Row numbers are added in ascending order, so of() returns a run's rows in table order,
        // and the stable sorts further down keep that order for ties. Rows whose session_id is not
        // text are not indexed and so belong to no run.
        if (s.kind == K::Text) by_session[t.name + "\x01" + s.s].push_back(r);
      }
    }
    // This has to be done by the constructor, since harvest_amount relies on the set of recorded
    // runs from its first call.
    find_recorded();
  }
  const std::vector<std::size_t>& of(std::string_view table, const std::string& id) const {
    // A table or run without rows gives one shared empty list, so callers can loop over the result
    // without testing it first.
    static const std::vector<std::size_t> kNone;
    auto it = by_session.find(std::string(table) + "\x01" + id);
    return it == by_session.end() ? kNone : it->second;
  }
  bool has(std::string_view table, std::initializer_list<std::string_view> columns = {}) const {
    const Table* t = m.table(table);
    if (!t) return false;
    for (auto c : columns)
      if (!t->has(c)) return false;
    return true;
  }
  bool combats() const {
    // Combat figures count only when all of these columns exist; with one of them absent the
    // callers behave as if there were no combats table. loot() builds on this because loot rows
    // reach their run only through a combat.
    return has("session_combats", {"session_id", "started_at", "kamas_gained", "experience_gained", "outcome", "abandoned"});
  }
  bool loot() const { return combats() && has("session_combat_loot", {"combat_id", "item_id", "quantity", "kamas"}); }

  // The owner rule of the account filter.
  bool visible(std::size_t run, const std::optional<std::string>& user) const {
    // Without an account no run is visible, not even a run that has no owner.
    if (!user) return false;
    // A layout without the user_id column has no notion of owner, so any given account sees all
    // its runs.
    if (!sessions->has("user_id")) return true;
    const Cell& owner = sessions->at(run, "user_id");
    // Ownerless runs are shared: u1 sees its own runs and those with a NULL owner, but not those
    // of u2. An owner stored as something other than text or NULL matches nobody.
    return owner.is_null() || text_is(owner, *user);
  }
  // account_session_ids: the given ids that name visible runs, once each.
  std::vector<std::string> kept(const std::vector<std::string>& ids, const std::optional<std::string>& user) const {
    // Works from the table towards the request, so unknown ids and ids of other accounts just drop
    // out, with no error.
    std::set<std::string> wanted(ids.begin(), ids.end());
    std::vector<std::string> out;
    for (std::size_t r = 0; r < sessions->rows.size(); ++r) {
      const Cell& id = sessions->at(r, "id");
      if (id.kind == K::Text && wanted.count(id.s) && visible(r, user)) {
        out.push_back(text(id));
        // Erasing the id once it is found gives one entry per id even if two rows of the table
        // carry the same one.
        wanted.erase(id.s);
      }
    }
    // Byte order of the ids. rows_of appends the rows run by run, so this sort is what makes its
    // result ordered by session id, whatever order the caller asked in.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Rows of `table` whose session is among `ids`, sorted by session id then by `key`.
  std::vector<std::size_t> rows_of(std::string_view table, const std::vector<std::string>& ids,
                                   const std::function<int(std::size_t, std::size_t)>& then) const {
    // Expects ids as kept() returns them, sorted and without repeats; a repeated id would repeat
    // its rows. `then` gives a three-way result like compare(), and rows it calls the same stay in
    // table order.
    std::vector<std::size_t> out;
    for (const auto& id : ids) {
      std::vector<std::size_t> rows = of(table, id);
      std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) { return then(a, b) < 0; });
      out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
  }
  // The per-run quantity rule (harvest_quantity_expr): the runs that recorded a quantity.
  std::set<std::string> recorded;
  void find_recorded() {
    const Table* h = m.table("session_harvests");
    // Without a quantity column no run can have recorded one, and harvest_amount falls back to the
    // counts for all rows.
    if (!h || !h->has("quantity")) return;
    // One quantity above zero is enough to mark the whole run, whichever of the two harvest tables
    // holds it.
    for (std::size_t r = 0; r < h->rows.size(); ++r)
      if (above_zero(h->at(r, "quantity")) && h->at(r, "session_id").kind == K::Text) recorded.insert(h->at(r, "session_id").s);
    const Table* bh = m.table("session_block_harvests");
    const Table* b = m.table("session_blocks");
    if (!bh || !b || !bh->has("quantity")) return;
    // Block harvests carry no session id, so the run is reached through the block: block_id to the
    // block's id, then to its session_id. Rows without an integer block id or a known block mark
    // nothing.
    std::map<std::int64_t, std::string> block_run;
    for (std::size_t r = 0; r < b->rows.size(); ++r)
      if (b->at(r, "id").kind == K::Int && b->at(r, "session_id").kind == K::Text) block_run[b->at(r, "id").i] = b->at(r, "session_id").s;
    for (std::size_t r = 0; r < bh->rows.size(); ++r)
      if (above_zero(bh->at(r, "quantity")) && bh->at(r, "block_id").kind == K::Int && block_run.count(bh->at(r, "block_id").i))
        recorded.insert(block_run[bh->at(r, "block_id").i]);
  }
  bool records_quantities(const std::string& id) const { return recorded.count(id) > 0; }
  Cell harvest_amount(const Table& t, std::size_t r, const std::string& session) const {
    // Quantity or count is chosen per run, not per row. For rows (count 4, quantity 9) and (count
    // 3, quantity NULL) the run recorded quantities, so the amounts are 9 and 0; had both
    // quantities been NULL, they would be 4 and 3. The column test looks at session_harvests even
    // when `t` is the block table, so that table must exist.
    if (!m.table("session_harvests")->has("quantity")) return coalesce(t.at(r, "count"), Cell::integer(0));
    return records_quantities(session) ? coalesce(t.at(r, "quantity"), Cell::integer(0))
                                       : coalesce(t.at(r, "count"), Cell::integer(0));
  }
};

std::vector<std::string> string_list(const json::Value& v) {
  std::vector<std::string> out;
  for (const auto& s : v) out.push_back(s.get<std::string>());
  return out;
}
std::optional<std::string> opt_arg(const json::Value& args, const char* key) {
  // An absent key and an explicit null both mean that no filter was given. An empty string is a
  // filter like any other and matches only empty texts.
  if (!args.contains(key) || args[key].is_null()) return std::nullopt;
  return args[key].get<std::string>();
}

// ---- The commands ----

json::Value history(const View& v, const json::Value& args, const std::optional<std::string>& user) {
  // Works in two stages: filter, sort and page the runs, then add up the combats, loot, hunts,
  // pauses and costs of those that remain. An unreadable run is dropped only in the second stage,
  // so it still takes a place on the page: with limit 3 and one broken run among the three, two
  // come back.
  const Table& s = *v.sessions;
  std::vector<std::size_t> runs;
  for (std::size_t r = 0; r < s.rows.size(); ++r) {
    bool pass = v.visible(r, user);
    // The filters add up, and each needs an exact text match, so a run with a NULL source_file
    // fails any sourceFile filter.
    for (auto [key, column] : {std::pair{"sourceFile", "source_file"}, {"sessionType", "type"}, {"status", "status"}})
      if (auto want = opt_arg(args, key)) pass = pass && text_is(s.at(r, column), *want);
    if (pass) runs.push_back(r);
  }
  // Newest first, runs of one start time by id, both descending; a page after the cursor's run.
  auto after = [&](std::size_t a, const Cell& started, const Cell& id) {
    // True when run `a` stands further down the list than the given start and id: an earlier
    // start, or the same start and a smaller id. The sort and the cursor share this test, which
    // keeps pages from overlapping or leaving gaps.
    const int c = compare(s.at(a, "started_at"), started);
    return c < 0 || (c == 0 && compare(s.at(a, "id"), id) < 0);
  };
  // The arguments are swapped on purpose: `a` goes before `b` when `b` lies after `a`. Runs with a
  // NULL start end up last, since NULL is the lowest value in a descending list.
  std::stable_sort(runs.begin(), runs.end(), [&](auto a, auto b) { return after(b, s.at(a, "started_at"), s.at(a, "id")); });
  if (args.contains("cursor") && !args["cursor"].is_null()) {
    const Cell started = Cell::text(args["cursor"]["startedAt"].get<std::string>());
    const Cell id = Cell::text(args["cursor"]["id"].get<std::string>());
    // SQL's (started_at, id) < (?, ?): NULL where a NULL decides, and NULL passes no run.
    std::erase_if(runs, [&](std::size_t r) {
      const Cell& start = s.at(r, "started_at");
      if (start.kind == Cell::Kind::Null) return true;
      if (compare(start, started) == 0 && s.at(r, "id").kind == Cell::Kind::Null) return true;
      // The cursor's own run is excluded too. With the cursor at "tie-b" and three runs of that
      // start time, only "tie-a" and the earlier starts remain.
      return !after(r, started, id);
    });
  }
  // Only a JSON true switches the limit off; any other type in "unlimited" counts as not given.
  const bool unlimited = args.contains("unlimited") && args["unlimited"].is_boolean() && args["unlimited"].get<bool>();
  const std::size_t limit = args.contains("limit") && !args["limit"].is_null() ? args["limit"].get<std::size_t>() : 100;
  // At most the largest page: a larger limit, or an unlimited list that does not fit, is refused.
  if ((unlimited ? runs.size() : limit) > 1000) throw SqlFailure{"❌ Trop de sessions demandées : "};
  if (!unlimited && runs.size() > limit) runs.resize(limit);

  const Table* combats = v.m.table("session_combats");
  const Table* loot = v.m.table("session_combat_loot");
  const Table* events = v.m.table("session_events");
  const Table* hunts = v.m.table("session_hunts");
  // Built once per call so that finding the loot of a combat is a lookup. Scanning the loot table
  // for every combat of every listed run would be far too slow on the scale profile.
  std::map<std::int64_t, std::vector<std::size_t>> loot_by_combat;
  if (v.loot())
    for (std::size_t r = 0; r < loot->rows.size(); ++r)
      if (loot->at(r, "combat_id").kind == K::Int) loot_by_combat[loot->at(r, "combat_id").i].push_back(r);

  json::Value out = json::Value::array();
  for (auto r : runs) {
    try {
      // A non-text id becomes an empty string for the lookups only; text() on the same cell below
      // then throws and drops the run.
      const std::string id = s.at(r, "id").kind == K::Text ? s.at(r, "id").s : "";
      // Reads columns that older layouts do not have. The fallback stands in for an absent column
      // only: a NULL in an existing column comes through as NULL, hence the extra coalesce on the
      // kamas fields.
      auto probed = [&](const char* column, Cell fallback) { return s.has(column) ? s.at(r, column) : fallback; };
      // Each related table is summed on its own, so a run with two combats and three pauses does
      // not count its pauses twice or its combats three times, as a plain join of both would.
      Sum combat_kamas, loot_qty, loot_value, experience, bonus, pauses, consumables, fees;
      bool null_experience = false;
      if (v.combats())
        for (auto c : v.of("session_combats", id)) {
          combat_kamas.add(combats->at(c, "kamas_gained"));
          experience.add(combats->at(c, "experience_gained"));
          // One combat with unknown experience makes the run's figure unknown. Adding up the
          // others would give a number that looks complete but is too low.
          null_experience = null_experience || combats->at(c, "experience_gained").is_null();
          if (v.loot() && combats->at(c, "id").kind == K::Int)
            for (auto l : loot_by_combat[combats->at(c, "id").i]) {
              loot_qty.add(loot->at(l, "quantity"));
              loot_value.add(loot->at(l, "kamas"));
            }
        }
      if (hunts && hunts->has("bonus_experience"))
        for (auto h : v.of("session_hunts", id)) bonus.add(hunts->at(h, "bonus_experience"));
      if (events)
        for (auto e : v.of("session_events", id))
          if (text_is(events->at(e, "event_type"), "pause")) pauses.add(events->at(e, "duration_s"));
      if (const Table* t = v.m.table("session_consumables"))
        for (auto k : v.of("session_consumables", id)) consumables.add(t->at(k, "value"));
      if (const Table* t = v.m.table("session_sales"))
        for (auto k : v.of("session_sales", id)) fees.add(t->at(k, "fee"));

      const Cell& duration = s.at(r, "duration_s");
      Cell played = duration;
      // Played time is the duration minus the pauses, with a floor of zero: 600 with 45 of pauses
      // gives 555, and 30 with 45 gives 0. Without an events table, or with a NULL duration, the
      // stored duration stands as it is.
      if (events && !duration.is_null()) {
        const Cell p = pauses.any ? pauses.value() : Cell::real(0.0);
        const double left = num(duration) - num(p);
        played = left > 0 ? ((duration.kind == K::Int && p.kind == K::Int) ? Cell::integer(duration.i - p.i)
                                                                             : Cell::real(left))
                          : Cell::real(0.0);
      }
      // The object is filled field by field and added to the list only at the end, so a throw on
      // any field leaves no half-filled run behind.
      json::Value o = json::Value::object();
      o["id"] = text(s.at(r, "id"));
      o["type"] = text(s.at(r, "type"));
      o["name"] = text(s.at(r, "name"));
      o["source_file"] = opt_text(s.at(r, "source_file"));
      o["started_at"] = text(s.at(r, "started_at"));
      o["ended_at"] = opt_text(s.at(r, "ended_at"));
      o["duration_s"] = opt_number(duration);
      o["status"] = text(s.at(r, "status"));
      // These counters are required: a NULL or a REAL in one of them drops the whole run from the
      // list.
      for (const char* c : {"loop_count", "combat_count", "deposit_count", "harvest_count", "maps_visited", "error_count"})
        o[c] = integer(s.at(r, c));
      o["kamas_spent"] = integer(coalesce(probed("kamas_spent", Cell::integer(0)), Cell::integer(0)));
      o["kamas_value"] = integer(coalesce(probed("kamas_value", Cell::integer(0)), Cell::integer(0)));
      o["price_observed_at"] = opt_text(probed("price_observed_at", Cell::null()));
      o["session_limit_s"] = opt_number(probed("session_limit_s", Cell::null()));
      o["combat_kamas_won"] = integer(combat_kamas.or_zero());
      o["loot_quantity"] = integer(loot_qty.or_zero());
      o["loot_value"] = integer(loot_value.or_zero());
      o["played_s"] = opt_number(played);
      for (const char* c : {"time_harvest_s", "time_combat_s", "time_travel_s", "time_pause_s", "time_depot_s",
                            "time_havresac_s", "time_sale_s"})
        o[c] = opt_number(probed(c, Cell::null()));
      o["consumables_value"] = integer(consumables.or_zero());
      o["sale_fees"] = integer(fees.or_zero());
      o["private_message_count"] = opt_integer(probed("private_message_count", Cell::null()));
      // The key is left out, not set to null, unless the run was aborted and has a cause. Even
      // then the cause must be readable, or the run is dropped.
      if (s.has("end_cause") && text_is(s.at(r, "status"), "aborted") && !s.at(r, "end_cause").is_null())
        o["end_cause"] = text(s.at(r, "end_cause"));
      // Null means unknown and is kept apart from 0: a layout without usable combat tables gives
      // null, while a run that had no combats gives 0 plus its hunt bonus.
      if (!v.combats() || null_experience) {
        o["experience_gained"] = nullptr;
      } else {
        const Cell a = experience.or_zero(), b = bonus.or_zero();
        std::int64_t sum = 0;
        const bool ints = a.kind == K::Int && b.kind == K::Int;
        // Integer addition is tried first. If it overflows, or if a real total reaches the 64-bit
        // bound, the run stays in the list with a null figure and a marker instead of being
        // dropped or failing the command.
        if (ints && !__builtin_add_overflow(a.i, b.i, &sum)) {
          o["experience_gained"] = sum;
        } else if (ints || std::abs(num(a) + num(b)) >= 9.223372036854775807e18) {
          // Past the 64-bit range: listed, with the overflow marked.
          o["experience_gained"] = nullptr;
          o["experience_overflow"] = true;
        } else {
          // A real total within the range is still not an integer, so integer() throws here and
          // the run is left out of the list.
          o["experience_gained"] = integer(Cell::real(num(a) + num(b)));
        }
      }
      out.push_back(std::move(o));
    } catch (const Unreadable&) {
    }
  }
  return out;
}

Expected summary(const View& v, const json::Value& args, const std::optional<std::string>& user) {
  // Computes the totals in stages that each have their own error text: harvests, combat kamas,
  // loot value, then the remaining figures. The order matters when more than one of them is
  // broken, because the first failing stage decides which error is returned.
  const Table& s = *v.sessions;
  const auto source = opt_arg(args, "sourceFile");
  std::vector<std::size_t> runs;
  for (std::size_t r = 0; r < s.rows.size(); ++r)
    if (v.visible(r, user) && (!source || text_is(s.at(r, "source_file"), *source))) runs.push_back(r);

  Expected e;
  // Harvest total.
  Sum harvests;
  // The per-resource rows are preferred, and they follow the quantity rule of harvest_amount. The
  // counter kept on the run itself is used only where the session_harvests table does not exist.
  try {
    if (const Table* h = v.m.table("session_harvests")) {
      for (auto r : runs)
        if (s.at(r, "id").kind == K::Text)
          for (auto k : v.of("session_harvests", s.at(r, "id").s)) harvests.add(v.harvest_amount(*h, k, s.at(r, "id").s));
    } else {
      for (auto r : runs) harvests.add(s.at(r, "harvest_count"));
    }
  } catch (const SqlFailure&) {
    return {false, {}, "❌ Erreur total des récoltes: "};
  }
  // A single REAL among the amounts makes the total real, and there is no row to leave out of a
  // single figure, so the whole summary fails.
  if (harvests.or_zero().kind != K::Int) return {false, {}, "❌ Erreur total des récoltes: "};
  Sum combat_kamas, loot_value;
  const Table* combats = v.m.table("session_combats");
  const Table* loot = v.m.table("session_combat_loot");
  std::map<std::int64_t, std::vector<std::size_t>> loot_by_combat;
  if (v.loot())
    for (std::size_t l = 0; l < loot->rows.size(); ++l)
      if (loot->at(l, "combat_id").kind == K::Int) loot_by_combat[loot->at(l, "combat_id").i].push_back(l);
  for (auto r : runs) {
    if (!v.combats() || s.at(r, "id").kind != K::Text) continue;
    for (auto c : v.of("session_combats", s.at(r, "id").s)) {
      combat_kamas.add(combats->at(c, "kamas_gained"));
      if (v.loot() && combats->at(c, "id").kind == K::Int)
        for (auto l : loot_by_combat[combats->at(c, "id").i]) loot_value.add(loot->at(l, "kamas"));
    }
  }
  if (combat_kamas.or_zero().kind != K::Int) return {false, {}, "❌ Erreur kamas gagnés en combat: "};
  if (loot_value.or_zero().kind != K::Int) return {false, {}, "❌ Erreur valeur du butin: "};
  Sum combat_count, deposits, duration, value, spent;
  // These follow MIN and MAX over the raw cells, in SQLite's order. A started_at of the wrong
  // class is not skipped: an integer sorts before all texts, becomes the first start, and then
  // makes the summary fail when it is read as text.
  std::optional<Cell> first, last;
  for (auto r : runs) {
    combat_count.add(s.at(r, "combat_count"));
    deposits.add(s.at(r, "deposit_count"));
    duration.add(s.at(r, "duration_s"));
    value.add(s.at(r, "kamas_value"));
    spent.add(s.at(r, "kamas_spent"));
    const Cell& at = s.at(r, "started_at");
    if (at.is_null()) continue;
    if (!first || compare(at, *first) < 0) first = at;
    if (!last || compare(at, *last) > 0) last = at;
  }
  try {
    json::Value o = json::Value::object();
    const double total = num(duration.or_zero());
    o["total_sessions"] = static_cast<std::int64_t>(runs.size());
    o["total_harvests"] = harvests.or_zero().i;
    o["total_combats"] = integer(combat_count.or_zero());
    o["total_deposits"] = integer(deposits.or_zero());
    o["total_duration_s"] = opt_number(duration.or_zero());
    // Harvests per hour: 900 harvests in 1800 seconds are 900 / 0.5 = 1800. The test on the total
    // avoids a division by zero when no run has a duration.
    o["avg_harvests_per_hour"] = total > 0 ? static_cast<double>(harvests.or_zero().i) / (total / 3600.0) : 0.0;
    o["first_session_at"] = first ? opt_text(*first) : json::Value(nullptr);
    o["last_session_at"] = last ? opt_text(*last) : json::Value(nullptr);
    o["total_kamas_value"] = integer(value.or_zero());
    o["total_kamas_spent"] = integer(spent.or_zero());
    o["total_combat_kamas_won"] = combat_kamas.or_zero().i;
    o["total_loot_value"] = loot_value.or_zero().i;
    e.value = std::move(o);
  } catch (const Unreadable&) {
    return {false, {}, "❌ Erreur résumé sessions: "};
  }
  return e;
}

std::string lower_ascii(std::string s) {
  // Only A to Z change, as in SQLite's LOWER. "Blé" becomes "blé", but "BLÉ" becomes "blÉ" and
  // stays a separate resource.
  for (auto& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// Runs in two passes: the blocks are listed first with empty harvest maps, then the harvest table
// is walked once and each row is added to its block's entry.
json::Value blocks(const View& v, const std::vector<std::string>& ids) {
  json::Value out = json::Value::array();
  const Table* b = v.m.table("session_blocks");
  const Table* h = v.m.table("session_block_harvests");
  // Holds positions instead of pointers, because `out` may move its elements while it grows. A
  // block that could not be read is not in this list, so its harvests find no target and disappear
  // with it.
  std::vector<std::pair<Cell, std::size_t>> listed;  // block id, index in out
  for (auto r : v.rows_of("session_blocks", ids, [&](auto x, auto y) { return compare(b->at(x, "id"), b->at(y, "id")); })) {
    try {
      json::Value o = json::Value::object();
      const std::int64_t id = integer(b->at(r, "id"));
      o["sessionId"] = text(b->at(r, "session_id"));
      o["blockIndex"] = integer(b->at(r, "block_index"));
      o["blockName"] = text(b->at(r, "block_name"));
      o["startedAt"] = text(b->at(r, "started_at"));
      o["endedAt"] = opt_text(b->at(r, "ended_at"));
      o["status"] = text(b->at(r, "status"));
      o["ignoredCount"] = integer(b->at(r, "ignored_count"));
      o["exhaustedCount"] = integer(b->at(r, "exhausted_count"));
      o["harvests"] = json::Value::object();
      o["harvestClicks"] = json::Value::object();
      o["startedCoords"] = b->has("started_coords") ? opt_text(b->at(r, "started_coords")) : json::Value(nullptr);
      listed.emplace_back(Cell::integer(id), out.size());
      out.push_back(std::move(o));
    } catch (const Unreadable&) {
    }
  }
  std::set<std::string> wanted(ids.begin(), ids.end());
  for (std::size_t r = 0; h && r < h->rows.size(); ++r) {
    // The harvest's block, and that block's run.
    std::optional<std::size_t> block;
    // equal() compares numbers by value, so a harvest with block_id 3.0 finds block 3. The row is
    // still refused below, where integer() reads the same cell.
    for (std::size_t k = 0; k < b->rows.size() && !block; ++k)
      if (equal(b->at(k, "id"), h->at(r, "block_id"))) block = k;
    // A harvest counts only when its block exists and belongs to one of the requested runs; `ids`
    // has already been cut down to visible runs by the caller.
    if (!block || b->at(*block, "session_id").kind != K::Text || !wanted.count(b->at(*block, "session_id").s)) continue;
    try {
      const std::int64_t block_id = integer(h->at(r, "block_id"));
      const std::string type = lower_ascii(text(h->at(r, "resource_type")));
      const std::int64_t qty = integer(v.harvest_amount(*h, r, b->at(*block, "session_id").s));
      const std::int64_t count = integer(h->at(r, "count"));
      for (auto& [id, at] : listed) {
        if (id.i != block_id) continue;
        // Adds to the entry of the lower-cased type, so "Blé" with 3 and "blé" with 4 give one
        // entry of 7. An overflow throws SqlFailure, which the catch for unreadable rows lets
        // through, and the whole command fails with this text.
        auto add = [&](json::Value& map, std::int64_t n) {
          std::int64_t sum = map.contains(type) ? map[type].get<std::int64_t>() : 0;
          if (__builtin_add_overflow(sum, n, &sum)) throw SqlFailure{"❌ Erreur lecture block harvests: integer overflow"};
          map[type] = sum;
        };
        // An amount of zero or less leaves the type out of "harvests", while "harvestClicks" gets
        // an entry for every readable row, even with a count of 0.
        if (qty > 0) add(out[at]["harvests"], qty);
        add(out[at]["harvestClicks"], count);
      }
    } catch (const Unreadable&) {
    }
  }
  return out;
}

constexpr int kOutcomeNone = 0;
std::string outcome_of(const Table& c, std::size_t r) {
  // The abandoned flag wins over the stored outcome: a combat marked as abandoned is a surrender
  // even if it says "victory". Without the flag only "victory" and "defeat" are recognised;
  // anything else gives an empty string, which the callers turn into null or leave uncounted.
  const Cell& abandoned = c.at(r, "abandoned");
  if (!abandoned.is_null() && (rank(abandoned) > 1 || num(abandoned) != 0)) return "surrender";
  const Cell& o = c.at(r, "outcome");
  if (text_is(o, "victory") || text_is(o, "defeat")) return o.s;
  (void)kOutcomeNone;
  return {};
}

Expected activity(const View& v, const std::vector<std::string>& given, const std::optional<std::string>& user) {
  json::Value out = json::Value::object();
  // All nine lists are created up front, so every successful answer has the same keys, including
  // the early returns below.
  for (const char* k : {"loops", "timeBuckets", "mapPressure", "events", "harvests", "loot", "combatTotals", "gainSamples", "sales"})
    out[k] = json::Value::array();
  if (given.empty()) return {true, out, {}};
  // These three tables are a precondition for the whole command. If one does not exist, all lists
  // stay empty, even those whose own tables have rows.
  for (const char* t : {"session_loops", "session_time_buckets", "session_map_pressure"})
    if (!v.m.table(t)) return {true, out, {}};
  const auto ids = v.kept(given, user);
  if (ids.empty()) return {true, out, {}};
  auto by = [&](const Table* t, const char* column) {
    return [t, column](std::size_t a, std::size_t b) { return compare(t->at(a, column), t->at(b, column)); };
  };
  // Common path for the plain lists: rows of the requested runs by session id and then by `order`,
  // each passed to `read`. The try sits around a single row, so an unreadable cell costs one entry
  // and the list goes on.
  auto each = [&](const char* list, const char* table, const char* order, auto read) {
    const Table* t = v.m.table(table);
    for (auto r : v.rows_of(table, ids, by(t, order))) {
      try {
        out[list].push_back(read(*t, r));
      } catch (const Unreadable&) {
      }
    }
  };
  // The model marks one loop row as failing while it is stepped over. The command fails only when
  // that row belongs to a requested and visible run; otherwise it is not reached and the answer is
  // the normal one. The row number counts from 1, hence the subtraction.
  if (const auto& f = v.m.failing_view; f && f->table == "session_loops") {
    const Table* t = v.m.table("session_loops");
    const std::size_t k = static_cast<std::size_t>(f->row - 1);
    if (k < t->rows.size() && std::count(ids.begin(), ids.end(), t->at(k, "session_id").s))
      return {false, {}, "❌ Erreur lecture session loops: integer overflow"};
  }
  each("loops", "session_loops", "loop_number", [](const Table& t, std::size_t r) {
    json::Value o = json::Value::object();
    o["sessionId"] = text(t.at(r, "session_id"));
    o["loopNumber"] = integer(t.at(r, "loop_number"));
    o["startedAt"] = text(t.at(r, "started_at"));
    o["endedAt"] = opt_text(t.at(r, "ended_at"));
    // A NULL counter reads as 0 here, but a counter of another class still drops the loop.
    for (const char* c : {"harvested", "exhausted", "ignored"}) o[c] = integer(coalesce(t.at(r, c), Cell::integer(0)));
    return o;
  });
  each("timeBuckets", "session_time_buckets", "bucket_start_ms", [](const Table& t, std::size_t r) {
    json::Value o = json::Value::object();
    o["sessionId"] = text(t.at(r, "session_id"));
    o["bucketStartMs"] = integer(t.at(r, "bucket_start_ms"));
    for (const char* c : {"harvested", "exhausted", "ignored"}) o[c] = integer(coalesce(t.at(r, c), Cell::integer(0)));
    return o;
  });
  each("mapPressure", "session_map_pressure", "map_key", [](const Table& t, std::size_t r) {
    json::Value o = json::Value::object();
    o["sessionId"] = text(t.at(r, "session_id"));
    // The map and its coordinates may be unknown and then come out as null, unlike the counters,
    // where NULL becomes 0.
    o["mapId"] = opt_integer(t.at(r, "map_id"));
    o["coordX"] = opt_integer(t.at(r, "coord_x"));
    o["coordY"] = opt_integer(t.at(r, "coord_y"));
    for (const char* c : {"harvested", "exhausted"}) o[c] = integer(coalesce(t.at(r, c), Cell::integer(0)));
    return o;
  });
  const Table* combats = v.m.table("session_combats");
  if (v.m.table("session_events")) {
    const Table* t = v.m.table("session_events");
    for (auto r : v.rows_of("session_events", ids, by(t, "started_at"))) {
      // Behaves like a left join from events to combats on run and start time. An event without a
      // match gives one entry with a null outcome, and a combat event that shares its start with
      // two combats gives two entries.
      std::vector<json::Value> outcomes{json::Value(nullptr)};
      if (v.combats() && text_is(t->at(r, "event_type"), "combat")) {
        std::vector<json::Value> matched;
        for (auto c : v.of("session_combats", t->at(r, "session_id").s))
          if (equal(combats->at(c, "started_at"), t->at(r, "started_at"))) {
            // An outcome that outcome_of does not recognise still counts as a match and yields an
            // entry with null.
            const auto o = outcome_of(*combats, c);
            matched.push_back(o.empty() ? json::Value(nullptr) : json::Value(o));
          }
        if (!matched.empty()) outcomes = matched;
      }
      for (const auto& outcome : outcomes) {
        try {
          json::Value o = json::Value::object();
          o["sessionId"] = text(t->at(r, "session_id"));
          o["eventType"] = text(t->at(r, "event_type"));
          o["startedAt"] = text(t->at(r, "started_at"));
          o["durationS"] = opt_number(t->at(r, "duration_s"));
          o["mapCoords"] = opt_text(t->at(r, "map_coords"));
          o["detail"] = opt_text(t->at(r, "detail"));
          o["outcome"] = outcome;
          out["events"].push_back(std::move(o));
        } catch (const Unreadable&) {
        }
      }
    }
  }
  if (const Table* h = v.m.table("session_harvests")) {
    each("harvests", "session_harvests", "resource_type", [&](const Table& t, std::size_t r) {
      json::Value o = json::Value::object();
      o["sessionId"] = text(t.at(r, "session_id"));
      o["resourceType"] = lower_ascii(text(t.at(r, "resource_type")));
      o["count"] = integer(t.at(r, "count"));
      // The stored quantity is passed on as it is, NULL included. "displayed" next to it follows
      // the per-run rule, so for a run that recorded no quantity it equals the count.
      o["quantity"] = opt_integer(t.at(r, "quantity"));
      o["kamas"] = t.has("kamas") ? opt_integer(t.at(r, "kamas")) : json::Value(nullptr);
      o["displayed"] = integer(v.harvest_amount(*h, r, t.at(r, "session_id").s));
      return o;
    });
  }
  if (v.loot()) {
    const Table* loot = v.m.table("session_combat_loot");
    std::map<std::int64_t, std::vector<std::size_t>> loot_by_combat;
    for (std::size_t l = 0; l < loot->rows.size(); ++l)
      if (loot->at(l, "combat_id").kind == K::Int) loot_by_combat[loot->at(l, "combat_id").i].push_back(l);
    for (const auto& id : ids) {
      // Loot is added up per run and item over all combats of the run. The ordered map makes the
      // entries come out by ascending item id within each run.
      std::map<std::int64_t, std::pair<Sum, Sum>> items;  // item id (integers only in the model)
      for (auto c : v.of("session_combats", id))
        if (combats->at(c, "id").kind == K::Int)
        for (auto l : loot_by_combat[combats->at(c, "id").i])
          if (loot->at(l, "item_id").kind == K::Int) {
            auto& [q, k] = items[loot->at(l, "item_id").i];
            q.add(loot->at(l, "quantity"));
            k.add(loot->at(l, "kamas"));
          }
      for (auto& [item, sums] : items) {
        try {
          json::Value o = json::Value::object();
          o["sessionId"] = id;
          o["itemId"] = item;
          // value() is used rather than or_zero(): an item whose quantities are all NULL has a
          // NULL sum, which integer() refuses, so the item is left out. The kamas sum may be NULL
          // and is then given as null.
          o["quantity"] = integer(sums.first.value());
          o["kamas"] = opt_integer(sums.second.value());
          out["loot"].push_back(std::move(o));
        } catch (const Unreadable&) {
        }
      }
    }
  }
  if (v.combats()) {
    for (const auto& id : ids) {
      const auto& rows = v.of("session_combats", id);
      // A run without combats gets no entry at all, rather than an entry full of zeros.
      if (rows.empty()) continue;
      Sum kamas, exp;
      std::int64_t won = 0, lost = 0, surrendered = 0;
      for (auto c : rows) {
        kamas.add(combats->at(c, "kamas_gained"));
        exp.add(combats->at(c, "experience_gained"));
        const auto o = outcome_of(*combats, c);
        // The comparisons add 1 or 0. A combat whose outcome is unknown is in none of the three
        // counters, so won, lost and surrendered can add up to less than "combats".
        won += o == "victory";
        lost += o == "defeat";
        surrendered += o == "surrender";
      }
      try {
        json::Value o = json::Value::object();
        o["sessionId"] = id;
        o["combats"] = static_cast<std::int64_t>(rows.size());
        o["kamasGained"] = integer(kamas.or_zero());
        o["experienceGained"] = integer(exp.or_zero());
        o["won"] = won;
        o["lost"] = lost;
        o["surrendered"] = surrendered;
        out["combatTotals"].push_back(std::move(o));
      } catch (const Unreadable&) {
      }
    }
  }
  // This table and the sales table are optional: where a layout does not have them, their lists
  // stay empty and the rest of the answer is unaffected.
  if (v.m.table("session_gain_samples"))
    each("gainSamples", "session_gain_samples", "at_ms", [](const Table& t, std::size_t r) {
      json::Value o = json::Value::object();
      o["sessionId"] = text(t.at(r, "session_id"));
      o["atMs"] = integer(t.at(r, "at_ms"));
      for (const char* c : {"harvest", "loot", "won"}) o[c] = integer(coalesce(t.at(r, c), Cell::integer(0)));
      return o;
    });
  if (v.m.table("session_sales"))
    each("sales", "session_sales", "at", [](const Table& t, std::size_t r) {
      json::Value o = json::Value::object();
      o["sessionId"] = text(t.at(r, "session_id"));
      o["at"] = text(t.at(r, "at"));
      o["kind"] = text(t.at(r, "kind"));
      o["houseId"] = integer(t.at(r, "house_id"));
      o["itemId"] = integer(t.at(r, "item_id"));
      o["quantity"] = integer(t.at(r, "quantity"));
      o["price"] = integer(t.at(r, "price"));
      o["fee"] = integer(t.at(r, "fee"));
      o["lotId"] = opt_integer(t.at(r, "lot_id"));
      o["origin"] = opt_text(t.at(r, "origin"));
      o["expiresAt"] = t.has("expires_at") ? opt_text(t.at(r, "expires_at")) : json::Value(nullptr);
      return o;
    });
  return {true, out, {}};
}

json::Value combats(const View& v, const std::vector<std::string>& ids) {
  json::Value out = json::Value::array();
  const Table* c = v.m.table("session_combats");
  const Table* loot = v.m.table("session_combat_loot");
  const Table* monsters = v.m.table("session_combat_monsters");
  const Table* replays = v.m.table("session_combat_replays");
  // One column stands for each later group of columns: challenge_id for the challenge fields,
  // character_wisdom for the wisdom and challenge_played fields. A layout must therefore have a
  // group as a whole or not at all.
  const bool group_a = c->has("challenge_id"), group_b = c->has("character_wisdom");
  for (auto r : v.rows_of("session_combats", ids, [&](auto a, auto b) { return compare(c->at(a, "id"), c->at(b, "id")); })) {
    try {
      json::Value o = json::Value::object();
      const Cell& id = c->at(r, "id");
      o["combatId"] = integer(id);
      o["sessionId"] = text(c->at(r, "session_id"));
      o["startedAt"] = opt_text(c->at(r, "started_at"));
      o["durationS"] = opt_number(c->at(r, "duration_s"));
      o["mapId"] = opt_integer(c->at(r, "map_id"));
      o["mapCoords"] = opt_text(c->at(r, "map_coords"));
      o["outcome"] = opt_text(c->at(r, "outcome"));
      o["initiatedBy"] = opt_text(c->at(r, "initiated_by"));
      // The flag is required, so a NULL here drops the combat, although the outcome beside it may
      // be NULL.
      o["abandoned"] = integer(c->at(r, "abandoned")) != 0;
      for (auto [key, column] : {std::pair{"turns", "turns"}, {"lifeStart", "life_start"}, {"lifeEnd", "life_end"},
                                 {"damageDone", "damage_done"}, {"damageTaken", "damage_taken"},
                                 {"kamasGained", "kamas_gained"}, {"experienceGained", "experience_gained"}})
        o[key] = opt_integer(c->at(r, column));
      // "challenge" is null both when the layout has no such columns and when the combat had none.
      // "played" inside it comes from the second column group and can be null on its own.
      if (group_a && !c->at(r, "challenge_id").is_null()) {
        json::Value ch = json::Value::object();
        ch["challengeId"] = integer(c->at(r, "challenge_id"));
        ch["bonus"] = opt_integer(c->at(r, "challenge_bonus"));
        ch["kind"] = opt_text(c->at(r, "challenge_kind"));
        ch["success"] = opt_flag(c->at(r, "challenge_success"));
        ch["played"] = group_b ? opt_flag(c->at(r, "challenge_played")) : json::Value(nullptr);
        o["challenge"] = std::move(ch);
      } else {
        o["challenge"] = nullptr;
      }
      o["characterWisdom"] = group_b ? opt_integer(c->at(r, "character_wisdom")) : json::Value(nullptr);
      o["loot"] = json::Value::array();
      for (std::size_t l = 0; l < loot->rows.size(); ++l) {
        if (!equal(loot->at(l, "combat_id"), id)) continue;
        // The inner try limits the damage to one loot row: the combat stays in the list with its
        // other loot. The monsters below work the same way.
        try {
          json::Value x = json::Value::object();
          // The result is not used. equal() also matches a REAL combat_id such as 5.0 to combat 5,
          // and this call is what refuses such a row.
          integer(loot->at(l, "combat_id"));
          x["itemId"] = integer(loot->at(l, "item_id"));
          x["quantity"] = integer(loot->at(l, "quantity"));
          x["resourceType"] = opt_text(loot->at(l, "resource_type"));
          x["kamas"] = opt_integer(loot->at(l, "kamas"));
          o["loot"].push_back(std::move(x));
        } catch (const Unreadable&) {
        }
      }
      o["monsters"] = json::Value::array();
      for (std::size_t m = 0; m < monsters->rows.size(); ++m) {
        if (!equal(monsters->at(m, "combat_id"), id)) continue;
        try {
          json::Value x = json::Value::object();
          integer(monsters->at(m, "combat_id"));
          x["monsterId"] = integer(monsters->at(m, "monster_id"));
          x["grade"] = opt_integer(monsters->at(m, "grade"));
          x["killed"] = integer(monsters->at(m, "killed")) != 0;
          o["monsters"].push_back(std::move(x));
        } catch (const Unreadable&) {
        }
      }
      bool replay = false;
      // Says that a row of a supported format exists, with 1 as the highest. The data is not
      // looked at, so a damaged replay still gives true here while replay() answers null for it.
      // Rows with a NULL format or format 2 do not count.
      for (std::size_t k = 0; replays && k < replays->rows.size(); ++k)
        replay = replay || (equal(replays->at(k, "combat_id"), id) && !replays->at(k, "format").is_null() &&
                            compare(replays->at(k, "format"), Cell::integer(1)) <= 0);
      o["hasReplay"] = replay;
      out.push_back(std::move(o));
    } catch (const Unreadable&) {
    }
  }
  return out;
}

// zlib stream → bytes, at most 1 MiB; none when not zlib or larger.
std::optional<std::string> inflate_bounded(const std::string& data) {
  constexpr std::size_t kMax = 1'048'576;
  // One byte more than allowed: a stream of exactly 1 MiB fits and passes, while a larger one
  // either fills the extra byte or fails to finish.
  std::string out(kMax + 1, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  // Z_FINISH asks for the whole stream in one call. Anything but Z_STREAM_END means that the data
  // is damaged, cut short or larger than the buffer, and all three give no result.
  const int rc = inflate(&z, Z_FINISH);
  const std::size_t n = z.total_out;
  // Releases zlib's state before the result is judged, so that the failing path frees it as well.
  inflateEnd(&z);
  if (rc != Z_STREAM_END || n > kMax) return std::nullopt;
  out.resize(n);
  return out;
}

// Finds the combat, checks that its run is visible, then takes the first replay row of a supported
// format. What cannot be shown gives null; only wrong storage classes give an error.
Expected replay(const View& v, std::int64_t combat, const std::optional<std::string>& user) {
  const Table* c = v.m.table("session_combats");
  const Table* replays = v.m.table("session_combat_replays");
  // No tables means no replay, so the answer is a successful null.
  if (!c || !replays) return {true, nullptr, {}};
  std::optional<std::size_t> row;
  for (std::size_t r = 0; r < c->rows.size() && !row; ++r)
    if (text_is(c->at(r, "id"), "") || (c->at(r, "id").kind == K::Int && c->at(r, "id").i == combat)) row = r;
  if (!row) return {true, nullptr, {}};
  if (c->at(*row, "session_id").kind != K::Text) return {false, {}, "❌ Erreur lecture du combat: "};
  // A combat in another account's run gives the same null as a combat that does not exist, so the
  // answer does not reveal which it is.
  if (v.kept({c->at(*row, "session_id").s}, user).empty()) return {true, nullptr, {}};
  for (std::size_t k = 0; k < replays->rows.size(); ++k) {
    if (!(replays->at(k, "combat_id").kind == K::Int && replays->at(k, "combat_id").i == combat)) continue;
    const Cell& format = replays->at(k, "format");
    // Rows in a newer or NULL format are passed over instead of ending the search, so a format 1
    // row behind a format 2 row is still found.
    if (format.is_null() || compare(format, Cell::integer(1)) > 0) continue;
    // The row passed the format limit, so it was selected; a format that is not an integer or data
    // that is not a blob is then a read error and not a null answer.
    if (format.kind != K::Int || replays->at(k, "data").kind != K::Blob)
      return {false, {}, "❌ Erreur lecture du journal de combat: "};
    auto bytes = inflate_bounded(replays->at(k, "data").s);
    // Bytes that do not decompress, or that exceed the size bound, count as no replay. The same
    // goes for a journal that the parser refuses just below, be it malformed or nested beyond the
    // given depth.
    if (!bytes) return {true, nullptr, {}};
    auto journal = json::try_parse(*bytes, nullptr, {.max_depth = 127});
    if (!journal) return {true, nullptr, {}};
    json::Value o = json::Value::object();
    o["format"] = format.i;
    o["journal"] = std::move(*journal);
    return {true, o, {}};
  }
  return {true, nullptr, {}};
}

// One entry per dungeon attempt of the requested runs, by session id and then by row id. The JSON
// texts inside a row are treated more leniently than its columns.
json::Value dungeons(const View& v, const std::vector<std::string>& ids) {
  json::Value out = json::Value::array();
  const Table* d = v.m.table("session_dungeons");
  for (auto r : v.rows_of("session_dungeons", ids, [&](auto a, auto b) { return compare(d->at(a, "id"), d->at(b, "id")); })) {
    try {
      json::Value o = json::Value::object();
      o["sessionId"] = text(d->at(r, "session_id"));
      o["dungeonId"] = integer(d->at(r, "dungeon_id"));
      o["blockIndex"] = opt_integer(d->at(r, "block_index"));
      o["startedAt"] = text(d->at(r, "started_at"));
      o["endedAt"] = opt_text(d->at(r, "ended_at"));
      o["outcome"] = opt_text(d->at(r, "outcome"));
      auto rooms = json::try_parse(text(d->at(r, "rooms")));
      // Two kinds of damage differ here: a cell that is not readable text drops the whole attempt,
      // while readable text that is not JSON keeps it with an empty room list.
      o["rooms"] = rooms ? *rooms : json::Value::array();
      const json::Value last = opt_text(d->at(r, "last_fight"));
      // A NULL last_fight and one that is not valid JSON both end up as null.
      auto fight = last.is_null() ? std::nullopt : json::try_parse(last.get<std::string>());
      o["lastFight"] = fight ? *fight : json::Value(nullptr);
      o["kamasGained"] = integer(d->at(r, "kamas_gained"));
      o["kamasSpent"] = integer(d->at(r, "kamas_spent"));
      // Only an explicit 0 hides the experience. With a NULL marker, or in a layout without the
      // column, the stored experience is shown.
      const bool unknown = d->has("experience_known") && !d->at(r, "experience_known").is_null() &&
                           compare(d->at(r, "experience_known"), Cell::integer(0)) == 0;
      o["experience"] = unknown ? json::Value(nullptr) : opt_integer(d->at(r, "experience"));
      o["fights"] = integer(d->at(r, "fights"));
      o["fightsWon"] = integer(d->at(r, "fights_won"));
      out.push_back(std::move(o));
    } catch (const Unreadable&) {
    }
  }
  return out;
}

json::Value rooms_seen(const View& v, std::int64_t dungeon, const std::optional<std::string>& user) {
  json::Value out = json::Value::array();
  const Table* d = v.m.table("session_dungeons");
  // Without an account the list is empty straight away, even if the dungeon has rows in ownerless
  // runs.
  if (!user || !d) return out;
  std::set<std::string> visible;
  for (std::size_t r = 0; r < v.sessions->rows.size(); ++r)
    if (v.visible(r, user) && v.sessions->at(r, "id").kind == K::Text) visible.insert(v.sessions->at(r, "id").s);
  for (std::size_t r = 0; r < d->rows.size(); ++r) {  // rows are in id order
    const Cell& s = d->at(r, "session_id");
    if (!(d->at(r, "dungeon_id").kind == K::Int && d->at(r, "dungeon_id").i == dungeon)) continue;
    if (s.kind != K::Text || !visible.count(s.s)) continue;
    try {
      // One entry per attempt at this dungeon, with repeats kept. Rooms that do not parse are
      // skipped here, whereas dungeons() lists such an attempt with an empty list.
      if (auto rooms = json::try_parse(text(d->at(r, "rooms")))) out.push_back(std::move(*rooms));
    } catch (const Unreadable&) {
    }
  }
  return out;
}

json::Value journal(const View& v, const json::Value& args, const std::optional<std::string>& user) {
  json::Value out = json::Value::array();
  const Table* j = v.m.table("journal_entries");
  if (!j) return out;
  // An empty set means no filter on runs. So an empty "sessionIds" returns the whole journal here,
  // while the commands that list runs' details return nothing for it.
  std::set<std::string> ids;
  if (args.contains("sessionIds") && !args["sessionIds"].is_null())
    for (const auto& s : args["sessionIds"]) ids.insert(s.get<std::string>());
  const bool since = args.contains("sinceMs") && !args["sinceMs"].is_null();
  std::vector<std::size_t> rows;
  for (std::size_t r = 0; r < j->rows.size(); ++r) {
    if (!ids.empty() && !(j->at(r, "session_id").kind == K::Text && ids.count(j->at(r, "session_id").s))) continue;
    // The bound is inclusive. A NULL timestamp sorts below the number and is dropped, while a text
    // timestamp ranks above it and gets through, only to be refused when the entry is read.
    if (since && compare(j->at(r, "timestamp"), Cell::integer(args["sinceMs"].get<std::int64_t>())) < 0) continue;
    // The owner rule exists only where the column does. An older journal without user_id is
    // returned to everyone, even when no account is given.
    if (j->has("user_id")) {
      const Cell& owner = j->at(r, "user_id");
      if (!user || !(owner.is_null() || text_is(owner, *user))) continue;
    }
    rows.push_back(r);
  }
  // Newest first; entries with the same timestamp keep their table order because the sort is
  // stable.
  std::stable_sort(rows.begin(), rows.end(),
                   [&](auto a, auto b) { return compare(j->at(a, "timestamp"), j->at(b, "timestamp")) > 0; });
  const std::int64_t limit = args.contains("limit") && !args["limit"].is_null() ? args["limit"].get<std::int64_t>() : 500;
  // A negative limit means no limit, as in SQLite. writer_cases relies on this to read the whole
  // journal with -1. Entries dropped as unreadable below are not replaced by later ones.
  if (limit >= 0 && rows.size() > static_cast<std::size_t>(limit)) rows.resize(static_cast<std::size_t>(limit));
  for (auto r : rows) {
    try {
      json::Value o = json::Value::object();
      o["id"] = integer(j->at(r, "id"));
      o["timestamp"] = integer(j->at(r, "timestamp"));
      o["category"] = text(j->at(r, "category"));
      o["severity"] = text(j->at(r, "severity"));
      o["message"] = text(j->at(r, "message"));
      o["detail"] = opt_text(j->at(r, "detail"));
      o["sessionId"] = opt_text(j->at(r, "session_id"));
      for (auto [key, column] : {std::pair{"eventCode", "event_code"}, {"params", "params"}}) {
        // These two columns have their own try: an unreadable value turns into null and the entry
        // stays, while in the other fields it costs the entry.
        try {
          o[key] = opt_text(j->at(r, column));
        } catch (const Unreadable&) {
          o[key] = nullptr;
        }
      }
      out.push_back(std::move(o));
    } catch (const Unreadable&) {
    }
  }
  return out;
}

json::Value usage_counts(const View& v, const std::optional<std::string>& user) {
  const Table& s = *v.sessions;
  std::vector<std::pair<Cell, std::int64_t>> groups;  // in first-seen order, then by count
  for (std::size_t r = 0; r < s.rows.size(); ++r) {
    const Cell& file = s.at(r, "source_file");
    if (file.is_null() || !v.visible(r, user)) continue;
    // Groups by compare(), so the text "1" and the integer 1 are separate groups. Invalid texts
    // are counted as well and disappear only when the group's name is read for the answer.
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return compare(g.first, file) == 0; });
    if (it == groups.end()) groups.emplace_back(file, 1);
    else ++it->second;
  }
  // Most used first, with ties ordered by file name. The groups have distinct names, so the order
  // is fully determined.
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : compare(a.first, b.first) < 0;
  });
  json::Value out = json::Value::array();
  for (const auto& [file, n] : groups) {
    try {
      json::Value o = json::Value::object();
      o["source_file"] = text(file);
      o["run_count"] = n;
      out.push_back(std::move(o));
    } catch (const Unreadable&) {
    }
  }
  return out;
}

// Returns nothing unless the cell is a JSON object whose values are all 64-bit integers; the
// callers then drop the whole price row. One fractional price is enough to refuse the object, and
// an empty object is accepted.
std::optional<json::Value> min_prices_of(const Cell& c) {
  if (c.kind != K::Text || !text::is_valid_utf8(c.s)) return std::nullopt;
  auto parsed = json::try_parse(c.s);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // Keys come out in byte order, so "10" stands before "2". If the keys were left in parsing
  // order, the same prices could produce different expected text.
  std::map<std::string, std::int64_t> keys;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    // JSON integers above the signed range are held as unsigned. They are refused because reading
    // them as int64 would turn them into negative prices.
    if (!it.value().is_number_integer() ||
        (it.value().is_number_unsigned() && it.value().get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)))
      return std::nullopt;
    keys[it.key()] = it.value().get<std::int64_t>();
  }
  json::Value out = json::Value::object();
  for (const auto& [k, n] : keys) out[k] = n;
  return out;
}

json::Value prices(const View& v, const json::Value& args) {
  json::Value out = json::Value::array();
  const Table* p = v.m.table("auction_house_prices");
  if (!p) return out;
  std::vector<std::size_t> rows;
  const auto since = opt_arg(args, "since");
  // `since` is inclusive. A NULL observation time sorts below any text and fails the bound; with
  // no bound it passes here but is dropped when its time is read.
  for (std::size_t r = 0; r < p->rows.size(); ++r)
    if (!since || compare(p->at(r, "observed_at"), Cell::text(*since)) >= 0) rows.push_back(r);
  // By item, then oldest observation first, so each item's price history can be read from front to
  // back.
  std::stable_sort(rows.begin(), rows.end(), [&](auto a, auto b) {
    const int c = compare(p->at(a, "item_id"), p->at(b, "item_id"));
    return c ? c < 0 : compare(p->at(a, "observed_at"), p->at(b, "observed_at")) < 0;
  });
  for (auto r : rows) {
    try {
      json::Value o = json::Value::object();
      o["itemId"] = integer(p->at(r, "item_id"));
      o["observedAt"] = text(p->at(r, "observed_at"));
      o["averagePrice"] = integer(p->at(r, "average_price"));
      auto m = min_prices_of(p->at(r, "min_price_by_lot"));
      if (!m) continue;
      o["minPriceByLot"] = *m;
      out.push_back(std::move(o));
    } catch (const Unreadable&) {
    }
  }
  return out;
}

json::Value balances(const View& v, const std::optional<std::string>& user) {
  json::Value out = json::Value::array();
  const Table* k = v.m.table("kamas_balances");
  if (!k || !user) return out;
  for (std::size_t r = 0; r < k->rows.size(); ++r) {
    const Cell& owner = k->at(r, "user_id");
    // The same owner rule as for runs: the account's own balances plus those without an owner, in
    // table order.
    if (!(owner.is_null() || text_is(owner, *user))) continue;
    try {
      json::Value o = json::Value::object();
      o["place"] = text(k->at(r, "place"));
      o["kamas"] = integer(k->at(r, "kamas"));
      o["observedAt"] = text(k->at(r, "observed_at"));
      out.push_back(std::move(o));
    } catch (const Unreadable&) {
    }
  }
  return out;
}

// ---- Harvests, periods, route figures ----

// The visible runs by id, for joins on session_id.
std::map<std::string, std::size_t> visible_runs(const View& v, const std::optional<std::string>& user) {
  // Maps run id to row for the joins below. If two visible rows share an id, emplace keeps the
  // first.
  std::map<std::string, std::size_t> out;
  const Table& s = *v.sessions;
  for (std::size_t r = 0; r < s.rows.size(); ++r)
    if (s.at(r, "id").kind == K::Text && v.visible(r, user)) out.emplace(s.at(r, "id").s, r);
  return out;
}

// An object of lower-cased type → integer; keys compare as a set (order left to SQLite).
json::Value session_harvests(const View& v, const std::string& id, const std::optional<std::string>& user) {
  json::Value out = json::Value::object();
  const Table* h = v.m.table("session_harvests");
  // A run that does not exist and one that the account may not see both give an empty object
  // rather than an error.
  if (!h || !visible_runs(v, user).count(id)) return out;
  std::map<std::string, std::int64_t> sums;
  for (auto r : v.of("session_harvests", id)) {
    try {
      const std::string type = lower_ascii(text(h->at(r, "resource_type")));
      const std::int64_t amount = integer(v.harvest_amount(*h, r, id));
      // Only amounts above zero are added, and the entry is created by the addition, so a type
      // whose amounts are all 0 does not show up. An overflow is not caught by the row's handler
      // and fails the command.
      if (amount > 0 && __builtin_add_overflow(sums[type], amount, &sums[type]))
        throw SqlFailure{"❌ Erreur lecture session harvests: integer overflow"};
    } catch (const Unreadable&) {
    }
  }
  for (const auto& [k, n] : sums) out[k] = n;
  return out;
}

Expected harvest_totals(const View& v, const json::Value& args, const std::optional<std::string>& user, bool values) {
  json::Value out = json::Value::object();
  const Table* h = v.m.table("session_harvests");
  // Serves two commands: `values` selects the kamas column, otherwise the amounts follow
  // harvest_amount. A layout without kamas has no values to report, which is an empty answer and
  // not an error.
  if (!h || (values && !h->has("kamas"))) return {true, out, {}};
  const auto source = opt_arg(args, "sourceFile");
  const auto runs = visible_runs(v, user);
  std::map<std::string, Sum> totals;
  std::set<std::string> unreadable_types;
  try {
    for (std::size_t r = 0; r < h->rows.size(); ++r) {
      const Cell& session = h->at(r, "session_id");
      if (session.kind != K::Text) continue;
      auto run = runs.find(session.s);
      if (run == runs.end()) continue;
      if (source && !text_is(v.sessions->at(run->second, "source_file"), *source)) continue;
      const Cell& type = h->at(r, "resource_type");
      if (type.kind != K::Text) continue;
      // Summed per type in lower-case ASCII, before any check of the text. An overflow in one type
      // therefore fails the whole command, even if that type would have been left out at the end.
      totals[lower_ascii(type.s)].add(values ? coalesce(h->at(r, "kamas"), Cell::integer(0))
                                             : v.harvest_amount(*h, r, session.s));
    }
  } catch (const SqlFailure& f) {
    return {false, {}, std::string(values ? "❌ Erreur lecture harvest values: " : "❌ Erreur lecture harvest totals: ") + f.message};
  }
  for (const auto& [type, sum] : totals) {
    const Cell total = sum.value();
    // Totals are checked after the summing: zero or negative ones, totals that turned real, and
    // types with invalid UTF-8 are left out one by one, without affecting the others.
    if (!above_zero(total) || total.kind != K::Int || !text::is_valid_utf8(type)) continue;
    out[type] = total.i;
  }
  return {true, out, {}};
}

// Days since 1970-01-01 of a civil date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from 1 March, so January and February belong to the year before and the leap day
  // comes last, where it does not shift the other months.
  y -= m <= 2;
  // An era is 400 years, which always have 146097 days. The adjustment for negative years makes
  // the division round down, so that the year of the era stays between 0 and 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March, with March as month 0. For 1970-01-01 the month index is
  // 10, giving (1530 + 2) / 5 = 306 in integers, plus 1 minus 1.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Shifts the count so that 1970-01-01 is day 0: year 1969 in this reckoning is era 4 and year
  // 369, which gives 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The time fields stay 0 for the date-only form, so a bare date counts as midnight in seconds_of.
struct DateTime {
  std::int64_t year;
  unsigned month, day, hour = 0, minute = 0, second = 0;
};
// The bot's two forms, "YYYY-MM-DD" and "YYYY-MM-DDTHH:MM:SS"; none for anything else.
std::optional<DateTime> parse_time(const Cell& c) {
  if (c.kind != K::Text) return std::nullopt;
  const std::string& s = c.s;
  auto digits = [&](std::size_t at, std::size_t n) {
    unsigned v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (i >= s.size() || s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    return static_cast<int>(v);
  };
  // The length is tested first because the separators are read by fixed position right after; a
  // shorter text would be read past its end.
  if (s.size() != 10 && s.size() != 19) return std::nullopt;
  if (s[4] != '-' || s[7] != '-') return std::nullopt;
  DateTime t{digits(0, 4), static_cast<unsigned>(digits(5, 2)), static_cast<unsigned>(digits(8, 2))};
  if (s.size() == 19) {
    if (s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
    t.hour = static_cast<unsigned>(digits(11, 2)), t.minute = static_cast<unsigned>(digits(14, 2)),
    t.second = static_cast<unsigned>(digits(17, 2));
  }
  return t;
}
std::int64_t seconds_of(const DateTime& t) {
  // Uses no time zone, which is enough since only differences are taken: from T00:00:00 to
  // T00:01:05 of the same day it gives 65.
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

std::optional<std::string> period_of(const Cell& started, const std::string& group_by) {
  auto t = parse_time(started);
  if (!t) return std::nullopt;
  char buf[32];
  if (group_by == "month") {
    std::snprintf(buf, sizeof buf, "%04lld-%02u", static_cast<long long>(t->year), t->month);
  } else if (group_by == "week") {
    const std::int64_t days = days_from_civil(t->year, t->month, t->day);
    // Day of the year from 0, so 1 January is 0.
    const std::int64_t yday = days - days_from_civil(t->year, 1, 1);
    const std::int64_t monday_based = ((days % 7 + 7) % 7 + 3) % 7;  // 1970-01-01 was a Thursday
    // Weeks start on Monday, and the days before the year's first Monday are week 00. 2024-01-01
    // was a Monday: (0 + 7 - 0) / 7 = 1, so "2024-W01". 2023-01-01 was a Sunday: (0 + 7 - 6) / 7 =
    // 0, so "2023-W00".
    std::snprintf(buf, sizeof buf, "%04lld-W%02lld", static_cast<long long>(t->year),
                  static_cast<long long>((yday + 7 - monday_based) / 7));
  } else {
    // Any other grouping name lands here, so "Week" with a capital groups by day just like "day".
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(t->year), t->month, t->day);
  }
  return std::string(buf);
}

Expected aggregated(const View& v, const json::Value& args, const std::optional<std::string>& user) {
  const Table& s = *v.sessions;
  const auto source = opt_arg(args, "sourceFile");
  const auto since = opt_arg(args, "since");
  const std::string group_by = opt_arg(args, "groupBy").value_or("day");
  struct Group {
    std::int64_t runs = 0;
    Sum loops, combats, deposits, harvests, duration;
    // Counts the runs that have a duration, for the average: durations of 100, 200 and NULL give
    // 300 / 2 = 150, not 100.
    std::int64_t durations = 0;
  };
  std::map<std::string, Group> groups;
  try {
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
      if (!v.visible(r, user)) continue;
      // Only finished runs count, whether completed or aborted; a run in another state is in no
      // period.
      if (!text_is(s.at(r, "status"), "completed") && !text_is(s.at(r, "status"), "aborted")) continue;
      if (source && !text_is(s.at(r, "source_file"), *source)) continue;
      // Compares texts, so a shortened date works as a bound: "2024-03" is a prefix of
      // "2024-03-01T08:00:00", sorts before it and lets it through. NULL starts are excluded by
      // the rank test.
      if (since && !(rank(s.at(r, "started_at")) > 0 && compare(s.at(r, "started_at"), Cell::text(*since)) >= 0)) continue;
      const auto period = period_of(s.at(r, "started_at"), group_by);
      if (!period) continue;  // a NULL period: its group is left out
      Group& g = groups[*period];
      ++g.runs;
      g.loops.add(s.at(r, "loop_count"));
      g.combats.add(s.at(r, "combat_count"));
      g.deposits.add(s.at(r, "deposit_count"));
      g.harvests.add(s.at(r, "harvest_count"));
      g.duration.add(s.at(r, "duration_s"));
      g.durations += !s.at(r, "duration_s").is_null();
    }
  } catch (const SqlFailure& f) {
    // An overflow in one period fails the whole command, unlike an unreadable total, which costs
    // just that period.
    return {false, {}, "❌ Erreur lecture stats agrégées: " + f.message};
  }
  json::Value out = json::Value::array();
  // Walks the map backwards to give the latest period first. This works because the parts of a
  // period are padded with zeros, so text order is time order.
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    const Group& g = it->second;
    try {
      json::Value o = json::Value::object();
      o["period"] = it->first;
      o["session_count"] = g.runs;
      // value() instead of or_zero(): a period in which all runs have a NULL counter has a NULL
      // total, which is unreadable, and the period is dropped. Only the duration falls back to 0.
      o["total_loops"] = integer(g.loops.value());
      o["total_combats"] = integer(g.combats.value());
      o["total_deposits"] = integer(g.deposits.value());
      o["total_harvests"] = integer(g.harvests.value());
      const double total = num(g.duration.or_zero());
      o["total_duration_s"] = total;
      o["avg_duration_s"] = g.durations ? total / static_cast<double>(g.durations) : 0.0;
      out.push_back(std::move(o));
    } catch (const Unreadable&) {
    }
  }
  return {true, out, {}};
}

// "+" of two SQL values: integers stay integers (a real on overflow), anything else is real.
Cell plus(const Cell& a, const Cell& b) {
  std::int64_t i = 0;
  // Exact while both are integers and the sum fits. Otherwise the result is a Real, with no error
  // thrown; a caller that reads it with integer() then finds it unreadable.
  if (a.kind == K::Int && b.kind == K::Int && !__builtin_add_overflow(a.i, b.i, &i)) return Cell::integer(i);
  return Cell::real(num(a) + num(b));
}

Expected entity_figures(const View& v, const std::optional<std::string>& user) {
  const Table& s = *v.sessions;
  const std::string kFail = "❌ Erreur lecture chiffres des parcours: ";
  // A null pointer stands for a table that the layout does not have in usable form. Its part of
  // each run is then skipped and counts as 0.
  const Table* combats = v.combats() ? v.m.table("session_combats") : nullptr;
  const Table* loot = v.loot() ? v.m.table("session_combat_loot") : nullptr;
  const Table* events = v.m.table("session_events");
  const Table* hunts = v.has("session_hunts", {"session_id", "won"}) ? v.m.table("session_hunts") : nullptr;
  // Points to the same table as `hunts` but depends on a different column, so a layout without
  // bonus_experience still lists the runs that had hunts.
  const Table* bonus = v.has("session_hunts", {"session_id", "bonus_experience"}) ? v.m.table("session_hunts") : nullptr;
  const Table* harvests = v.has("session_harvests", {"session_id", "count"}) ? v.m.table("session_harvests") : nullptr;
  std::map<std::int64_t, std::vector<std::size_t>> loot_by_combat;
  if (loot)
    for (std::size_t l = 0; l < loot->rows.size(); ++l)
      if (loot->at(l, "combat_id").kind == K::Int) loot_by_combat[loot->at(l, "combat_id").i].push_back(l);
  struct Group {
    Cell file;
    std::int64_t runs = 0;
    Sum kv, ck, lv, lc, hq, xp;
    double played = 0;
    json::Value hunts = json::Value::array();
  };
  std::vector<Group> groups;
  try {
    for (std::size_t r = 0; r < s.rows.size(); ++r) {
      const Cell& file = s.at(r, "source_file");
      if (file.is_null() || !v.visible(r, user)) continue;
      auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return compare(x.file, file) == 0; });
      if (g == groups.end()) {
        Group fresh;
        fresh.file = file;
        // Uses the iterator that insert returns, because adding to the vector can move its
        // elements and make the old one invalid.
        g = groups.insert(groups.end(), std::move(fresh));
      }
      ++g->runs;
      const Cell& duration = s.at(r, "duration_s");
      // The run has already been counted in "sessions" at this point, so that number can be higher
      // than the number of runs behind the totals.
      if (duration.is_null()) continue;  // no played time: counted, in no total
      const std::string id = s.at(r, "id").kind == K::Text ? s.at(r, "id").s : std::string();
      double played = num(duration);
      if (events) {
        Sum pauses;
        for (auto e : v.of("session_events", id))
          if (text_is(events->at(e, "event_type"), "pause")) pauses.add(events->at(e, "duration_s"));
        // The floor of zero is applied run by run. Durations of 10 and 100 with pauses of 30 and 0
        // give 0 + 100 = 100; applied to the totals it would have been 80.
        played = std::max(0.0, num(duration) - num(pauses.or_zero()));
      }
      g->played += played;
      g->kv.add(s.has("kamas_value") ? coalesce(s.at(r, "kamas_value"), Cell::integer(0)) : Cell::integer(0));
      // Sums of this run alone. They are added to the group through or_zero(), so a run without
      // combats or hunts adds an integer 0 and cannot make the group's total NULL.
      Sum ck, lv, cx, hx, hq;
      if (combats)
        for (auto c : v.of("session_combats", id)) {
          ck.add(combats->at(c, "kamas_gained"));
          cx.add(combats->at(c, "experience_gained"));
          if (loot && combats->at(c, "id").kind == K::Int)
            for (auto l : loot_by_combat[combats->at(c, "id").i]) lv.add(loot->at(l, "kamas"));
        }
      if (bonus)
        for (auto h : v.of("session_hunts", id)) hx.add(bonus->at(h, "bonus_experience"));
      if (harvests)
        for (auto h : v.of("session_harvests", id)) hq.add(v.harvest_amount(*harvests, h, id));
      g->ck.add(ck.or_zero());
      g->lv.add(lv.or_zero());
      g->lc.add(coalesce(s.at(r, "loop_count"), Cell::integer(0)));
      g->hq.add(hq.or_zero());
      // Adding combat and hunt experience does not throw on overflow: plus() gives a Real, which
      // makes the group's sum real, and reading that as an integer fails the command further down.
      g->xp.add(plus(cx.or_zero(), hx.or_zero()));
      // The run is listed once however many hunts it had, in table order. The "figures" comparison
      // sorts these ids, so their order is not tested.
      if (hunts && !v.of("session_hunts", id).empty()) g->hunts.push_back(text(s.at(r, "id")));
    }
  } catch (const SqlFailure& f) {
    return {false, {}, kFail + f.message};
  } catch (const Unreadable&) {
    // Unlike the list commands, one unreadable value fails the answer for all routes instead of
    // dropping one of them.
    return {false, {}, kFail};
  }
  std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return compare(a.file, b.file) < 0; });
  json::Value out = json::Value::array();
  try {
    for (const auto& g : groups) {
      json::Value o = json::Value::object();
      o["source_file"] = text(g.file);
      o["sessions"] = g.runs;
      o["kamas_value"] = integer(g.kv.or_zero());
      o["combat_kamas_won"] = integer(g.ck.or_zero());
      o["loot_value"] = integer(g.lv.or_zero());
      o["played_s"] = g.played;
      o["loop_count"] = integer(g.lc.or_zero());
      o["harvest_quantity"] = integer(g.hq.or_zero());
      o["experience"] = integer(g.xp.or_zero());
      o["hunt_session_ids"] = g.hunts;
      out.push_back(std::move(o));
    }
  } catch (const Unreadable&) {
    return {false, {}, kFail};
  }
  return {true, out, {}};
}

// ---- Dungeon figures ----

Expected dungeon_figures(const View& v, const json::Value& args, const std::optional<std::string>& user) {
  const Table* d = v.m.table("session_dungeons");
  json::Value out = json::Value::array();
  if (!d) return {true, out, {}};
  std::set<std::string> runs;
  // Given ids are cut down to the visible ones, so an empty list gives no dungeons. An absent or
  // null list means all visible runs.
  if (args.contains("sessionIds") && !args["sessionIds"].is_null()) {
    for (const auto& id : v.kept(string_list(args["sessionIds"]), user)) runs.insert(id);
  } else {
    for (const auto& [id, row] : visible_runs(v, user)) runs.insert(id);
  }
  struct Group {
    std::int64_t started = 0, completed = 0, seconds = 0;
    Sum gained, spent, experience, fights, won;
    std::optional<Cell> min_known;
  };
  std::map<std::int64_t, Group> groups;
  const std::string kFail = "❌ Erreur lecture chiffres des donjons: ";
  try {
    for (std::size_t r = 0; r < d->rows.size(); ++r) {
      const Cell& session = d->at(r, "session_id");
      if (session.kind != K::Text || !runs.count(session.s)) continue;
      const Cell& dungeon = d->at(r, "dungeon_id");
      // The dungeon id is the grouping key, so a row with a non-integer id cannot be left out
      // quietly; the command fails. Rows of runs that are not selected are skipped before this
      // test.
      if (dungeon.kind != K::Int) return {false, {}, kFail};
      Group& g = groups[dungeon.i];
      ++g.started;
      g.completed += text_is(d->at(r, "outcome"), "completed") || text_is(d->at(r, "outcome"), "objective");
      const auto start = parse_time(d->at(r, "started_at")), end = parse_time(d->at(r, "ended_at"));
      // An attempt without both times adds nothing, and one that ends before it starts adds 0, so
      // it cannot take time away from the other attempts.
      if (start && end) g.seconds += std::max<std::int64_t>(0, seconds_of(*end) - seconds_of(*start));
      g.gained.add(d->at(r, "kamas_gained"));
      g.spent.add(d->at(r, "kamas_spent"));
      g.experience.add(d->at(r, "experience"));
      g.fights.add(d->at(r, "fights"));
      g.won.add(d->at(r, "fights_won"));
      const Cell& known = d->at(r, "experience_known");
      // Keeps the smallest marker of the group, as MIN would, ignoring NULLs.
      if (!known.is_null() && (!g.min_known || compare(known, *g.min_known) < 0)) g.min_known = known;
    }
    for (const auto& [dungeon, g] : groups) {
      json::Value o = json::Value::object();
      o["dungeon_id"] = dungeon;
      o["started"] = g.started;
      o["completed"] = g.completed;
      o["seconds"] = g.seconds;
      // value() and not or_zero(): if all of a dungeon's attempts have NULL here, the sum is NULL
      // and the command fails, rather than reporting 0.
      o["kamas_gained"] = integer(g.gained.value());
      o["kamas_spent"] = integer(g.spent.value());
      // One attempt marked 0 makes the dungeon's total experience unknown, because a sum without
      // that attempt would be too low. If all markers are NULL, the sum is shown.
      const bool unknown = d->has("experience_known") && g.min_known && compare(*g.min_known, Cell::integer(0)) == 0;
      o["experience"] = unknown ? json::Value(nullptr) : opt_integer(g.experience.value());
      o["fights"] = integer(g.fights.value());
      o["fights_won"] = integer(g.won.value());
      out.push_back(std::move(o));
    }
  } catch (const SqlFailure& f) {
    return {false, {}, kFail + f.message};
  } catch (const Unreadable&) {
    return {false, {}, kFail};
  }
  return {true, out, {}};
}

// ---- Sales house and latest prices ----

bool owned_by(const Cell& owner, const std::optional<std::string>& user) {
  // Owner rule for tables that carry their own user_id: the account's rows and ownerless ones, and
  // nothing at all when no account is given.
  return user && (owner.is_null() || text_is(owner, *user));
}

// The earliest session_sales.at of `lot` among runs the account may see, for lot ids of `lots`.
json::Value posted_at(const View& v, const Table& lots, bool sold, const Cell& lot, const std::optional<std::string>& user) {
  const Table* sales = v.m.table("session_sales");
  if (!sales || !sales->has("lot_id") || !sales->has("at") || lot.is_null()) return nullptr;
  // The lot must be among the account's own rows in `lots`; otherwise its time is not given, even
  // if a matching sale exists.
  bool listed = false;
  for (std::size_t r = 0; r < lots.rows.size() && !listed; ++r)
    listed = owned_by(lots.at(r, "user_id"), user) && equal(lots.at(r, "lot_id"), lot) && (!sold || !lots.at(r, "lot_id").is_null());
  if (!listed) return nullptr;
  const auto runs = visible_runs(v, user);
  std::optional<Cell> first;
  for (std::size_t r = 0; r < sales->rows.size(); ++r) {
    const Cell& session = sales->at(r, "session_id");
    // Only sales rows from runs that the account may see count, so another account's posting of
    // the same lot id does not set the time.
    if (session.kind != K::Text || !runs.count(session.s) || !equal(sales->at(r, "lot_id"), lot)) continue;
    const Cell& at = sales->at(r, "at");
    if (!at.is_null() && (!first || compare(at, *first) < 0)) first = at;
  }
  // Null when no time was found. If the earliest time is not readable text this throws, and the
  // caller then drops the whole lot.
  return first ? opt_text(*first) : json::Value(nullptr);
}

json::Value listings(const View& v, const std::optional<std::string>& user) {
  json::Value out = json::Value::array();
  const Table* h = v.m.table("auction_house_listings");
  const Table* l = v.m.table("auction_house_lots");
  if (!h || !l || !h->has("user_id") || !l->has("user_id")) return out;
  std::vector<std::size_t> rows;
  for (std::size_t r = 0; r < h->rows.size(); ++r)
    if (owned_by(h->at(r, "user_id"), user)) rows.push_back(r);
  // By house, with the newest visit first, so the loop below meets the visit it should keep before
  // the older ones.
  std::stable_sort(rows.begin(), rows.end(), [&](auto a, auto b) {
    const int c = compare(h->at(a, "house_id"), h->at(b, "house_id"));
    return c ? c < 0 : compare(h->at(a, "observed_at"), h->at(b, "observed_at")) > 0;
  });
  struct Kept {
    Cell owner;
    std::int64_t house;
    json::Value value;
  };
  std::vector<Kept> kept;
  for (auto r : rows) {
    try {
      Kept k{h->at(r, "user_id"), integer(h->at(r, "house_id")), json::Value::object()};
      // Called only for its check: an owner that is neither NULL nor valid text throws, and the
      // visit is skipped.
      opt_text(k.owner);
      // Keeps one visit per house. A visit enters `kept` only after all its fields were read, so
      // when the newest one is unreadable the next older one takes its place.
      if (!kept.empty() && kept.back().house == k.house) continue;
      k.value["houseId"] = k.house;
      k.value["kind"] = text(h->at(r, "kind"));
      k.value["maxLots"] = integer(h->at(r, "max_lots"));
      k.value["lotsCount"] = integer(h->at(r, "lots_count"));
      k.value["observedAt"] = text(h->at(r, "observed_at"));
      k.value["lots"] = json::Value::array();
      kept.push_back(std::move(k));
    } catch (const Unreadable&) {
    }
  }
  std::vector<std::size_t> lots;
  for (std::size_t r = 0; r < l->rows.size(); ++r)
    if (owned_by(l->at(r, "user_id"), user)) lots.push_back(r);
  // Lots are attached in this order, so within a house the one that expires first comes first.
  std::stable_sort(lots.begin(), lots.end(), [&](auto a, auto b) {
    const int c = compare(l->at(a, "house_id"), l->at(b, "house_id"));
    return c ? c < 0 : compare(l->at(a, "expires_at"), l->at(b, "expires_at")) < 0;
  });
  for (auto r : lots) {
    try {
      const Cell owner = l->at(r, "user_id");
      opt_text(owner);
      const std::int64_t house = integer(l->at(r, "house_id"));
      json::Value lot = json::Value::object();
      lot["lotId"] = integer(l->at(r, "lot_id"));
      lot["itemId"] = integer(l->at(r, "item_id"));
      lot["quantity"] = integer(l->at(r, "quantity"));
      lot["price"] = integer(l->at(r, "price"));
      lot["expiresAt"] = text(l->at(r, "expires_at"));
      lot["listedAt"] = posted_at(v, *l, false, l->at(r, "lot_id"), user);
      for (auto& k : kept) {
        if (k.house != house) continue;
        // The lot must have exactly the same owner as the kept visit: an ownerless lot does not
        // appear under a visit of u1, although both pass the account filter. Since each house has
        // one kept visit, the search ends either way.
        if (k.owner == owner) k.value["lots"].push_back(std::move(lot));
        break;
      }
    } catch (const Unreadable&) {
    }
  }
  for (auto& k : kept) out.push_back(std::move(k.value));
  return out;
}

json::Value listing_counts(const View& v, const std::optional<std::string>& user) {
  json::Value out = json::Value::array();
  const Table* c = v.m.table("auction_house_listing_counts");
  if (!c) return out;
  std::vector<std::size_t> rows;
  for (std::size_t r = 0; r < c->rows.size(); ++r)
    if (owned_by(c->at(r, "user_id"), user)) rows.push_back(r);
  // Oldest first over all houses together, with ties in table order.
  std::stable_sort(rows.begin(), rows.end(), [&](auto a, auto b) { return compare(c->at(a, "observed_at"), c->at(b, "observed_at")) < 0; });
  for (auto r : rows) {
    try {
      json::Value o = json::Value::object();
      o["houseId"] = integer(c->at(r, "house_id"));
      o["kind"] = text(c->at(r, "kind"));
      o["maxLots"] = integer(c->at(r, "max_lots"));
      o["lotsCount"] = integer(c->at(r, "lots_count"));
      o["observedAt"] = text(c->at(r, "observed_at"));
      out.push_back(std::move(o));
    } catch (const Unreadable&) {
    }
  }
  return out;
}

json::Value lot_sales(const View& v, const json::Value& args, const std::optional<std::string>& user) {
  json::Value out = json::Value::array();
  const Table* t = v.m.table("auction_house_sold");
  if (!t) return out;
  const auto since = opt_arg(args, "since");
  // Both columns are needed. With only one of them the sale is reported as in the oldest layout:
  // its time is taken as known and its house is null.
  const bool later = t->has("sold_at_known") && t->has("house_id");
  struct Sale {
    std::string key;
    std::size_t first_row;  // smallest rowid of the group
    std::size_t min_row;    // the row holding the earliest sold_at
  };
  std::vector<Sale> sales;
  for (std::size_t r = 0; r < t->rows.size(); ++r) {
    if (!owned_by(t->at(r, "user_id"), user)) continue;
    const Cell& lot = t->at(r, "lot_id");
    std::string key;
    // A sale without a lot id stands alone and is keyed by its row id, which is the index plus 1:
    // index 4 gives "row:5". Rows with the same lot id share a key such as "lot:42" and are merged
    // into one sale.
    if (lot.is_null()) key = "row:" + std::to_string(r + 1);
    else if (lot.kind == K::Int) key = "lot:" + std::to_string(lot.i);
    else throw std::invalid_argument("the generator writes integer lot ids only");
    auto it = std::find_if(sales.begin(), sales.end(), [&](const Sale& s) { return s.key == key; });
    if (it == sales.end()) {
      sales.push_back({key, r, r});
      continue;
    }
    const Cell& at = t->at(r, "sold_at");
    // The group is represented by its row with the earliest sale time; a row with a NULL time
    // gives way to the first one that has a time. Item, price and the other fields then come from
    // that same row.
    if (!at.is_null() && (t->at(it->min_row, "sold_at").is_null() || compare(at, t->at(it->min_row, "sold_at")) < 0))
      it->min_row = r;
  }
  std::vector<Sale> kept;
  for (const auto& s : sales) {
    const Cell& at = t->at(s.min_row, "sold_at");
    // Strictly later than `since`, so a sale at exactly that time is excluded, while prices()
    // includes its bound. It is tested on the merged sale, after the earliest time has been
    // chosen.
    if (since && !(rank(at) > 0 && compare(at, Cell::text(*since)) > 0)) continue;
    kept.push_back(s);
  }
  std::stable_sort(kept.begin(), kept.end(), [&](const Sale& a, const Sale& b) {
    const int c = compare(t->at(a.min_row, "sold_at"), t->at(b.min_row, "sold_at"));
    // Sales at the same time follow the first row of their group, not the row that holds the
    // earliest time, which is why both are kept.
    return c ? c < 0 : a.first_row < b.first_row;
  });
  for (const auto& s : kept) {
    const std::size_t r = s.min_row;
    try {
      json::Value o = json::Value::object();
      o["saleKey"] = s.key;
      o["lotId"] = opt_integer(t->at(r, "lot_id"));
      o["itemId"] = integer(t->at(r, "item_id"));
      o["quantity"] = integer(t->at(r, "quantity"));
      o["price"] = integer(t->at(r, "price"));
      o["soldAt"] = text(t->at(r, "sold_at"));
      o["soldAtKnown"] = later ? integer(t->at(r, "sold_at_known")) != 0 : true;
      o["houseId"] = later ? opt_integer(t->at(r, "house_id")) : json::Value(nullptr);
      o["listedAt"] = posted_at(v, *t, true, t->at(r, "lot_id"), user);
      out.push_back(std::move(o));
    } catch (const Unreadable&) {
    }
  }
  return out;
}

json::Value latest_prices(const View& v, const json::Value& args) {
  json::Value out = json::Value::array();
  const Table* p = v.m.table("auction_house_prices");
  if (!p) return out;
  // A set, so repeated ids in the request give one entry, and the answer comes in item order
  // rather than in the order asked.
  std::set<std::int64_t> wanted;
  for (const auto& id : args["itemIds"]) wanted.insert(id.get<std::int64_t>());
  std::map<std::int64_t, std::size_t> latest;
  for (std::size_t r = 0; r < p->rows.size(); ++r) {
    const Cell& item = p->at(r, "item_id");
    if (item.kind != K::Int || !wanted.count(item.i)) continue;
    auto it = latest.find(item.i);
    // Strictly newer, so of two observations at the same time the first row wins.
    if (it == latest.end() || compare(p->at(r, "observed_at"), p->at(it->second, "observed_at")) > 0) latest[item.i] = r;
  }
  for (const auto& [item, r] : latest) {
    try {
      json::Value o = json::Value::object();
      o["itemId"] = item;
      o["observedAt"] = text(p->at(r, "observed_at"));
      o["averagePrice"] = integer(p->at(r, "average_price"));
      auto m = min_prices_of(p->at(r, "min_price_by_lot"));
      // Only the latest row is tried: if its prices are unreadable the item has no entry, and the
      // search does not go back to an older observation.
      if (!m) continue;
      o["minPriceByLot"] = *m;
      out.push_back(std::move(o));
    } catch (const Unreadable&) {
    }
  }
  return out;
}

// ---- Run folders ----

// The run folder of `folder_path` when it has the run-folder layout below the data root.
std::optional<std::string> contained_folder(const Cell& folder_path) {
  // The marker must be followed by a slash, so a path that merely begins with the same characters
  // is not taken as lying below the root. Relative paths are refused by the same test.
  if (folder_path.kind != K::Text || !folder_path.s.starts_with(std::string(kRootMarker) + "/")) return std::nullopt;
  const std::string rest = folder_path.s.substr(kRootMarker.size() + 1);
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (;;) {
    const auto slash = rest.find('/', at);
    parts.push_back(rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  // Exactly four parts: "$ROOT/sessions/a/b/run" leaves "sessions/a/b/run", which passes, while
  // one level more or less is refused. This keeps the sessions folder itself, or one between, from
  // being taken as a run folder.
  if (parts.size() != 4 || parts[0] != "sessions") return std::nullopt;
  // A dot part would lead to a different folder than the text suggests, possibly above the root,
  // and an empty part comes from a double or trailing slash.
  for (const auto& p : parts)
    if (p.empty() || p == "." || p == "..") return std::nullopt;
  return rest;
}

// The visible run's contained folder and what the model put there.
std::optional<RunFolderFile> run_folder(const View& v, const std::string& id, const std::optional<std::string>& user) {
  const auto runs = visible_runs(v, user);
  auto run = runs.find(id);
  if (run == runs.end()) return std::nullopt;
  const auto folder = contained_folder(v.sessions->at(run->second, "folder_path"));
  if (!folder) return std::nullopt;
  // Compares the path below the root with the model's folder names. A sentinel is not the run's
  // folder, so it is passed over even if its name matches.
  for (const auto& f : v.m.folders)
    if (f.folder == *folder && f.kind != RunFolderFile::Kind::Sentinel) return f;
  return std::nullopt;
}

json::Value session_log(const View& v, const std::string& id, const std::optional<std::string>& user) {
  const auto f = run_folder(v, id, user);
  // Only plain text logs are given. A log or folder behind a link, and a log that is not UTF-8,
  // yield null just like a run without a folder.
  if (!f || (f->kind != RunFolderFile::Kind::Lines && f->kind != RunFolderFile::Kind::Large)) return nullptr;
  std::string text = run_folder_log(*f);
  constexpr std::size_t kCap = 16u << 20;
  if (text.size() > kCap) {
    const std::size_t window = text.size() - kCap;
    // Searches from one byte before the window, so that a line starting exactly at the window is
    // kept whole. With a cap of 10 and 15 bytes the window starts at 5; a newline at 4 gives a
    // text from 5 on. If there is no newline, nothing is left.
    const std::size_t newline = text.find('\n', window - 1);
    text = newline == std::string::npos ? std::string() : text.substr(newline + 1);
  }
  return text;
}

// ---- Treasure hunts ----

json::Value hunts(const View& v, const std::vector<std::string>& ids) {
  json::Value out = json::Value::array();
  const Table* h = v.m.table("session_hunts");
  // Broken JSON is replaced by the fallback and the hunt stays in the list; only a cell that is
  // not readable text drops it.
  auto parsed_or = [](const std::string& text, json::Value fallback) {
    auto parsed = json::try_parse(text);
    return parsed ? *parsed : fallback;
  };
  for (auto r : v.rows_of("session_hunts", ids, [&](auto a, auto b) { return compare(h->at(a, "id"), h->at(b, "id")); })) {
    try {
      json::Value o = json::Value::object();
      o["sessionId"] = text(h->at(r, "session_id"));
      o["startedAt"] = text(h->at(r, "started_at"));
      o["endedAt"] = opt_text(h->at(r, "ended_at"));
      o["won"] = integer(h->at(r, "won")) != 0;
      o["step"] = integer(h->at(r, "step"));
      o["stepCount"] = integer(h->at(r, "step_count"));
      o["retries"] = integer(h->at(r, "retries"));
      o["chestItemId"] = opt_integer(h->at(r, "chest_item_id"));
      o["chestOpened"] = integer(h->at(r, "chest_opened")) != 0;
      // Clue lists are not worked out here, so a model that has some stops the generation with an
      // exception instead of producing a wrong expected answer.
      if (text(h->at(r, "clues")) != "[]") throw std::invalid_argument("the generator writes empty clue lists only");
      o["clues"] = json::Value::array();
      // The two columns are treated as one group: if either is absent, both lists are empty.
      const bool steps = h->has("steps") && h->has("walked");
      o["steps"] = steps ? parsed_or(text(h->at(r, "steps")), json::Value::array()) : json::Value::array();
      o["walked"] = steps ? parsed_or(text(h->at(r, "walked")), json::Value::array()) : json::Value::array();
      o["bonusExperience"] = h->has("bonus_experience") ? integer(h->at(r, "bonus_experience")) : 0;
      const json::Value reward = h->has("reward") ? opt_text(h->at(r, "reward")) : json::Value(nullptr);
      o["reward"] = reward.is_null() ? json::Value(nullptr) : parsed_or(reward.get<std::string>(), nullptr);
      out.push_back(std::move(o));
    } catch (const Unreadable&) {
    }
  }
  return out;
}

// The first statement of each command fails on a file that is not a database.
Expected not_a_database(const std::string& command, const json::Value& args, const std::optional<std::string>& user) {
  // These commands return an empty answer for an empty id list before they touch the file, so even
  // a file that is not a database gives no error. The two named commands are exceptions, as they
  // query the file with an empty list too.
  const bool ids = args.contains("sessionIds") && command != "get_journal_entries" && command != "get_dungeon_figures";
  if (ids && args["sessionIds"].empty()) return {true, command == "get_sessions_activity" ? json::Value::object() : json::Value::array(), {}};
  if (command == "get_dungeon_rooms_seen" && !user) return {true, json::Value::array(), {}};
  static const std::map<std::string, std::string> first = {
      {"get_session_history", "❌ Erreur requête sessions: "},
      {"get_session_summary", "❌ Erreur requête sessions: "},
      {"get_sessions_blocks", "❌ Erreur requête session blocks: "},
      {"get_sessions_activity", "❌ Erreur requête session loops: "},
      {"get_sessions_combats", "❌ Erreur requête session combats: "},
      {"get_combat_replay", "lecture de sqlite_master: "},
      {"get_sessions_dungeons", "❌ Erreur requête session donjons: "},
      {"get_dungeon_rooms_seen", "❌ Erreur requête salles d'un donjon: "},
      {"get_journal_entries", "❌ Erreur requête journal: "},
      {"get_sequence_usage_counts", "❌ Erreur requête usage séquences: "},
      {"get_market_prices", "❌ Erreur requête prix du marché: "},
      {"get_kamas_balances", "❌ Erreur requête trésorerie: "},
      {"get_session_harvests", "❌ Erreur requête session harvests: "},
      {"get_harvest_totals_by_resource", "❌ Erreur requête harvest totals: "},
      {"get_harvest_values_by_resource", "❌ Erreur requête harvest values: "},
      {"get_aggregated_stats", "❌ Erreur requête agrégée: "},
      {"get_entity_figures", "❌ Erreur requête chiffres des parcours: "},
      {"get_dungeon_figures", "❌ Erreur requête chiffres des donjons: "},
      {"get_auction_house_listings", "❌ Erreur requête lots en vente: "},
      {"get_listing_counts", "❌ Erreur requête comptes des visites: "},
      {"get_lot_sales", "❌ Erreur requête lots vendus: "},
      {"get_latest_market_prices", "❌ Erreur requête derniers prix du marché: "},
      {"get_session_log", ""},
      {"get_sessions_hunts", "❌ Erreur requête session chasses: "}};
  if (command == "get_session_log") return {true, nullptr, {}};  // the lookup never fails
  if (command == "get_latest_market_prices" && args["itemIds"].empty()) return {true, json::Value::array(), {}};
  // Joins the text of the command's first statement with SQLite's message for such a file. at()
  // throws for a command that is not in the table, so a new command needs a line there.
  return {false, {}, first.at(command) + "file is not a database"};
}

}  // namespace

Expected expected_answer(const Model& model, const std::string& command, const json::Value& args,
                         const std::optional<std::string>& user) {
  // A history page past the largest is refused before sessions.db is opened.
  if (command == "get_session_history" && !(args.contains("unlimited") && args["unlimited"] == true) &&
      args.contains("limit") && args["limit"].is_number_integer() && args["limit"].get<std::int64_t>() > 1000)
    return {false, {}, "❌ Trop de sessions demandées : "};
  if (model.random_bytes) {
    auto e = not_a_database(command, args, user);
    // not_a_database gives a plain empty object for an empty request; the nine list keys are added
    // here to match what activity() returns.
    if (e.ok && command == "get_sessions_activity") {
      e.value = json::Value::object();
      for (const char* k : {"loops", "timeBuckets", "mapPressure", "events", "harvests", "loot", "combatTotals", "gainSamples", "sales"})
        e.value[k] = json::Value::array();
    }
    return e;
  }
  const View v(model);
  // No value means that the command has nothing to query, because the list is empty or the table
  // does not exist, and the answer is an empty list. Otherwise the visible ids are returned, which
  // may also be none.
  auto ids_of = [&](const char* table) -> std::optional<std::vector<std::string>> {
    const auto given = string_list(args["sessionIds"]);
    if (given.empty() || !model.table(table)) return std::nullopt;
    return v.kept(given, user);
  };
  try {
    if (command == "get_session_history") return {true, history(v, args, user), {}};
    if (command == "get_market_prices") return {true, prices(v, args), {}};
    if (command == "get_kamas_balances") return {true, balances(v, user), {}};
    if (command == "get_sequence_usage_counts") return {true, usage_counts(v, user), {}};
    if (command == "get_journal_entries") {
      // The statement names every column the application's open adds; an older table fails it.
      const Table* j = model.table("journal_entries");
      if (j && !(j->has("event_code") && j->has("params"))) return {false, {}, "❌ Erreur requête journal: no such column: "};
      return {true, journal(v, args, user), {}};
    }
    if (command == "get_session_summary") return summary(v, args, user);
    if (command == "get_session_harvests") return {true, session_harvests(v, args["sessionId"].get<std::string>(), user), {}};
    if (command == "get_harvest_totals_by_resource") return harvest_totals(v, args, user, false);
    if (command == "get_harvest_values_by_resource") return harvest_totals(v, args, user, true);
    if (command == "get_aggregated_stats") return aggregated(v, args, user);
    if (command == "get_entity_figures") return entity_figures(v, user);
    if (command == "get_dungeon_figures") return dungeon_figures(v, args, user);
    if (command == "get_auction_house_listings") return {true, listings(v, user), {}};
    if (command == "get_listing_counts") return {true, listing_counts(v, user), {}};
    if (command == "get_lot_sales") return {true, lot_sales(v, args, user), {}};
    if (command == "get_latest_market_prices") return {true, latest_prices(v, args), {}};
    if (command == "get_session_log") return {true, session_log(v, args["sessionId"].get<std::string>(), user), {}};
    if (command == "delete_session") {
      const std::string id = args["sessionId"].get<std::string>();
      // A run of another account gives the same error as an unknown id. Without an account no run
      // is visible, so each deletion is refused.
      if (!visible_runs(v, user).count(id)) return {false, {}, "❌ Session '" + id + "' non trouvée"};
      // In the hostile profile the deletion of a run that has gain samples is expected to fail
      // with this text; the same run in another profile is deleted.
      if (model.profile == "hostile" && !v.of("session_gain_samples", id).empty())
        return {false, {}, "❌ Erreur suppression session: échantillons protégés"};
      return {true, nullptr, {}};
    }
    if (command == "get_sessions_activity") return activity(v, string_list(args["sessionIds"]), user);
    if (command == "get_combat_replay") return replay(v, args["combatId"].get<std::int64_t>(), user);
    if (command == "get_dungeon_rooms_seen") return {true, rooms_seen(v, args["dungeonId"].get<std::int64_t>(), user), {}};
    if (command == "get_sessions_blocks") {
      auto ids = ids_of("session_blocks");
      return {true, ids ? blocks(v, *ids) : json::Value::array(), {}};
    }
    if (command == "get_sessions_combats") {
      auto ids = ids_of("session_combats");
      return {true, ids ? combats(v, *ids) : json::Value::array(), {}};
    }
    if (command == "get_sessions_hunts") {
      auto ids = ids_of("session_hunts");
      return {true, ids ? hunts(v, *ids) : json::Value::array(), {}};
    }
    if (command == "get_sessions_dungeons") {
      auto ids = ids_of("session_dungeons");
      return {true, ids ? dungeons(v, *ids) : json::Value::array(), {}};
    }
  } catch (const SqlFailure& f) {
    return {false, {}, f.message};
  }
  // An unknown command ends the generation, so a command added to the cases needs a branch above.
  throw std::invalid_argument("no oracle for " + command);
}

json::Value writer_cases(const Model& model) {
  json::Value cases = json::Value::array();
  // These two kinds of model get no writer cases, but the answer keeps both keys so that its
  // reader finds the same shape.
  if (model.profile == "scale" || model.random_bytes)
    return {{"cases", cases}, {"kept_unless_removed", json::Value::array()}};
  const View v(model);
  std::vector<std::string> ids;
  const Table* s = model.table("sessions");
  // Every folder run, runs of each owner (some with gain samples, refused in hostile), none.
  for (std::size_t r = 0; r < s->rows.size(); ++r)
    if (const Cell& id = s->at(r, "id"); id.kind == Cell::Kind::Text && (id.s.starts_with("log-") || id.s.starts_with("fp-")))
      ids.push_back(id.s);
  // Takes the first seven runs that are not folder fixtures; the fixtures themselves were all
  // added just before.
  for (std::size_t r = 0, n = 0; r < s->rows.size() && n < 7; ++r)
    if (s->at(r, "id").kind == Cell::Kind::Text && !s->at(r, "id").s.starts_with("log-") && !s->at(r, "id").s.starts_with("fp-"))
      ids.push_back(s->at(r, "id").s), ++n;
  ids.push_back("no-such-run");
  for (const auto& id : ids)
    for (const auto& user : {std::optional<std::string>("u1"), std::optional<std::string>()}) {
      // Each expectation comes from the unchanged model, so each case supposes a root as it was
      // generated and not one where an earlier case has already deleted something.
      const Expected e = expected_answer(model, "delete_session", {{"sessionId", id}}, user);
      json::Value c = {{"command", "delete_session"}, {"user", user ? json::Value(*user) : json::Value(nullptr)},
                       {"args", {{"sessionId", id}}}, {"compare", "exact"}};
      c["expect"] = e.ok ? json::Value{{"ok", nullptr}} : json::Value{{"error", e.error_prefix}};
      // The folder that goes with the run, when it is a real run folder of the model.
      const auto folder = e.ok ? run_folder(v, id, user) : std::nullopt;
      // Names the folder that must be gone afterwards. It is null when the deletion is refused,
      // when the run has no contained folder, and when the folder is a link to a place outside the
      // root.
      c["removed"] = folder && folder->kind != RunFolderFile::Kind::LinkedFolder ? json::Value(folder->folder) : json::Value(nullptr);
      cases.push_back(std::move(c));
    }
  // The journal's writers, each followed by the account's journal as it then reads.
  const Table* j = model.table("journal_entries");
  auto journal_after = [&](const std::optional<std::string>& user, const std::function<void(Table&)>& change) {
    // Works on a copy, so the cases do not build on each other. The change is made before the view
    // is built, because the view indexes the rows as they are at that moment.
    Model after = model;
    change(*after.table("journal_entries"));
    const View w(after);
    const json::Value args = {{"limit", -1}};
    return json::Value{{"command", "get_journal_entries"}, {"args", args}, {"compare", "exact"},
                       {"expect", {{"ok", journal(w, args, user)}}}};
  };
  auto writer = [&](const char* command, json::Value args, const std::optional<std::string>& user, json::Value answer,
                    json::Value then) {
    cases.push_back({{"command", command}, {"user", user ? json::Value(*user) : json::Value(nullptr)}, {"args", args},
                     {"compare", "exact"}, {"expect", {{"ok", answer}}}, {"removed", nullptr}, {"then", then}});
  };
  // AUTOINCREMENT does not reuse the ids of deleted rows: with 12 as the highest id ever written
  // and 9 as the highest still there, the next is 13. The loop below covers a sequence that lies
  // behind the rows, and takes the first column as the id.
  std::int64_t next_id = model.journal_sequence + 1;
  for (const auto& r : j->rows)
    if (r[0].kind == Cell::Kind::Int) next_id = std::max(next_id, r[0].i + 1);
  for (const auto& user : {std::optional<std::string>("u1"), std::optional<std::string>()}) {
    const Cell owner = user ? Cell::text(*user) : Cell::null();
    auto matches = [&](const Table& t, std::size_t r) { return !user ? false : t.at(r, "user_id").is_null() || text_is(t.at(r, "user_id"), *user); };
    // A new entry, then the same nine values again: one row.
    const json::Value entry = {{"timestamp", 1'800'000'000'000}, {"category", "bot"}, {"severity", "info"},
                               {"message", "Nouvelle entrée"}, {"sessionId", "r00002"}, {"params", "{}"}};
    // Builds the row as the insert should leave it. Columns that are not set here keep a default
    // cell, which is NULL, so they must be nullable in what the command writes.
    auto added = [&](Table& t) {
      std::vector<Cell> r(t.columns.size());
      r[static_cast<std::size_t>(t.col("id"))] = Cell::integer(next_id);
      r[static_cast<std::size_t>(t.col("timestamp"))] = Cell::integer(1'800'000'000'000);
      r[static_cast<std::size_t>(t.col("category"))] = Cell::text("bot");
      r[static_cast<std::size_t>(t.col("severity"))] = Cell::text("info");
      r[static_cast<std::size_t>(t.col("message"))] = Cell::text("Nouvelle entrée");
      r[static_cast<std::size_t>(t.col("session_id"))] = Cell::text("r00002");
      r[static_cast<std::size_t>(t.col("params"))] = Cell::text("{}");
      r[static_cast<std::size_t>(t.col("user_id"))] = owner;
      t.add(std::move(r));
    };
    writer("insert_journal_entry", entry, user, nullptr, journal_after(user, added));
    // Inserting the same values a second time must leave one row, so the expected journal is the
    // same as after a single insert.
    json::Value twice = entry;
    twice["twice"] = true;  // run twice by the test: the second insert is ignored
    writer("insert_journal_entry", twice, user, nullptr, journal_after(user, added));
    std::int64_t cleared = 0, old = 0;
    // Now minus 7,776,000,000 ms, which is 90 days of 86,400,000 ms. The cut moves with the clock,
    // so timestamps in the model should lie far from it on either side.
    const std::int64_t cut = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch()).count() - 7'776'000'000;
    for (std::size_t r = 0; r < j->rows.size(); ++r) {
      cleared += matches(*j, r);
      // Counts old entries of all accounts, since the cleanup goes by age alone; `cleared` beside
      // it counts only entries that the account may see.
      old += compare(j->at(r, "timestamp"), Cell::integer(cut)) < 0;
    }
    // Without an account nothing matches: the count is 0 and the journal is left as it was.
    writer("clear_journal_entries", json::Value::object(), user, cleared,
           journal_after(user, [&](Table& t) { std::erase_if(t.rows, [&](const auto& r) {
             return user && (r[static_cast<std::size_t>(t.col("user_id"))].is_null() || r[static_cast<std::size_t>(t.col("user_id"))] == owner); }); }));
    writer("cleanup_old_journal_entries", json::Value::object(), user, old,
           journal_after(user, [&](Table& t) { std::erase_if(t.rows, [&](const auto& r) {
             return compare(r[static_cast<std::size_t>(t.col("timestamp"))], Cell::integer(cut)) < 0; }); }));
  }

  json::Value sentinels = json::Value::array();
  // Lists all folders of the model, so the test can check after each deletion that everything
  // except the folder named in "removed" is still there.
  for (const auto& f : model.folders) sentinels.push_back(f.folder);
  return {{"cases", cases}, {"kept_unless_removed", sentinels}};
}

json::Value digest_of(const json::Value& answer) {
  // Stands in for a list too long to store. The count, the two end rows and a sum for each integer
  // field still reveal most differences: a changed number in a middle row changes a sum.
  // Non-integer fields are covered by the end rows only.
  json::Value d = json::Value::object();
  d["count"] = answer.size();
  d["first"] = answer.empty() ? json::Value(nullptr) : answer.front();
  d["last"] = answer.empty() ? json::Value(nullptr) : answer.back();
  std::map<std::string, std::int64_t> sums;
  for (const auto& row : answer)
    for (auto it = row.begin(); it != row.end(); ++it)
      if (it.value().is_number_integer()) sums[it.key()] += it.value().get<std::int64_t>();
  d["sums"] = json::Value::object();
  for (const auto& [k, s] : sums) d["sums"][k] = s;
  return d;
}

json::Value sorted_ties(const json::Value& answer, const std::string& key) {
  // Sorts by id only within a stretch of rows that share the key, so the order of runs with the
  // same start is not tested while the order of the start times still is.
  json::Value out = answer;
  std::size_t start = 0;
  // Goes one step past the end so that the last stretch is sorted too. For keys A, A, B the sorts
  // cover rows 0 to 1 at i = 2 and row 2 at i = 3; the bound is tested before out[i] is read.
  for (std::size_t i = 1; i <= out.size(); ++i) {
    if (i < out.size() && out[i][key] == out[start][key]) continue;
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.begin() + static_cast<std::ptrdiff_t>(i),
              [](const json::Value& a, const json::Value& b) { return a["id"].get<std::string>() < b["id"].get<std::string>(); });
    start = i;
  }
  return out;
}

json::Value sorted_counts(const json::Value& answer) {
  json::Value out = answer;
  // Fixes the order of files with the same number of runs, so that a difference in the order of
  // ties does not count as a wrong answer.
  std::stable_sort(out.begin(), out.end(), [](const json::Value& a, const json::Value& b) {
    if (a["run_count"] != b["run_count"]) return a["run_count"].get<std::int64_t>() > b["run_count"].get<std::int64_t>();
    return a["source_file"].get<std::string>() < b["source_file"].get<std::string>();
  });
  return out;
}

json::Value normalized(const json::Value& answer, const std::string& compare) {
  // Reduces an answer to what its comparison mode tests. A command's real answer has to go through
  // the same function before it is compared with the stored one. Unknown modes, "exact" among
  // them, return the answer unchanged.
  if (compare == "ties") return sorted_ties(answer, "started_at");
  if (compare == "counts") return sorted_counts(answer);
  // Rebuilds the object with sorted keys, so the order in which resource types come out is not
  // compared.
  if (compare == "keys" && answer.is_object()) {
    std::map<std::string, json::Value> sorted;
    for (auto it = answer.begin(); it != answer.end(); ++it) sorted[it.key()] = it.value();
    json::Value out = json::Value::object();
    for (auto& [k, v] : sorted) out[k] = v;
    return out;
  }
  // Long logs are stored as their size with the first and last 64 bytes, since some of them run to
  // megabytes. Short ones stay whole, and the threshold also guarantees that the two pieces do not
  // overlap.
  if (compare == "log" && answer.is_string() && answer.get<std::string>().size() > 4096) {
    const std::string& text = answer.get_ref<const std::string&>();
    return {{"bytes", text.size()}, {"head", text.substr(0, 64)}, {"tail", text.substr(text.size() - 64)}};
  }
  if (compare == "figures" && answer.is_array()) {
    json::Value out = answer;
    for (auto& row : out)
      std::sort(row["hunt_session_ids"].begin(), row["hunt_session_ids"].end(),
                [](const json::Value& a, const json::Value& b) { return a.get<std::string>() < b.get<std::string>(); });
    return out;
  }
  return answer;
}

json::Value oracle_cases(const Model& model) {
  json::Value cases = json::Value::array();
  const bool scale = model.profile == "scale";
  const Table* s = model.table("sessions");
  std::vector<std::string> all;
  for (std::size_t r = 0; r < s->rows.size(); ++r)
    if (s->at(r, "id").kind == Cell::Kind::Text) all.push_back(s->at(r, "id").s);
  // At most the first 100 ids, to keep the activity request on the scale profile to a reasonable
  // size.
  std::vector<std::string> some(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(all.size(), 100)));

  // Adds one case per account for the same arguments: two owners and no account, so each command
  // is also tested for what it hides. An expected error is stored as a prefix, in place of a
  // value.
  auto add = [&](const std::string& command, json::Value args, const std::string& compare = "exact") {
    for (const auto& user : {std::optional<std::string>("u1"), std::optional<std::string>("u2"), std::optional<std::string>()}) {
      // The scale profile is asked as u1 only, to spare the work of two more passes over a large
      // model.
      if (scale && user != std::optional<std::string>("u1")) continue;
      const Expected e = expected_answer(model, command, args, user);
      json::Value c = json::Value::object();
      c["command"] = command;
      c["user"] = user ? json::Value(*user) : json::Value(nullptr);
      c["args"] = args;
      c["compare"] = compare;
      c["expect"] = json::Value::object();
      if (!e.ok) {
        c["expect"]["error"] = e.error_prefix;
      } else if (compare == "digest") {
        c["expect"]["ok"] = digest_of(e.value);
      } else {
        c["expect"]["ok"] = normalized(e.value, compare);
      }
      cases.push_back(std::move(c));
    }
  };
  auto ids = [](std::vector<std::string> v) {
    json::Value a = json::Value::array();
    for (auto& s : v) a.push_back(s);
    return a;
  };

  // The scale profile gets a few commands with digests and then returns; none of the cases below
  // are made for it.
  if (scale) {
    add("get_session_history", json::Value::object(), "digest");
    add("get_session_history", {{"unlimited", true}}, "digest");
    add("get_session_history", {{"limit", 1000}}, "digest");
    add("get_session_summary", json::Value::object());
    json::Value args = {{"sessionIds", ids(some)}};
    const Expected e = expected_answer(model, "get_sessions_activity", args, std::string("u1"));
    json::Value c = {{"command", "get_sessions_activity"}, {"user", "u1"}, {"args", args}, {"compare", "digest-lists"}};
    json::Value lists = json::Value::object();
    // The activity answer is an object of lists, so each list gets its own digest under its own
    // name.
    for (auto it = e.value.begin(); it != e.value.end(); ++it) lists[it.key()] = digest_of(it.value());
    c["expect"] = {{"ok", lists}};
    cases.push_back(c);
    return cases;
  }

  const std::string history_compare = "ties";
  // Covers the paging rules: a limit of 0, a limit overruled by "unlimited", a limit one past the
  // largest page, and cursors that point into runs sharing one start time, where only the id
  // decides.
  for (json::Value args : {json::Value::object(), json::Value{{"limit", 0}}, json::Value{{"limit", 3}},
                           json::Value{{"limit", 3}, {"unlimited", true}}, json::Value{{"limit", 1001}},
                           json::Value{{"limit", 2}, {"cursor", {{"startedAt", "2024-01-01T00:00:00"}, {"id", "tie-b"}}}},
                           json::Value{{"cursor", {{"startedAt", "2025-03-25T16:00:00"}, {"id", "tie-b"}}}},
                           json::Value{{"sourceFile", ""}},
                           json::Value{{"sourceFile", "route_1.json"}}, json::Value{{"status", "aborted"}},
                           json::Value{{"sourceFile", "route_0.json"}, {"sessionType", "farm"}, {"status", "completed"}}})
    add("get_session_history", args, history_compare);
  for (json::Value args : {json::Value::object(), json::Value{{"sourceFile", "route_1.json"}}, json::Value{{"sourceFile", ""}}})
    add("get_session_summary", args);

  std::vector<std::string> with_extras = all;
  if (!all.empty()) with_extras.push_back(all.front());  // a duplicate
  // An id that matches nothing, which has to drop out without an error, next to the repeated one,
  // which must not double any rows.
  with_extras.push_back("no-such-run");
  std::vector<std::string> two;
  // The two ids are given in reverse table order, so an answer that followed the request instead
  // of the session ids would be noticed.
  if (all.size() >= 2) two = {all[1], all[0]};
  for (const char* command : {"get_sessions_blocks", "get_sessions_activity", "get_sessions_combats", "get_sessions_dungeons",
                              "get_sessions_hunts"})
    for (const auto& list : {std::vector<std::string>{}, with_extras, two})
      add(command, {{"sessionIds", ids(list)}});
  if (model.profile == "hostile") add("get_sessions_blocks", {{"sessionIds", ids({"overflow"})}});

  // Two ids that are added whatever the model holds, followed by the combats that have a replay
  // row and the first combat of the table.
  std::vector<std::int64_t> combat_ids = {0, -1};
  if (const Table* r = model.table("session_combat_replays"))
    for (std::size_t k = 0; k < r->rows.size(); ++k)
      if (r->at(k, "combat_id").kind == Cell::Kind::Int) combat_ids.push_back(r->at(k, "combat_id").i);
  if (const Table* c = model.table("session_combats"); c && !c->rows.empty() && c->at(0, "id").kind == Cell::Kind::Int)
    combat_ids.push_back(c->at(0, "id").i);
  for (auto id : combat_ids) add("get_combat_replay", {{"combatId", id}});
  for (std::int64_t d : {1, 2, 3, 9}) add("get_dungeon_rooms_seen", {{"dungeonId", d}});
  for (json::Value args : {json::Value::object(), json::Value{{"limit", 3}}, json::Value{{"limit", -1}},
                           json::Value{{"sinceMs", 1'700'000'005'000}}, json::Value{{"sessionIds", json::Value::array()}}})
    add("get_journal_entries", args);
  add("get_sequence_usage_counts", json::Value::object(), "counts");
  add("get_market_prices", json::Value::object());
  add("get_market_prices", {{"since", "2024-01-01T05:00:00"}});
  add("get_kamas_balances", json::Value::object());

  // Falls back to "none" when the model has too few runs, which then tests one more unknown id.
  // The named runs are asked for in each profile, whether or not it has them.
  for (const auto& id : std::vector<std::string>{all.empty() ? "none" : all[0], all.size() > 5 ? all[5] : "none", "tie-c", "?1", "overflow", "no-such-run"})
    add("get_session_harvests", {{"sessionId", id}}, "keys");
  for (const char* command : {"get_harvest_totals_by_resource", "get_harvest_values_by_resource"})
    for (json::Value args : {json::Value::object(), json::Value{{"sourceFile", nullptr}}, json::Value{{"sourceFile", "route_1.json"}},
                             json::Value{{"sourceFile", ""}}})
      add(command, args, "keys");
  // "Week" with a capital checks that an unrecognised grouping falls back to days, and "2024-03"
  // that a shortened date works as a bound.
  for (json::Value args : {json::Value::object(), json::Value{{"groupBy", "week"}}, json::Value{{"groupBy", "Week"}},
                           json::Value{{"groupBy", "month"}, {"sourceFile", "route_0.json"}},
                           json::Value{{"groupBy", "month"}, {"since", "2024-03"}}, json::Value{{"since", "2024-01-05T00:00:00"}}})
    add("get_aggregated_stats", args);
  add("get_entity_figures", json::Value::object(), "figures");
  for (json::Value args : {json::Value::object(), json::Value{{"sessionIds", nullptr}}, json::Value{{"sessionIds", ids(two)}},
                           json::Value{{"sessionIds", json::Value::array()}}})
    add("get_dungeon_figures", args);
  add("get_auction_house_listings", json::Value::object());
  add("get_listing_counts", json::Value::object());
  // An explicit null for `since` must give the same answer as leaving it out.
  for (json::Value args : {json::Value::object(), json::Value{{"since", nullptr}}, json::Value{{"since", "2024-01-01T05:30:00"}}})
    add("get_lot_sales", args);
  // The second list repeats 105 and puts it before 103, which checks that the answer has one entry
  // per item and is in item order.
  for (json::Value args : {json::Value{{"itemIds", json::Value::array()}}, json::Value{{"itemIds", json::Value::array({105, 103, 105, 999})}}})
    add("get_latest_market_prices", args);
  // These ids are asked for in each profile that gets this far; where a run or its folder does not
  // exist, the expected log is null.
  for (const char* id : {"log-lines", "log-3m", "log-20m", "log-bad", "log-linked", "log-folder-link", "log-none",
                         "fp-relative", "fp-dotdot", "fp-link", "no-such-run"})
    add("get_session_log", {{"sessionId", id}}, "log");
  return cases;
}

}  // namespace pm::gen
