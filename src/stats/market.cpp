// Market prices the bot read at the sales houses, and the account's kamas balances.
#include <map>

#include "core/json/parse.hpp"
#include "stats/queries.hpp"

namespace pm::stats {

namespace {

// Both price commands use this probe, and it names each column they read, so a table lacking one
// of them gives an empty list and not an error.
constexpr std::string_view kPriceProbe =
    "SELECT item_id, observed_at, average_price, min_price_by_lot FROM auction_house_prices LIMIT 0";

// One JSON object of signed 64-bit integers, keys in byte order; none when the text is anything else.
std::optional<json::Value> min_prices(const std::string& text) {
  auto parsed = json::try_parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  std::map<std::string, std::int64_t> by_key;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    // Fractions, strings and nested values fail this test, and one such value rejects the whole
    // object, not just its key.
    if (!it.value().is_number_integer()) return std::nullopt;
    // The parser keeps large positive numbers as unsigned, and those past the signed range would
    // change value in the conversion below: 9223372036854775807 is accepted, 9223372036854775808
    // is not.
    if (it.value().is_number_unsigned() && it.value().get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return std::nullopt;
    by_key[it.key()] = it.value().get<std::int64_t>();
  }
  json::Value out = json::Value::object();
  // Keys are copied in the map's order, which compares them as text: "10" comes before "2".
  for (const auto& [k, v] : by_key) out[k] = v;
  return out;
}

// The price row of both price commands; an invalid min_price_by_lot leaves it out.
void read_price(const Row& r, json::Value& out) {
  json::Value o = json::Value::object();
  o["itemId"] = r.integer(0);
  o["observedAt"] = r.text(1);
  o["averagePrice"] = r.integer(2);
  auto prices = min_prices(r.text(3));
  // Returning before push_back drops the whole row, so a price without usable lot prices is not
  // shown half filled.
  if (!prices) return;
  o["minPriceByLot"] = std::move(*prices);
  out.push_back(std::move(o));
}

}  // namespace

Result<json::Value> market_prices(const StatsCall& call, const std::optional<std::string>& since) {
  json::Value prices = json::Value::array();
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return prices;
  sql::Database& db = **opened;
  PM_STATS_PROBE(present, probe_columns(db, kPriceProbe), "prix du marché");
  if (!present) return prices;
  Params params;
  // One parameter is always bound. When it is NULL, the "?1 IS NULL" test lets every row through,
  // so the same statement serves both cases. Otherwise observed_at is compared as text, with the
  // bound itself included.
  params.push_back(since ? Param(*since) : Param(nullptr));
  auto read = read_rows(db,
                        "SELECT item_id, observed_at, average_price, min_price_by_lot FROM auction_house_prices\n"
                        "  WHERE ?1 IS NULL OR observed_at >= ?1 ORDER BY item_id, observed_at",
                        params, "prix du marché", [&](const Row& r) { read_price(r, prices); });
  if (!read) return fail(read.error());
  return prices;
}

Result<json::Value> latest_market_prices(const StatsCall& call, const std::vector<std::int64_t>& item_ids) {
  json::Value prices = json::Value::array();
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened || item_ids.empty()) return prices;
  sql::Database& db = **opened;
  PM_STATS_PROBE(present, probe_columns(db, kPriceProbe), "derniers prix du marché");
  if (!present) return prices;
  // The ids are the only parameters. An id given twice still gives one row, because IN and GROUP
  // BY work on the table's rows.
  Params params(item_ids.begin(), item_ids.end());
  // In SQLite, plain columns beside a single MAX() come from the row that holds the maximum. With
  // prices of 100 at 10:00 and 90 at 12:00, the item answers 12:00 and 90. If that latest row has
  // unusable lot prices, read_price leaves the item out, and no older price takes its place.
  const std::string sql =
      "SELECT item_id, MAX(observed_at), average_price, min_price_by_lot FROM auction_house_prices\n"
      "  WHERE item_id IN (" + placeholders(item_ids.size()) + ") GROUP BY item_id ORDER BY item_id";
  auto read = read_rows(db, sql, params, "prix du marché", [&](const Row& r) { read_price(r, prices); });
  if (!read) {
    // A failed preparation has the wording of this command.
    const std::string_view head = "❌ Erreur requête prix du marché: ";
    // read_rows is given the name shared with market_prices, so its prefix is swapped here and the
    // detail after it kept. Errors that begin otherwise pass unchanged.
    if (read.error().starts_with(head))
      return fail("❌ Erreur requête derniers prix du marché: " + read.error().substr(head.size()));
    return fail(read.error());
  }
  return prices;
}

Result<json::Value> kamas_balances(const StatsCall& call) {
  json::Value balances = json::Value::array();
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return balances;
  sql::Database& db = **opened;
  PM_STATS_PROBE(present, probe_columns(db, "SELECT user_id, place, kamas, observed_at FROM kamas_balances LIMIT 0"),
                 "trésorerie");
  if (!present) return balances;
  // No owner flag is needed for the account filter: the probe above has already shown that user_id
  // exists.
  auto read = read_rows(db,
                        "SELECT place, kamas, observed_at FROM kamas_balances WHERE " + account_filter("user_id", 1) +
                            " ORDER BY rowid",
                        {account_param(call.user_id)}, "trésorerie", [&](const Row& r) {
                          json::Value o = json::Value::object();
                          o["place"] = r.text(0);
                          o["kamas"] = r.integer(1);
                          o["observedAt"] = r.text(2);
                          balances.push_back(std::move(o));
                        });
  if (!read) return fail(read.error());
  return balances;
}

}  // namespace pm::stats
