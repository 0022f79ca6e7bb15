// The recorded replay of one combat: a zlib-compressed JSON journal, shown only to the account
// that owns the combat's run.
#include <zlib.h>

#include "core/json/parse.hpp"
#include "data/migrations.hpp"
#include "stats/queries.hpp"

namespace pm::stats {

// The output buffer is allocated up front at one byte over the cap, so decompression can never
// grow past it however far the data expands. A journal of exactly kMaxReplayJournalBytes passes; a
// longer one reaches the extra byte and yields none.
std::optional<std::string> inflate_replay_journal(const std::vector<std::uint8_t>& data) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;  // zlib header required (not raw, not gzip)
  std::string out;
  constexpr std::size_t kLimit = kMaxReplayJournalBytes + 1;
  out.resize(kLimit);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(kLimit);
  int rc = Z_OK;
  while (rc == Z_OK && z.avail_out > 0) {
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;  // truncated stream
  }
  const std::size_t produced = kLimit - z.avail_out;
  inflateEnd(&z);
  // The first test refuses corrupt or truncated streams and those that filled the buffer before
  // ending; the second refuses a stream that ended exactly on the extra byte.
  if (rc != Z_STREAM_END || produced > kMaxReplayJournalBytes) return std::nullopt;
  out.resize(produced);
  return out;
}

Result<json::Value> combat_replay(const StatsCall& call, std::int64_t combat_id) {
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return json::Value(nullptr);
  sql::Database& db = **opened;

  // Probing first lets a database without these tables answer null, where preparing the queries
  // below would fail.
  for (std::string_view table : {"session_combats", "session_combat_replays"}) {
    auto exists = data::probe_table_exists(db, table);
    if (!exists) return fail(exists.error());
    if (!*exists) return json::Value(nullptr);
  }

  std::optional<std::string> session;
  try {
    auto st = prepare_bound(db, "SELECT session_id FROM session_combats WHERE id = ?1", {combat_id});
    if (st.step()) session = st.get_text(0);
  } catch (const std::exception& e) {
    return fail(std::string("❌ Erreur lecture du combat: ") + e.what());
  }
  if (!session) return json::Value(nullptr);
  // The combat id comes from the caller, so its run is checked against the account before the
  // journal is read. Another account's combat answers null, just like an unknown id.
  auto kept = account_session_ids(db, call.user_id, {*session});
  if (!kept) return fail(kept.error());
  if (kept->empty()) return json::Value(nullptr);

  std::int64_t format = 0;
  sql::Blob data;
  try {
    // A journal in a format above kMaxReplayFormat gives no row, hence null.
    auto st = prepare_bound(db, "SELECT format, data FROM session_combat_replays WHERE combat_id = ?1 AND format <= ?2",
                            {combat_id, kMaxReplayFormat});
    if (!st.step()) return json::Value(nullptr);
    const Row r(st);
    format = r.integer(0);
    data = r.blob_only(1);
  } catch (const std::exception& e) {
    return fail(std::string("❌ Erreur lecture du journal de combat: ") + e.what());
  }

  // From here on, a journal that can't be inflated or parsed answers null; error results are kept
  // for database failures.
  auto journal_text = inflate_replay_journal(data);
  if (!journal_text) return json::Value(nullptr);
  auto journal = json::try_parse(*journal_text, nullptr, {.max_depth = kMaxReplayJournalDepth});
  if (!journal) return json::Value(nullptr);
  json::Value o = json::Value::object();
  o["format"] = format;
  o["journal"] = std::move(*journal);
  return o;
}

}  // namespace pm::stats
