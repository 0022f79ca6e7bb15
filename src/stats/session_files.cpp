// Deleting a recorded run with its rows and its folder, and reading its session.log.
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"
#include "stats/queries.hpp"
#include "stats/session_folder.hpp"

namespace pm::stats {

namespace {

constexpr std::string_view kLogTarget = "app_lib::stats";

// The rows of a run, children before the tables they are found through.
constexpr std::string_view kChildDeletes[] = {
    "DELETE FROM session_block_harvests WHERE block_id IN (SELECT id FROM session_blocks WHERE session_id = ?1)",
    "DELETE FROM session_blocks WHERE session_id = ?1",
    "DELETE FROM session_loops WHERE session_id = ?1",
    "DELETE FROM session_time_buckets WHERE session_id = ?1",
    "DELETE FROM session_map_pressure WHERE session_id = ?1",
    "DELETE FROM session_events WHERE session_id = ?1",
    "DELETE FROM session_gain_samples WHERE session_id = ?1",
    "DELETE FROM session_harvests WHERE session_id = ?1",
    "DELETE FROM session_consumables WHERE session_id = ?1",
    "DELETE FROM session_sales WHERE session_id = ?1",
    "DELETE FROM session_hunts WHERE session_id = ?1",
    "DELETE FROM session_dungeons WHERE session_id = ?1",
    "DELETE FROM session_combat_replays WHERE combat_id IN (SELECT id FROM session_combats WHERE session_id = ?1)",
    "DELETE FROM session_combat_loot WHERE combat_id IN (SELECT id FROM session_combats WHERE session_id = ?1)",
    "DELETE FROM session_combat_monsters WHERE combat_id IN (SELECT id FROM session_combats WHERE session_id = ?1)",
    "DELETE FROM session_combats WHERE session_id = ?1",
    "DELETE FROM session_combat_loot_v10_session WHERE session_id = ?1",
};

// The run's stored folder_path, read under the account filter of the deletion; none for a
// missing column, no row, NULL or any failure.
std::optional<std::string> stored_folder(sql::Database& db, const std::string& session_id, const Param& account,
                                         bool owner) {
  try {
    auto has_folder = probe_columns(db, "SELECT folder_path FROM sessions LIMIT 0");
    if (!has_folder || !*has_folder) return std::nullopt;
    auto st = prepare_bound(db, "SELECT folder_path FROM sessions WHERE id = ?1 AND " + account_filter("user_id", 2, owner),
                            {session_id, account});
    if (!st.step()) return std::nullopt;
    return st.get_optional_text(0);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Removes the run's folder after the deletion was committed; failures are logged, never answered.
void remove_run_folder(const StatsCall& call, const std::string& session_id, const std::string& stored) {
  const auto folder = run_folder_layout(data_root_of(call.sessions_db), stored);
  if (!folder) {
    log::warn(kLogTarget, "⚠️ Dossier de session hors du dossier des sessions, non supprimé : {}", stored);
    return;
  }
  const auto removal = fs::remove_tree_beneath(folder->data_root, folder->relative, call.env.fs_ops);
  switch (removal.status) {
    case fs::BeneathRemoval::Status::Removed:
    case fs::BeneathRemoval::Status::Absent:
      return;
    case fs::BeneathRemoval::Status::Refused:
      log::warn(kLogTarget, "⚠️ Dossier de session hors du dossier des sessions, non supprimé : {}", stored);
      return;
    case fs::BeneathRemoval::Status::Error:
      log::warn(kLogTarget, "⚠️ Dossier de la session {} non supprimé : {}", session_id, removal.error);
      return;
  }
}

}  // namespace

std::size_t log_tail_start(std::string_view window) {
  const auto newline = window.find('\n');
  if (newline != std::string_view::npos) return newline + 1;
  // One long line: from its first whole character (UTF-8 continuation bytes are 10xxxxxx).
  std::size_t at = 1;
  while (at < window.size() && (static_cast<unsigned char>(window[at]) & 0xC0) == 0x80) ++at;
  return at;
}

Result<void> delete_session(const StatsCall& call, const std::string& session_id) {
  auto opened = open_writer(call);
  if (!opened) return fail("❌ Erreur connexion DB sessions: " + opened.error());
  sql::Database& db = *opened;
  ensure_sessions_user_id(db);
  const Param account = account_param(call.user_id);
  auto owner = sessions_has_owner(db);
  if (!owner) return fail("❌ Erreur suppression session: " + owner.error());

  std::optional<std::string> folder;
  std::optional<sql::Transaction> tx;
  try {
    tx.emplace(db);  // the write lock, waited for up to the busy timeout
  } catch (const sql::Error& e) {
    return fail(std::string("❌ Erreur transaction suppression session: ") + e.what());
  }
  try {
    // Another account's run (or none): not found, before any of its rows is touched.
    const std::string mine = "SELECT 1 FROM sessions WHERE id = ?1 AND " + account_filter("user_id", 2, *owner);
    if (!prepare_bound(db, mine, {session_id, account}).step()) return fail("❌ Session '" + session_id + "' non trouvée");
    folder = stored_folder(db, session_id, account, *owner);
    for (std::string_view statement : kChildDeletes) {
      try {
        prepare_bound(db, std::string(statement), {session_id}).run();
      } catch (const sql::Error& e) {
        // Older databases lack some of these tables; any other failure undoes the deletion, as
        // SQLite may already have ended the transaction.
        if (!std::string_view(e.what()).starts_with("no such table")) throw;
      }
    }
    const auto removed =
        prepare_bound(db, "DELETE FROM sessions WHERE id = ?1 AND " + account_filter("user_id", 2, *owner),
                      {session_id, account})
            .run();
    if (removed == 0) return fail("❌ Session '" + session_id + "' non trouvée");
    try {
      tx->commit();
    } catch (const sql::Error& e) {
      return fail(std::string("❌ Erreur commit suppression session: ") + e.what());
    }
  } catch (const sql::Error& e) {
    return fail(std::string("❌ Erreur suppression session: ") + e.what());
  }
  if (folder) remove_run_folder(call, session_id, *folder);
  return {};
}

Result<json::Value> session_log(const StatsCall& call, const std::string& session_id) {
  auto opened = open_reader(call);
  if (!opened) return fail(opened.error());
  if (!*opened) return json::Value(nullptr);
  const auto folder = lookup_session_folder(**opened, session_id, call.user_id, data_root_of(call.sessions_db));
  if (!folder) return json::Value(nullptr);
  // One byte more than the cap tells whether the window starts at a line start.
  auto read = fs::read_file_beneath(folder->data_root, folder->relative / "session.log", kMaxSessionLogBytes + 1,
                                    call.env.fs_ops);
  switch (read.status) {
    case fs::BeneathRead::Status::Absent:
    case fs::BeneathRead::Status::Refused:
      return json::Value(nullptr);
    case fs::BeneathRead::Status::Error:
      return fail("❌ Erreur lecture session.log: " + read.error);
    case fs::BeneathRead::Status::Ok:
      break;
  }
  std::string& text = read.bytes;
  if (text.size() > kMaxSessionLogBytes) text.erase(0, log_tail_start(text));
  if (!text::is_valid_utf8(text)) return json::Value(nullptr);
  return json::Value(std::move(text));
}

}  // namespace pm::stats
