/*
 * Sends one pending report: it claims the folder, checks the envelope, obtains or reuses a server
 * identifier, uploads the parts and optional captures, then asks the server to complete. The
 * result is sent, refused or kept for later; the first two remove the folder, while a kept report
 * or an error leaves it for another attempt. The identifier is noted in envelope.json, which is
 * the state carried from one attempt to the next. Server answers are first sorted by
 * classify_report_response, and the upload loop decides what the ambiguous ones mean at each step.
 */
#include "system/report_upload.hpp"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>


#include <fmt/format.h>

#include "core/net/service_origin.hpp"
#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "core/net/http_client.hpp"
#include "system/report_housekeeping.hpp"
#include "system/report_preparation.hpp"

namespace pm::system {
namespace {

// Filling `refused` marks the outcome as final: when it comes from the sending steps,
// upload_pending_report then deletes the folder.
CrashReportSendResult refuse(const std::string& text) {
  log::warn("app_lib", "⚠️ Rapport d'erreur refusé définitivement : {}", text);
  return {false, std::nullopt, text};
}

// Removes the folder itself because it serves the checks made before the sending steps, whose
// returns bypass the removal at the end of upload_pending_report. A failed removal is logged and
// the refusal stands.
CrashReportSendResult drop_corrupt_report(const stdfs::path& folder, const std::string& reason) {
  if (auto r = remove_tree(folder); !r.ok())
    log::warn("app_lib", "⚠️ Rapport d'erreur corrompu mais dossier non supprimé : {}", r.error());
  return refuse(reason);
}

// What one request gave: the accepted body (null when not JSON), a settled outcome, or a
// forgotten / conflict verdict left to the caller.
struct Sent {
  // Exactly one of the three is set, so once `outcome` and `verdict` are ruled out the body can be
  // dereferenced.
  std::optional<json::Value> body;
  std::optional<CrashReportSendResult> outcome;
  std::optional<Verdict> verdict;
};

Sent send_report_request(http::Request request, const std::string& token, const std::string& stage) {
  request.headers.push_back({"Authorization", "Bearer " + token});
  request.max_body_bytes = 1u << 20;
  // A redirect is not followed; its status is classified like any other and leads to a later
  // retry.
  request.follow_redirects = false;
  auto response = http::perform(request);
  // No answer at all says nothing about the report, so it is kept rather than refused.
  if (!response.ok()) return {std::nullopt, keep_report_for_later(stage + " : " + response.error()), std::nullopt};
  const ReportVerdict v = classify_report_response(response->status, stage);
  switch (v.verdict) {
    case Verdict::Accepted: {
      // An accepted answer that is not JSON stays accepted with a null body; each caller decides
      // whether it needs fields from it.
      json::Value body = nullptr;
      try {
        body = json::parse(response->body);
      } catch (const std::exception&) {
      }
      return {std::move(body), std::nullopt, std::nullopt};
    }
    case Verdict::Refused: return {std::nullopt, refuse(v.text), std::nullopt};
    case Verdict::RetryLater: return {std::nullopt, keep_report_for_later(v.text), std::nullopt};
    default: return {std::nullopt, std::nullopt, v.verdict};
  }
}

// The null written here makes the next attempt skip the reuse branch and ask the server for a new
// identifier. If the envelope cannot be rewritten the caller gets an error, and the old identifier
// stays on disk.
Result<CrashReportSendResult> forget_report_id(const stdfs::path& folder, json::Value envelope, const std::string& text) {
  envelope["reportId"] = nullptr;
  if (auto r = rewrite_envelope(folder, envelope); !r.ok()) return fail(r.error());
  return keep_report_for_later(text);
}

const std::string kForgotten = "le serveur ne connaît plus ce rapport, nouvel identifiant au prochain essai";

}  // namespace

json::Value to_json(const CrashReportSendResult& r) {
  json::Value v = json::Value::object();
  v["sent"] = r.sent;
  v["issueUrl"] = r.issueUrl ? json::Value(*r.issueUrl) : json::Value(nullptr);
  v["refused"] = r.refused ? json::Value(*r.refused) : json::Value(nullptr);
  return v;
}

// Refused costs the report its folder, so only listed statuses lead there; one that is not listed,
// such as 401 or 503, falls through to RetryLater. 404 and 409 carry no text because their meaning
// depends on the step that receives them.
ReportVerdict classify_report_response(long status, const std::string& stage) {
  if (status == 200 || status == 201) return {Verdict::Accepted, {}};
  if (status == 400 || status == 403 || status == 413 || status == 429)
    return {Verdict::Refused, fmt::format("{} : refusé par le serveur ({})", stage, status)};
  if (status == 404) return {Verdict::Forgotten, {}};
  if (status == 409) return {Verdict::Conflict, {}};
  if (status == 408) return {Verdict::RetryLater, stage + " : délai dépassé côté serveur (408)"};
  return {Verdict::RetryLater, fmt::format("{} : réponse non définitive du serveur ({})", stage, status)};
}

// The default result, neither sent nor refused, is what makes the caller leave the folder in
// place.
CrashReportSendResult keep_report_for_later(const std::string& text) {
  log::warn("app_lib", "⚠️ Rapport d'erreur non envoyé (conservé pour plus tard) : {}", text);
  return {};
}

Result<void> rewrite_envelope(const stdfs::path& folder, const json::Value& envelope) {
  // A leftover from an interrupted rewrite has to go first, since write_report_file refuses an
  // existing file. Writing aside and renaming means envelope.json is replaced whole, and a failed
  // write leaves the former one untouched.
  const stdfs::path tmp = folder / "envelope.json.tmp";
  ::unlink(tmp.c_str());
  if (auto r = write_report_file(tmp, json::to_pretty(envelope)); !r.ok()) return fail("écriture envelope.json : " + r.error());
  if (auto r = rename_with_retries(tmp, folder / "envelope.json"); !r.ok())
    return fail("finalisation envelope.json : " + r.error());
  return {};
}

Result<CrashReportSendResult> upload_pending_report(const UploadRequest& q) {
  if (!net::is_service_origin(q.api_base_url)) return fail("❌ Adresse du service refusée");
  const std::string base = net::cleaned_service_url(q.api_base_url);
  // Claimed before the folder is read or changed, so two sends do not work on the same envelope
  // and parts.
  auto claim = claim_pending_report(q.folder);
  if (!claim) return fail("❌ Ce rapport est déjà en cours d'envoi");

  const stdfs::path env_path = q.folder / "envelope.json";
  // Only a file that is really missing makes the report corrupt. A link or another access problem
  // goes on to the capped read, which returns an error and leaves the folder alone.
  if (!is_real_file(env_path)) {
    struct stat st {};
    if (::lstat(env_path.c_str(), &st) != 0 && errno == ENOENT)
      return drop_corrupt_report(q.folder, "enveloppe absente, rapport corrompu");
  }
  const auto env_text = read_capped_file(env_path, kMaxReportJsonFile);
  if (!env_text.ok()) return fail("❌ Rapport d'erreur illisible (envelope.json) : " + env_text.error());
  json::Value envelope;
  try {
    envelope = json::parse(*env_text);
  } catch (const std::exception& e) {
    return drop_corrupt_report(q.folder, std::string("enveloppe illisible, rapport corrompu (") + e.what() + ")");
  }
  // The type test precedes the reads of the number, so "parts": "3" and "parts": 0 both end as
  // corrupt without an exception. The upper bound also limits the upload loop.
  if (!envelope.is_object() || !envelope.contains("parts") || !envelope["parts"].is_number_unsigned() ||
      envelope["parts"].get<std::uint64_t>() < 1 || envelope["parts"].get<std::uint64_t>() > kMaxReportParts)
    return drop_corrupt_report(q.folder, "enveloppe sans morceau, rapport corrompu");
  const auto m = static_cast<std::uint32_t>(envelope["parts"].get<std::uint64_t>());
  // Meta is optional: when the file is missing, too large or not JSON, null is sent in its place.
  json::Value meta = nullptr;
  if (auto text = read_small_file(q.folder / "meta.json", kMaxReportJsonFile)) {
    try {
      meta = json::parse(*text);
    } catch (const std::exception&) {
    }
  }

  auto request = [](std::string method, std::string url, std::string type, std::string body, std::chrono::milliseconds limit) {
    http::Request r;
    r.method = std::move(method);
    r.url = std::move(url);
    if (!type.empty()) r.headers.push_back({"Content-Type", std::move(type)});
    r.body = std::move(body);
    r.timeout = limit;
    r.stall_timeout = std::chrono::milliseconds(0);
    return r;
  };

  // Gathers the many early returns of the sending steps into one result, so the folder is removed
  // in a single place below.
  auto outcome = [&]() -> Result<CrashReportSendResult> {
    std::string report_id;
    // A noted identifier skips the start request, so an interrupted upload continues under the
    // same server report, though its parts are sent again from the first.
    if (envelope.contains("reportId") && envelope["reportId"].is_string() && !envelope["reportId"].get<std::string>().empty()) {
      report_id = envelope["reportId"].get<std::string>();
    } else {
      json::Value sent_env = envelope;
      // The member may still be there as null after forget_report_id; the server gets the envelope
      // without it.
      sent_env.erase("reportId");
      json::Value body = json::Value::object();
      body["envelope"] = sent_env;
      body["meta"] = meta;
      body["localId"] = q.local_id;
      auto s = send_report_request(request("POST", base + "/api/crash-report", "application/json", json::to_compact(body),
                                           q.timings.report_request),
                                   q.token, "démarrage");
      if (s.outcome) return *s.outcome;
      // The start request names no existing report, so a 404 or 409 is treated as unexpected here
      // and the report waits.
      if (s.verdict) return keep_report_for_later("démarrage : réponse inattendue");
      const json::Value& answer = *s.body;
      if (!answer.is_object() || !answer.contains("reportId") || !answer["reportId"].is_string() ||
          answer["reportId"].get<std::string>().empty())
        return keep_report_for_later("démarrage : réponse sans reportId");
      report_id = answer["reportId"].get<std::string>();
      // The identifier becomes a segment of the URLs below, so one that is not a plain path
      // component is turned away before it is noted.
      if (!fs::is_safe_path_component(report_id))
        return keep_report_for_later("démarrage : identifiant de rapport invalide renvoyé par le serveur");
      envelope["reportId"] = report_id;
      // Noted on disk before the first part goes out; otherwise an interruption would make the
      // next attempt open a second report on the server.
      if (auto r = rewrite_envelope(q.folder, envelope); !r.ok()) return fail(r.error());
    }
    // Catches an identifier read back from the envelope; a fresh one has already passed the same
    // test.
    if (!fs::is_safe_path_component(report_id))
      return forget_report_id(q.folder, envelope, "identifiant de rapport noté invalide, nouvel identifiant au prochain essai");
    const std::string at = base + "/api/crash-report/" + report_id;
    // A second pass happens only when completion answers 409: all parts and the captures are sent
    // once more, and another 409 keeps the report for later.
    for (int pass = 1;; ++pass) {
      for (std::uint32_t n = 1; n <= m; ++n) {
        const stdfs::path part = q.folder / fmt::format("part-{}.bin", n);
        struct stat st {};
        // A part that no longer exists can never be sent, so this is final and the folder goes. A
        // part that exists but cannot be read may be readable next time, so the report is kept.
        if (::lstat(part.c_str(), &st) != 0 && errno == ENOENT)
          return refuse(fmt::format("morceau {} absent, rapport corrompu", n));
        auto bytes = read_capped_file(part, kMaxReportPartFile);
        if (!bytes.ok()) return keep_report_for_later(fmt::format("morceau {} illisible : {}", n, bytes.error()));
        const std::string stage = fmt::format("morceau {}/{}", n, m);
        auto s = send_report_request(request("PUT", at + "/part/" + std::to_string(n), "application/octet-stream",
                                             std::move(*bytes), q.timings.report_part_upload),
                                     q.token, stage);
        if (s.outcome) return *s.outcome;
        if (s.verdict == Verdict::Conflict) return keep_report_for_later(stage + " : conflit (409)");
        if (s.verdict == Verdict::Forgotten) return forget_report_id(q.folder, envelope, kForgotten);
        // Called after the server accepts a part; in a second pass the count starts again at 1.
        if (q.progress) q.progress(n, m);
      }
      if (auto captures = read_small_file(q.folder / "captures.json", kMaxReportJsonFile)) {
        // Captures are a bonus: they bypass send_report_request so that no answer here can refuse
        // or delay the report. There are at most two tries, and a timeout ends them at once.
        for (int k = 1; k <= 2; ++k) {
          http::Request r = request("PUT", at + "/captures", "application/json", *captures, q.timings.report_captures_upload);
          r.headers.push_back({"Authorization", "Bearer " + q.token});
          r.max_body_bytes = 1u << 20;
          auto answer = http::perform(r);
          if (answer.ok() && answer->status >= 200 && answer->status < 300) break;
          if (!answer.ok()) {
            const bool timed_out = http::is_timeout_failure(answer.error());
            if (timed_out || k == 2) {
              log::info("app_lib", "📎 Captures du rapport non envoyées : {} — le rapport part sans elles", answer.error());
              break;
            }
            log::info("app_lib", "📎 Captures du rapport non envoyées (essai {}/2) : {}, nouvel essai", k, answer.error());
            continue;
          }
          const long status = answer->status;
          // Only 408 and statuses from 500 up are worth a second try: a 503 is tried again once,
          // while a 413 stops after the first answer.
          if ((status < 500 && status != 408) || k == 2) {
            log::info("app_lib", "📎 Captures du rapport non jointes (réponse {}) : le rapport part sans elles", status);
            break;
          }
          log::info("app_lib", "📎 Captures du rapport : réponse {} (essai {}/2), nouvel essai", status, k);
        }
      }
      auto s = send_report_request(request("POST", at + "/complete", "", "", q.timings.report_request), q.token,
                                   "finalisation");
      if (s.outcome) return *s.outcome;
      if (s.verdict == Verdict::Conflict) {
        // `continue` belongs to the pass loop, so it starts over from part 1.
        if (pass == 1) continue;
        return keep_report_for_later("finalisation : morceaux toujours manquants");
      }
      if (s.verdict == Verdict::Forgotten) return forget_report_id(q.folder, envelope, kForgotten);
      CrashReportSendResult done{true, std::nullopt, std::nullopt};
      // The link is optional: a null body or a missing field still counts as sent, just without an
      // issue URL.
      if (s.body->is_object() && s.body->contains("issueUrl") && (*s.body)["issueUrl"].is_string())
        done.issueUrl = (*s.body)["issueUrl"].get<std::string>();
      return done;
    }
  }();
  // An error or a kept report does not pass this test, so its folder survives. A failed removal
  // changes only the log, not the outcome returned.
  if (outcome.ok() && (outcome->sent || outcome->refused)) {
    if (auto r = remove_tree(q.folder); !r.ok())
      log::warn("app_lib", "⚠️ Rapport d'erreur envoyé mais dossier non supprimé : {}", r.error());
  }
  return outcome;
}

}  // namespace pm::system
