/*
 * Reads and changes the event journal, which is kept in sessions.db or, until that file exists, in
 * a pending journal found from its path. Changes go through write_journal, which offers them to
 * the pending journal first and opens sessions.db only when that gives no result. Reads go through
 * open_journal_reader, which has leftover pending entries moved into sessions.db before reading
 * there. The public functions use the same SQL on either database and return failures as error
 * texts.
 */
#include "stats/journal.hpp"

#include "data/pending_journal.hpp"
#include "data/sessions_db.hpp"

namespace pm::stats {

namespace {

// Turns an SQL exception into an error result with the caller's prefix, so the write callbacks can
// hand back their outcome as a plain Result.
Result<std::int64_t> run_change(sql::Database& db, const std::string& sql, const Params& params,
                                std::string_view prefix) {
  try {
    auto st = prepare_bound(db, sql, params);
    return st.run();
  } catch (const sql::Error& e) {
    return fail(std::string(prefix) + e.what());
  }
}

// Runs a journal write on sessions.db, or on the pending journal while the bot has not created
// sessions.db yet (with `create`, the pending file is made on first use).
Result<std::int64_t> write_journal(const StatsCall& call, bool create,
                                   const std::function<Result<std::int64_t>(sql::Database&)>& write) {
  // Three outcomes: an error, a number when the change was made on the pending journal, or an
  // empty optional, which sends the same callback to sessions.db.
  auto pending = data::write_pending_journal(
      call.sessions_db, create,
      [&](sql::Database& db) {
        // The connection hook is called here by hand because this connection does not come from
        // open_writer.
        if (call.env.on_connection) call.env.on_connection(db);
        return write(db);
      },
      call.env.timings);
  if (!pending) return fail(pending.error());
  if (*pending) return **pending;
  auto db = open_writer(call);
  if (!db) return fail(db.error());
  return write(*db);
}

// The connection the journal is read from: sessions.db once it exists (after moving in what
// was kept pending), else the pending journal; none when neither exists.
Result<std::optional<sql::Reader>> open_journal_reader(const StatsCall& call) {
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  // An empty optional is not an error: it means there is no sessions.db to read, so the pending
  // journal is tried next.
  if (!*opened) {
    auto pending = data::open_pending_journal_readonly(call.sessions_db, call.env.timings);
    if (!pending) return fail(pending.error());
    if (!*pending) return std::optional<sql::Reader>{};
    if (call.env.on_connection) call.env.on_connection(**pending);
    return std::optional<sql::Reader>(sql::Reader(std::move(**pending)));
  }
  std::error_code ec;
  // The error_code overload does not throw: if the path cannot be checked, the result is false and
  // the reader already open is used.
  if (std::filesystem::exists(data::pending_journal_path(call.sessions_db), ec)) {
    // The bot created sessions.db since the last write: the read-write open moves the entries.
    opened->reset();
    (void)open_writer(call);
    // The old reader is closed before the writer opens, and a new one is opened afterwards to see
    // the moved entries. The writer's result is dropped on purpose of reading on: if the move
    // fails, the entries already in sessions.db are still answered.
    return open_reader(call);
  }
  return opened;
}

}  // namespace

Result<json::Text> journal_entries(const StatsCall& call, const JournalQuery& query) {
  json::TextWriter entries;
  entries.begin_array();
  auto answer = [&entries]() { return std::move(entries.end_array()).finish(); };
  auto opened = open_journal_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return answer();
  sql::Database& db = **opened;
  constexpr std::string_view kWhat = "journal";

  PM_STATS_PROBE(has_table, probe_columns(db, "SELECT 1 FROM journal_entries LIMIT 0"), kWhat);
  if (!has_table) return answer();
  Params params;
  std::vector<std::string> conditions;
  // An empty list filters nothing, just like no list. The ids are bound first because
  // placeholders() gets only a count and cannot know of parameters before them.
  if (query.session_ids && !query.session_ids->empty()) {
    params = text_params(*query.session_ids);
    conditions.push_back("session_id IN (" + placeholders(params.size()) + ")");
  }
  if (query.since_ms) {
    params.emplace_back(*query.since_ms);
    conditions.push_back("timestamp >= ?" + std::to_string(params.size()));
  }
  PM_STATS_PROBE(owner, probe_columns(db, "SELECT user_id FROM journal_entries LIMIT 0"), kWhat);
  // On a table without user_id the entries carry no account, so the condition is left out and not
  // compared with a missing column.
  if (owner) {
    params.push_back(account_param(call.user_id));
    conditions.push_back(account_filter("user_id", static_cast<int>(params.size())));
  }
  std::string sql = "SELECT id, timestamp, category, severity, message, detail, session_id, event_code, params\n"
                    "FROM journal_entries";
  for (std::size_t i = 0; i < conditions.size(); ++i) sql += (i ? " AND " : " WHERE ") + conditions[i];
  // SQLite takes a negative LIMIT as no limit, so a negative value passes straight through; 0
  // gives an empty list.
  params.emplace_back(static_cast<std::int64_t>(query.limit.value_or(500)));
  sql += " ORDER BY timestamp DESC LIMIT ?" + std::to_string(params.size());

  // The event code and its parameters are read leniently: anything but text gives null.
  auto lenient = [](const Row& r, int i, json::TextWriter& w) {
    std::optional<std::string_view> text;
    // When the column is not text, the exception leaves the optional empty. The key is already
    // written by then, so a value must follow it.
    try {
      text = r.opt_text_view(i);
    } catch (const sql::ColumnError&) {
    }
    w.value(text);
  };
  auto read = write_rows(db, sql, params, kWhat, entries, [&](const Row& r, json::TextWriter& w) {
    w.begin_object();
    w.key("id").integer(r.integer(0));
    w.key("timestamp").integer(r.integer(1));
    w.key("category").string(r.text_view(2));
    w.key("severity").string(r.text_view(3));
    w.key("message").string(r.text_view(4));
    w.key("detail").value(r.opt_text_view(5));
    w.key("sessionId").value(r.opt_text_view(6));
    w.key("eventCode");
    lenient(r, 7, w);
    w.key("params");
    lenient(r, 8, w);
    w.end_object();
  });
  if (!read) return fail(read.error());
  return answer();
}

Result<void> insert_journal_entry(const StatsCall& call, const JournalEntryInput& e) {
  // An absent field becomes a null parameter, stored as SQL NULL and so distinct from an empty
  // string.
  auto opt = [](const std::optional<std::string>& v) -> Param {
    if (v) return *v;
    return nullptr;
  };
  const Params params{e.timestamp,       e.category,        e.severity,    e.message, opt(e.detail),
                      opt(e.session_id), opt(e.event_code), opt(e.params), account_param(call.user_id)};
  // The first write may come before sessions.db exists, hence create is true here; clearing and
  // trimming pass false, as they have no entry to store.
  auto r = write_journal(call, true, [&](sql::Database& db) {
    return run_change(db,
                      "INSERT OR IGNORE INTO journal_entries\n"
                      "(timestamp, category, severity, message, detail, session_id, event_code, params, user_id)\n"
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                      params, "❌ Erreur insertion journal: ");
  });
  // OR IGNORE makes an entry that breaks a uniqueness rule a success with nothing inserted. The
  // number of rows is dropped, so the caller cannot tell the two apart.
  if (!r) return fail(r.error());
  return {};
}

Result<std::int64_t> clear_journal_entries(const StatsCall& call) {
  return write_journal(call, false, [&](sql::Database& db) -> Result<std::int64_t> {
    constexpr std::string_view kError = "❌ Erreur suppression journal: ";
    auto owner = probe_columns(db, "SELECT user_id FROM journal_entries LIMIT 0");
    if (!owner) return fail(std::string(kError) + owner.error());
    // With an owner column only this account's entries go; without one the whole table is emptied.
    if (*owner)
      return run_change(db, "DELETE FROM journal_entries WHERE " + account_filter("user_id", 1),
                        {account_param(call.user_id)}, kError);
    return run_change(db, "DELETE FROM journal_entries", {}, kError);
  });
}

Result<std::int64_t> cleanup_old_journal_entries(const StatsCall& call) {
  const time::Clock& clock = call.env.clock ? *call.env.clock : time::system_clock();
  const auto since_epoch = clock.wall_now().time_since_epoch();
  // A clock set before 1970 would give a negative time, so it is reported before any database is
  // opened.
  if (since_epoch.count() < 0)
    return fail("❌ Erreur horloge système: l'horloge est antérieure au 1er janvier 1970");
  const std::int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return write_journal(call, false, [&](sql::Database& db) -> Result<std::int64_t> {
    constexpr std::string_view kError = "❌ Erreur nettoyage journal: ";
    auto has_table = probe_columns(db, "SELECT 1 FROM journal_entries LIMIT 0");
    if (!has_table) return fail(std::string(kError) + has_table.error());
    // A database without the journal table has nothing to trim, which counts as zero rows and not
    // as an error.
    if (!*has_table) return std::int64_t{0};
    // Trimming goes by age alone, across all accounts. The comparison is strict: with now at
    // 10,000,000,000 ms the cutoff is 2,224,000,000, and an entry stamped exactly then is kept.
    return run_change(db, "DELETE FROM journal_entries WHERE timestamp < ?1", {now_ms - kJournalKeepMs}, kError);
  });
}

}  // namespace pm::stats
