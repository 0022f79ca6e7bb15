// The account's sales-house records: the latest listing of each house with its lots, the lot
// counts noted at every visit, and the sold lots grouped into sales.
#include "stats/queries.hpp"

namespace pm::stats {

namespace {

// Which lot table the posting-time join serves.
enum class PostedFor { Listings, Sales };

// The posting time of each lot (earliest session_sales.at of a run the account may see), joined
// to the lot table's rows; an empty clause and "NULL" when session_sales lacks its columns.
struct PostedAt {
  // The clause has no leading space, so each query adds its own before it; left empty, it keeps
  // that query valid with no join at all.
  std::string clause;
  // With "NULL" as the default, the select list has the same number of columns with or without the
  // join, so the column indexes read by the callers hold in both cases.
  std::string expression = "NULL";
};

// The text returned is tied to the query it goes into: that query must name its lot table "l" for
// Listings or "s" for Sales, and must bind the account as its first parameter, because the clause
// uses parameter 1 as well.
Result<PostedAt> posted_at_join(sql::Database& db, PostedFor form) {
  auto present = probe_columns(db, "SELECT lot_id, at FROM session_sales LIMIT 0");
  if (!present) return fail(present.error());
  if (!*present) return PostedAt{};
  auto owner = sessions_has_owner(db);
  if (!owner) return fail(owner.error());
  const bool listings = form == PostedFor::Listings;
  PostedAt out;
  out.expression = "posted.at";
  // Grouping by lot_id leaves at most one posting row per lot, so the join can't multiply the
  // outer rows: a lot posted at 09:00 and again at 11:00 joins once, with 09:00. As a LEFT JOIN,
  // it also keeps lots that have no recorded posting, with a NULL time.
  out.clause = std::string("LEFT JOIN (SELECT p.lot_id, MIN(p.at) AS at FROM session_sales p JOIN sessions se ON "
                           "se.id = p.session_id\n  WHERE p.lot_id IN (SELECT lot_id FROM ") +
               (listings ? "auction_house_lots WHERE " : "auction_house_sold WHERE lot_id IS NOT NULL AND ") +
               account_filter("user_id", 1) + ") AND " + account_filter("se.user_id", 1, *owner) +
               "\n  GROUP BY p.lot_id) posted ON posted.lot_id = " + (listings ? "l.lot_id" : "s.lot_id");
  return out;
}

// The owner and house stay beside the JSON value because the lot pass matches on them, and the
// owner never appears in the output.
struct Listing {
  std::optional<std::string> owner;
  std::int64_t house = 0;
  json::Value value;
};

}  // namespace

// Works in two passes: the first keeps one listing per house, the second puts each lot into its
// house's listing. Nothing to open, or a user_id column missing from either table, gives an empty
// array; a failed probe or read gives an error.
Result<json::Value> auction_house_listings(const StatsCall& call) {
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return json::Value::array();
  sql::Database& db = **opened;
  constexpr std::string_view kWhat = "lots en vente";
  PM_STATS_PROBE(listings_owned, probe_columns(db, "SELECT user_id FROM auction_house_listings LIMIT 0"), kWhat);
  PM_STATS_PROBE(lots_owned, probe_columns(db, "SELECT user_id FROM auction_house_lots LIMIT 0"), kWhat);
  if (!listings_owned || !lots_owned) return json::Value::array();
  const Params params{account_param(call.user_id)};

  // Rows come by house, latest first: the first row of each house is its kept listing.
  std::vector<Listing> kept;
  auto read = read_rows(db,
                        "SELECT user_id, house_id, kind, max_lots, lots_count, observed_at FROM auction_house_listings "
                        "WHERE " + account_filter("user_id", 1) + "\n  ORDER BY house_id, observed_at DESC",
                        params, kWhat, [&](const Row& r) {
                          Listing l{r.opt_text(0), r.integer(1), json::Value::object()};
                          // Comparing with the last kept entry is enough because the rows are
                          // sorted by house. Rows for house 3 at 10:00, house 3 at 09:00 and house
                          // 5 at 08:00 keep the first and the third. Changing the ORDER BY would
                          // break this.
                          if (!kept.empty() && kept.back().house == l.house) return;
                          l.value["houseId"] = l.house;
                          l.value["kind"] = r.text(2);
                          l.value["maxLots"] = r.integer(3);
                          l.value["lotsCount"] = r.integer(4);
                          l.value["observedAt"] = r.text(5);
                          // Created here so that a house without lots still answers with an empty
                          // list.
                          l.value["lots"] = json::Value::array();
                          kept.push_back(std::move(l));
                        });
  if (!read) return fail(read.error());

  PM_STATS_PROBE(posted, posted_at_join(db, PostedFor::Listings), kWhat);
  // Lots are appended in row order, so this ORDER BY is what sorts the lots inside each listing by
  // expiry.
  read = read_rows(db,
                   "SELECT l.user_id, l.house_id, l.lot_id, l.item_id, l.quantity, l.price, l.expires_at, " +
                       posted.expression + " FROM auction_house_lots l " + posted.clause + "\n  WHERE " +
                       account_filter("l.user_id", 1) + " ORDER BY l.house_id, l.expires_at",
                   params, kWhat, [&](const Row& r) {
                     const auto owner = r.opt_text(0);
                     const auto house = r.integer(1);
                     json::Value lot = json::Value::object();
                     lot["lotId"] = r.integer(2);
                     lot["itemId"] = r.integer(3);
                     lot["quantity"] = r.integer(4);
                     lot["price"] = r.integer(5);
                     lot["expiresAt"] = r.text(6);
                     lot["listedAt"] = to_json(r.opt_text(7));
                     // Only into its house's kept listing, and only when both have one owner.
                     for (auto& listing : kept) {
                       if (listing.house != house) continue;
                       // Two absent owners compare equal, so lots without an owner join a listing
                       // without one. A lot whose owner differs is dropped, as is one whose house
                       // has no kept listing. The loop ends after the first house match, so the
                       // lot is moved at most once.
                       if (listing.owner == owner) listing.value["lots"].push_back(std::move(lot));
                       break;
                     }
                   });
  if (!read) return fail(read.error());
  json::Value out = json::Value::array();
  // The values are moved out, so the kept listings can't be read after this loop.
  for (auto& listing : kept) out.push_back(std::move(listing.value));
  return out;
}

// Keeps every visit, oldest first, where the listings above keep just the latest one per house.
Result<json::Value> listing_counts(const StatsCall& call) {
  json::Value counts = json::Value::array();
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return counts;
  sql::Database& db = **opened;
  constexpr std::string_view kWhat = "comptes des visites";
  PM_STATS_PROBE(present,
                 probe_columns(db, "SELECT user_id, house_id, kind, max_lots, lots_count, observed_at FROM "
                                   "auction_house_listing_counts LIMIT 0"),
                 kWhat);
  if (!present) return counts;
  auto read = read_rows(db,
                        "SELECT house_id, kind, max_lots, lots_count, observed_at FROM auction_house_listing_counts "
                        "WHERE " + account_filter("user_id", 1) + " ORDER BY observed_at",
                        {account_param(call.user_id)}, kWhat, [&](const Row& r) {
                          json::Value o = json::Value::object();
                          o["houseId"] = r.integer(0);
                          o["kind"] = r.text(1);
                          o["maxLots"] = r.integer(2);
                          o["lotsCount"] = r.integer(3);
                          o["observedAt"] = r.text(4);
                          counts.push_back(std::move(o));
                        });
  if (!read) return fail(read.error());
  return counts;
}

// Returns one object per sale, oldest first; without a since value, no sale is filtered out by
// time.
Result<json::Value> lot_sales(const StatsCall& call, const std::optional<std::string>& since) {
  json::Value sales = json::Value::array();
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return sales;
  sql::Database& db = **opened;
  constexpr std::string_view kWhat = "lots vendus";
  PM_STATS_PROBE(present,
                 probe_columns(db, "SELECT user_id, lot_id, item_id, quantity, price, sold_at FROM auction_house_sold LIMIT 0"),
                 kWhat);
  if (!present) return sales;
  // These two columns are probed apart from the required ones, so a table without them still gives
  // its sales, with soldAtKnown true and houseId null.
  PM_STATS_PROBE(later, probe_columns(db, "SELECT sold_at_known, house_id FROM auction_house_sold LIMIT 0"), kWhat);
  PM_STATS_PROBE(posted, posted_at_join(db, PostedFor::Sales), kWhat);
  // Rows sharing a lot id form one sale, while a row without one stands alone: two rows of lot 42
  // share the key "lot:42", and a NULL lot id at rowid 7 gives "row:7", since concatenating NULL
  // yields NULL. The time bound is strict and tests the group's earliest sale time, so a lot sold
  // at 10:00 and 12:00 is left out for a bound of 11:00.
  const std::string sql = "SELECT s.lot_id, s.item_id, s.quantity, s.price, MIN(s.sold_at), " +
                          std::string(later ? "s.sold_at_known, s.house_id" : "1, NULL") + ", " + posted.expression +
                          ",\n  COALESCE('lot:' || s.lot_id, 'row:' || s.rowid) AS sale_key FROM auction_house_sold s " +
                          posted.clause + "\n  WHERE " + account_filter("s.user_id", 1) +
                          " GROUP BY sale_key HAVING ?2 IS NULL OR MIN(s.sold_at) > ?2 ORDER BY 5, MIN(s.rowid)";
  Params params{account_param(call.user_id)};
  // A bound NULL turns the HAVING test off. The push order matters: the account is parameter 1,
  // used by the filter and the posting join, and the time bound is parameter 2.
  params.push_back(since ? Param(*since) : Param(nullptr));
  auto read = read_rows(db, sql, params, kWhat, [&](const Row& r) {
    json::Value o = json::Value::object();
    const auto lot = r.opt_integer(0);
    o["saleKey"] = r.text(8);
    o["lotId"] = to_json(lot);
    o["itemId"] = r.integer(1);
    o["quantity"] = r.integer(2);
    o["price"] = r.integer(3);
    o["soldAt"] = r.text(4);
    o["soldAtKnown"] = r.flag(5);
    o["houseId"] = to_json(r.opt_integer(6));
    o["listedAt"] = to_json(r.opt_text(7));
    sales.push_back(std::move(o));
  });
  if (!read) return fail(read.error());
  return sales;
}

}  // namespace pm::stats
