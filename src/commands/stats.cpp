// Statistics of recorded runs: history, summary, blocks, activity, combats and their replays,
// dungeon attempts, rooms seen and figures, hunts, harvests, periods, route figures, sales-house
// and market records; deleting a run and reading its log. The bodies live in src/stats;
// asynchronous rows run them on the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "core/json/record.hpp"
#include "data/data_paths.hpp"
#include "data/user_context.hpp"
#include "stats/queries.hpp"

// The history's cursor as the page sends it: the last run it holds, {"startedAt", "id"}.
template <>
struct pm::json::RecordOf<pm::stats::HistoryCursor> {
  // Lets c.arg read a HistoryCursor straight from the page's JSON. Both keys are required: two
  // runs may share a start time, and the id then tells them apart.
  static const auto& table() {
    using C = pm::stats::HistoryCursor;
    // A function-local static: the table is built at the first use, once even when several threads
    // arrive together, and the same one is returned afterwards.
    static const auto t = pm::json::Record<C>("HistoryCursor").required("startedAt", &C::started_at).required("id", &C::id);
    return t;
  }
};

namespace pm::commands {

namespace {

// The call of one command: where sessions.db is and the account, read once.
stats::StatsCall stats_call(app::Call& c) {
  auto db = c.state<data::SessionsDb>("db");
  auto ctx = c.state<data::UserContext>("ctx");
  // The fields are filled by position, so a change in the order of StatsCall's members must be
  // followed here and in the two market commands, which build theirs by hand.
  return stats::StatsCall{db->path, ctx->current_user_id(), {}, db->readers};
}

using Ids = std::vector<std::string>;

}  // namespace

// Two shapes of row follow. A sync row reads its arguments and runs the query before it returns. A
// worker row reads the arguments and states first and returns a closure holding its own copies;
// the closure must not capture the Call, which belongs to the first step.
void register_stats_commands(app::CommandTable& table) {
  table.worker("get_session_history", [](app::Call& c) {
    stats::HistoryQuery q;
    q.source_file = c.arg<std::optional<std::string>>("sourceFile");
    q.session_type = c.arg<std::optional<std::string>>("sessionType");
    q.status = c.arg<std::optional<std::string>>("status");
    q.limit = c.arg<std::optional<std::uint32_t>>("limit");
    q.cursor = c.arg<std::optional<stats::HistoryCursor>>("cursor");
    // Absent or null counts as false, so a page that wants the history without a limit has to ask
    // for it. The other fields stay optional and reach the query as they came.
    q.unlimited = c.arg<std::optional<bool>>("unlimited").value_or(false);
    // The capture runs stats_call at once, not in the job: the account is the one signed in when
    // the command was called, even if the job starts after a change of account.
    return [call = stats_call(c), q] { return stats::session_history(call, q); };
  });

  table.sync("get_session_summary", [](app::Call& c) {
    auto source_file = c.arg<std::optional<std::string>>("sourceFile");
    return stats::session_summary(stats_call(c), source_file);
  });

  table.sync("get_sessions_blocks", [](app::Call& c) {
    // Runs are named by string ids, while combats, dungeons and items below use 64-bit integers;
    // the argument type has to match what the page sends.
    auto ids = c.arg<Ids>("sessionIds");
    return stats::sessions_blocks(stats_call(c), ids);
  });

  table.sync("get_sessions_activity", [](app::Call& c) {
    auto ids = c.arg<Ids>("sessionIds");
    return stats::sessions_activity(stats_call(c), ids);
  });

  table.worker("get_sessions_combats", [](app::Call& c) {
    auto ids = c.arg<Ids>("sessionIds");
    return [call = stats_call(c), ids] { return stats::sessions_combats(call, ids); };
  });

  table.worker("get_combat_replay", [](app::Call& c) {
    auto id = c.arg<std::int64_t>("combatId");
    return [call = stats_call(c), id] { return stats::combat_replay(call, id); };
  });

  table.worker("get_sessions_dungeons", [](app::Call& c) {
    auto ids = c.arg<Ids>("sessionIds");
    return [call = stats_call(c), ids] { return stats::sessions_dungeons(call, ids); };
  });

  table.worker("get_dungeon_rooms_seen", [](app::Call& c) {
    auto id = c.arg<std::int64_t>("dungeonId");
    return [call = stats_call(c), id] { return stats::dungeon_rooms_seen(call, id); };
  });

  table.sync("get_market_prices", [](app::Call& c) {
    auto since = c.arg<std::optional<std::string>>("since");
    auto db = c.state<data::SessionsDb>("db");
    // Market prices carry no account: the field is left empty and the "ctx" state is not read, so
    // stats_call is not used here.
    return stats::market_prices({db->path, std::nullopt, {}, db->readers}, since);
  });

  table.worker("get_latest_market_prices", [](app::Call& c) {
    auto ids = c.arg<std::vector<std::int64_t>>("itemIds");
    auto db = c.state<data::SessionsDb>("db");
    // Built by hand for the same reason as in get_market_prices: the account stays empty. The call
    // and the item ids are both owned by the closure.
    return [call = stats::StatsCall{db->path, std::nullopt, {}, db->readers}, ids] { return stats::latest_market_prices(call, ids); };
  });

  table.sync("get_sequence_usage_counts", [](app::Call& c) { return stats::sequence_usage_counts(stats_call(c)); });

  table.sync("get_kamas_balances", [](app::Call& c) { return stats::kamas_balances(stats_call(c)); });

  table.worker("get_sessions_hunts", [](app::Call& c) {
    auto ids = c.arg<Ids>("sessionIds");
    return [call = stats_call(c), ids] { return stats::sessions_hunts(call, ids); };
  });

  table.worker("get_dungeon_figures", [](app::Call& c) {
    // The list is optional here, unlike in the other commands that take sessionIds. A missing list
    // and an empty one stay different values all the way to the query.
    auto ids = c.arg<std::optional<Ids>>("sessionIds");
    return [call = stats_call(c), ids] { return stats::dungeon_figures(call, ids); };
  });

  table.sync("get_session_harvests", [](app::Call& c) {
    auto id = c.arg<std::string>("sessionId");
    return stats::session_harvests(stats_call(c), id);
  });

  table.worker("get_harvest_totals_by_resource", [](app::Call& c) {
    auto source_file = c.arg<std::optional<std::string>>("sourceFile");
    // The filter is captured as an optional, so a missing source file reaches the query as no
    // value and not as an empty name.
    return [call = stats_call(c), source_file] { return stats::harvest_totals_by_resource(call, source_file); };
  });

  table.worker("get_harvest_values_by_resource", [](app::Call& c) {
    auto source_file = c.arg<std::optional<std::string>>("sourceFile");
    return [call = stats_call(c), source_file] { return stats::harvest_values_by_resource(call, source_file); };
  });

  table.sync("get_aggregated_stats", [](app::Call& c) {
    // All three fields may be absent. No default is set here for the grouping or the start of the
    // period; the query receives the gaps.
    stats::PeriodQuery q;
    q.source_file = c.arg<std::optional<std::string>>("sourceFile");
    q.group_by = c.arg<std::optional<std::string>>("groupBy");
    q.since = c.arg<std::optional<std::string>>("since");
    return stats::aggregated_stats(stats_call(c), q);
  });

  table.worker("get_entity_figures", [](app::Call& c) {
    // No arguments to read, yet the call is still built in the capture, so that the states are
    // taken before the work moves to the pool.
    return [call = stats_call(c)] { return stats::entity_figures(call); };
  });

  table.sync("get_auction_house_listings", [](app::Call& c) { return stats::auction_house_listings(stats_call(c)); });

  table.sync("get_listing_counts", [](app::Call& c) { return stats::listing_counts(stats_call(c)); });

  table.sync("get_lot_sales", [](app::Call& c) {
    auto since = c.arg<std::optional<std::string>>("since");
    return stats::lot_sales(stats_call(c), since);
  });

  table.sync("delete_session", [](app::Call& c) -> Result<json::Value> {
    auto id = c.arg<std::string>("sessionId");
    auto deleted = stats::delete_session(stats_call(c), id);
    // The error goes to the page as it is. On success the query's own value is dropped and the
    // answer is null, which is why the return type is spelled out.
    if (!deleted) return fail(deleted.error());
    return json::Value(nullptr);
  });

  table.sync("get_session_log", [](app::Call& c) {
    auto id = c.arg<std::string>("sessionId");
    return stats::session_log(stats_call(c), id);
  });
}

}  // namespace pm::commands
