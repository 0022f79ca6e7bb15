#pragma once
// The statistics readers of recorded runs: each takes the call (sessions.db, account, env) and
// its arguments and answers the JSON the statistics screens show, or an error text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/text_writer.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"
#include "stats/frame.hpp"

namespace pm::stats {

// The highest replay format this application reads.
inline constexpr std::int64_t kMaxReplayFormat = 1;
// A decompressed replay journal larger than this is not shown.
inline constexpr std::size_t kMaxReplayJournalBytes = 1'048'576;
// Arrays and objects of a replay journal nest at most this deep.
inline constexpr std::size_t kMaxReplayJournalDepth = 127;

// Where the next page of the history starts: the last run of the page before, by the
// started_at and id it was answered with. The next page holds the runs after it in the
// history's order (started_at, then id, both descending), so runs added or deleted meanwhile
// neither repeat nor shift a run out of the pages.
struct HistoryCursor {
  std::string started_at;
  std::string id;
};

// The default page of the history, and its largest (kMaxRunsPerCall).
inline constexpr std::uint32_t kDefaultHistoryPage = 100;

struct HistoryQuery {
  std::optional<std::string> source_file = std::nullopt;
  std::optional<std::string> session_type = std::nullopt;
  std::optional<std::string> status = std::nullopt;
  std::optional<std::uint32_t> limit = std::nullopt;  // none: kDefaultHistoryPage
  std::optional<HistoryCursor> cursor = std::nullopt;  // none: from the newest run
  // Every matching run after the cursor when they fit in the largest page; past it the error
  // "❌ Trop de sessions demandées : <n> (au plus 1000 par appel)" (the caller asks page by page).
  bool unlimited = false;
};

// The list readers (history, activity, combats) write their answer as JSON text from the rows.
Result<json::Text> session_history(const StatsCall& call, const HistoryQuery& query);
Result<json::Value> session_summary(const StatsCall& call, const std::optional<std::string>& source_file);
Result<json::Value> sessions_blocks(const StatsCall& call, const std::vector<std::string>& session_ids);
Result<json::Text> sessions_activity(const StatsCall& call, const std::vector<std::string>& session_ids);
Result<json::Text> sessions_combats(const StatsCall& call, const std::vector<std::string>& session_ids);
Result<json::Value> combat_replay(const StatsCall& call, std::int64_t combat_id);
Result<json::Value> sessions_dungeons(const StatsCall& call, const std::vector<std::string>& session_ids);
Result<json::Value> dungeon_rooms_seen(const StatsCall& call, std::int64_t dungeon_id);
// None: every run of the account; a list: those of its runs the account may see.
Result<json::Value> dungeon_figures(const StatsCall& call, const std::optional<std::vector<std::string>>& session_ids);

// The treasure hunts of the runs the account may see among `session_ids`.
Result<json::Value> sessions_hunts(const StatsCall& call, const std::vector<std::string>& session_ids);

// Runs per route source file of the account, most used first.
Result<json::Value> sequence_usage_counts(const StatsCall& call);

// Market prices (every account sees them) and the account's kamas balances.
Result<json::Value> market_prices(const StatsCall& call, const std::optional<std::string>& since);
Result<json::Value> latest_market_prices(const StatsCall& call, const std::vector<std::int64_t>& item_ids);
Result<json::Value> kamas_balances(const StatsCall& call);

// Harvests per lower-cased resource type: of one run (quantities added), and over the account's
// runs (quantities or kamas values), optionally of one source file. Objects in statement order.
Result<json::Value> session_harvests(const StatsCall& call, const std::string& session_id);
Result<json::Value> harvest_totals_by_resource(const StatsCall& call, const std::optional<std::string>& source_file);
Result<json::Value> harvest_values_by_resource(const StatsCall& call, const std::optional<std::string>& source_file);

// Totals of the account's finished runs per day, week ("week") or month ("month"), newest first.
struct PeriodQuery {
  std::optional<std::string> source_file = std::nullopt;
  std::optional<std::string> group_by = std::nullopt;
  std::optional<std::string> since = std::nullopt;  // started_at at or after, as text
};
Result<json::Value> aggregated_stats(const StatsCall& call, const PeriodQuery& query);

// Figures per route source file over the account's runs.
Result<json::Value> entity_figures(const StatsCall& call);

// The account's sales-house records: latest listing per house with its lots, every visit count,
// and the sales strictly after `since`.
Result<json::Value> auction_house_listings(const StatsCall& call);
Result<json::Value> listing_counts(const StatsCall& call);
Result<json::Value> lot_sales(const StatsCall& call, const std::optional<std::string>& since);

// A session.log larger than this answers its last lines within this many bytes.
inline constexpr std::size_t kMaxSessionLogBytes = 16 * 1024 * 1024;

// Where the answered tail of an oversized session.log starts in the window of its last
// kMaxSessionLogBytes + 1 bytes: after the window's first line break, else at the first whole
// UTF-8 character past the window's first byte (so a log is never answered empty).
std::size_t log_tail_start(std::string_view window);

// Deletes one of the account's runs with its rows in one transaction, then its run folder.
Result<void> delete_session(const StatsCall& call, const std::string& session_id);
// The text of the run's session.log, or null when there is none to give.
Result<json::Value> session_log(const StatsCall& call, const std::string& session_id);

// The decompressed zlib stream, or none when it is not valid zlib or holds more than
// kMaxReplayJournalBytes (decoding stops one byte past the bound).
std::optional<std::string> inflate_replay_journal(const std::vector<std::uint8_t>& data);

// The empty summary.
json::Value empty_summary();

}  // namespace pm::stats
