// Crash reports the page prepares from a run's log, and the pending ones it lists, discards
// and purges.
#include <chrono>
#include <memory>

#include "app/command_table.hpp"
#include "bot/liveness.hpp"
#include "core/fs/fs.hpp"
#include "core/log/log.hpp"
#include "stats/session_folder.hpp"
#include "commands/families.hpp"
#include "data/data_paths.hpp"
#include "data/sessions_db.hpp"
#include "data/user_context.hpp"
#include "system/crash_captures.hpp"
#include "system/report_housekeeping.hpp"
#include "system/report_preparation.hpp"
#include "system/report_upload.hpp"

namespace pm::commands {
namespace {

using Clock = std::chrono::system_clock;
namespace stdfs = std::filesystem;

// Prepares a report in two stages. This function reads the states and arguments and settles the
// account; the returned job then picks the log source, writes the encrypted report, attaches the
// captures and sweeps old reports, in that order.
app::Staged stage_prepare(app::Call& c) {
  auto sessions = c.state<data::SessionsDb>("db");
  auto ctx = c.state<data::UserContext>("ctx");
  auto paths = c.state<data::DataPaths>("paths");
  auto keys = c.state<system::ReportKeys>("keys");
  auto session_id = c.arg<std::optional<std::string>>("sessionId");
  auto launch_journal = c.arg<std::optional<std::string>>("launchJournal");
  auto fallback = c.arg<std::optional<std::string>>("fallbackText");
  auto code = c.arg<std::string>("code");
  auto meta = c.arg<json::Value>("meta");
  auto kept = system::validate_signature_and_version(c.arg<std::optional<std::string>>("signature"),
                                                     c.arg<std::optional<std::string>>("botVersion"));
  // The account is fixed at this point. If another user signs in while the job waits, the report
  // is still filed under the account that asked for it.
  const auto account = ctx->current_user_id();
  if (!account) return app::Staged(shell::Answer::error("❌ Aucun compte connecté : rapport d'erreur automatique impossible"));
  // The job works on copies of everything it names, because it can run after this function has
  // returned. The references captured by the lambdas inside it point at those copies or at the
  // job's own locals.
  return app::guarded_job("❌ Préparation du rapport interrompue : ", [=, root = paths->root, db_path = sessions->path]() mutable -> Result<json::Value> {
    auto db = data::open_sessions_db_readonly(db_path);
    system::SourceRequest q;
    // A sessions database that cannot be opened does not stop the report: the source is then
    // chosen without it. The pointer refers to the local db, so q must not be used beyond this
    // job.
    q.db = db.ok() ? &db.value() : nullptr;
    q.account_id = *account;
    q.session_id = session_id;
    q.sessions_root = root / "sessions";
    q.launches_dir = root / "sessions" / "logs" / "launches";
    q.launch_journal = launch_journal;
    q.fallback_text = fallback;
    auto source = system::select_report_source(q);
    // Without a source there is nothing to report, and the job ends before anything is written.
    if (!source.ok()) return fail(source.error());
    const system::PendingReportRequest request{system::pending_root(root), *account, session_id, code, meta, kept,
                                               bot::user_profile_paths(), Clock::now()};
    // The payload is encrypted through this callback while the report is being written, so
    // write_pending_report needs no knowledge of the keys.
    auto prepared = system::write_pending_report(
        request, *source, [&](system::ByteSource& s) { return system::encrypt_report_payload(*keys, s); });
    if (!prepared.ok()) return fail(prepared.error());
    // The folder stays empty when there is no session id, no readable database or no match, and
    // the capture step is then given none.
    std::optional<stdfs::path> session_folder;
    if (session_id && q.db)
      if (auto found = stats::lookup_session_folder(*q.db, *session_id, *account, root)) session_folder = found->stored;
    // The captures go into the report's own folder, <pending root>/<account>/<localId>. The local
    // id exists only once the report has been written, so this step cannot move up.
    system::CaptureRequest shots{system::pending_root(root) / *account / prepared->localId, session_id, session_folder,
                                 q.sessions_root,
                                 [&](std::string_view bytes) { return system::encrypt_bug_report_blob(*keys, bytes); }};
    // Captures are an extra: a failure is logged and the report is still answered as prepared.
    auto captures = system::attach_game_captures(shots);
    if (!captures.ok())
      log::warn("app_lib", "Rapport d'erreur : captures non jointes : {}", captures.error());
    else if (*captures > 0)
      log::info("app_lib", "📎 Rapport d'erreur : {} capture(s) de la fenêtre du jeu jointe(s)", *captures);
    // The sweep comes last, when the new report and its captures are in place. Its result is not
    // used, so it has no say in the answer.
    system::sweep_pending_reports(system::pending_root(root), Clock::now());
    return system::to_json(*prepared);
  });
}

}  // namespace

void register_crash_report_commands(app::CommandTable& table) {
  table.worker("prepare_crash_report", stage_prepare);
  table.async("send_pending_crash_report", [](app::Call& c) -> Result<json::Value> {
    auto ctx = c.state<data::UserContext>("ctx");
    auto paths = c.state<data::DataPaths>("paths");
    system::UploadRequest q;
    q.api_base_url = c.arg<std::string>("apiBaseUrl");
    q.token = c.arg<std::string>("token");
    q.local_id = c.arg<std::string>("localId");
    if (auto app = c.app())
      if (auto timings = app->states().try_get<time::Timings>()) q.timings = *timings;  // scaled in tests
    const auto account = ctx->current_user_id();
    // The arguments have all been read by now, so a missing one is reported before a missing
    // account.
    if (!account) return fail("❌ Aucun compte connecté : envoi du rapport d'erreur impossible");
    // The id comes from the page and is joined to a path just below, so it has to be a single
    // usable folder name.
    if (!fs::is_safe_path_component(q.local_id)) return fail("❌ Identifiant de rapport invalide");
    const auto account_dir = system::pending_root(paths->root) / *account;
    q.folder = account_dir / q.local_id;
    // The tests run from left to right: the account name is checked before the disk is touched,
    // then the account folder, then the report folder. All three failures give the same "not
    // found" answer.
    if (!fs::is_safe_path_component(*account) || !system::is_real_dir(account_dir) || !system::is_real_dir(q.folder))
      return fail("❌ Rapport d'erreur introuvable");
    // The callback owns copies of the app handle and the id. After three of eight steps it emits
    // done 3 and total 8 with phase "send", and the localId tells the page which report is meant.
    q.progress = [app = c.app(), id = q.local_id](std::uint32_t done, std::uint32_t total) {
      if (app) app->emit("crash-report:progress", json::Value{{"localId", id}, {"phase", "send"}, {"done", done}, {"total", total}});
    };
    auto result = system::upload_pending_report(q);
    if (!result.ok()) return fail(result.error());
    return system::to_json(*result);
  });
  table.sync("list_pending_crash_reports", [](app::Call& c) {
    auto ctx = c.state<data::UserContext>("ctx");
    auto paths = c.state<data::DataPaths>("paths");
    json::Value out = json::Value::array();
    // This call takes the data root itself, whereas sweep_pending_reports is given
    // pending_root(root). The account is passed on even when there is none.
    for (const auto& s : system::list_pending_reports(paths->root, ctx->current_user_id())) out.push_back(system::to_json(s));
    return out;
  });
  table.sync("discard_pending_crash_report", [](app::Call& c) {
    auto ctx = c.state<data::UserContext>("ctx");
    auto paths = c.state<data::DataPaths>("paths");
    const auto local_id = c.arg<std::string>("localId");
    // The call's result goes straight to the page as a JSON value, and the id is handed over
    // without a check in this handler.
    return json::Value(system::discard_pending_report(paths->root, ctx->current_user_id(), local_id));
  });
  table.worker("purge_pending_crash_reports", [](app::Call& c) -> app::Staged {
    auto paths = c.state<data::DataPaths>("paths");
    return app::guarded_job("❌ Purge des rapports interrompue : ", [root = paths->root] {
      // No account is read for the purge: the sweep starts at the pending root, which lies above
      // the account folders.
      return system::to_json(system::sweep_pending_reports(system::pending_root(root), Clock::now()));
    });
  });
}

}  // namespace pm::commands
