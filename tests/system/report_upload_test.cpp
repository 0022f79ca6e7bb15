// Sending a pending report to a scripted crash-report service on a loopback HTTPS server.
#include <gtest/gtest.h>

#include <httplib.h>

#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "app/command_table.hpp"
#include "core/net/service_origin.hpp"
#include "app/dispatcher.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "data/data_paths.hpp"
#include "data/user_context.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"
#include "core/net/http_client.hpp"
#include "system/report_upload.hpp"

namespace pm::system {
namespace {

// The maker's crash-report service on the loopback HTTPS server: answers each "METHOD path" with
// the next of its scripted statuses (200 once the script is used up), after its scripted stall,
// and records every request.
class ScriptedService {
 public:
  ScriptedService() : https_({std::string(kHost)}) {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      std::function<void()> hook;
      std::chrono::milliseconds stall{0};
      {
        std::lock_guard lock(mutex_);
        const std::string key = req.method + " " + req.path;
        seen.push_back(key);
        authorizations.push_back(req.get_header_value("Authorization"));
        auto& script = statuses[key];
        res.status = script.empty() ? 200 : script.front();
        if (!script.empty()) script.erase(script.begin());
        if (key == "POST /api/crash-report") res.set_content(start_body, "application/json");
        if (key.ends_with("/complete")) res.set_content(R"({"issueUrl":"https://suivi.example/42"})", "application/json");
        if (auto it = stalls.find(key); it != stalls.end()) stall = it->second;
        if (auto it = hooks.find(key); it != hooks.end()) hook = it->second;
      }
      if (hook) hook();
      if (stall.count() > 0) std::this_thread::sleep_for(stall);
    };
    https_.raw().Post(".*", handle);
    https_.raw().Put(".*", handle);
    https_.install_client_override();
  }
  std::string origin() const { return https_.url(kHost, ""); }

  static constexpr const char* kHost = "crash.pellmora.test";
  std::map<std::string, std::vector<int>> statuses;
  std::map<std::string, std::chrono::milliseconds> stalls;
  std::map<std::string, std::function<void()>> hooks;  // run before answering
  std::string start_body = R"({"reportId":"srv-1"})";
  std::vector<std::string> seen;
  std::vector<std::string> authorizations;

 private:
  std::mutex mutex_;
  test::HttpsServer https_;
};

class ReportUpload : public testing::Test {
 protected:
  test::TempDir root;
  ScriptedService service;
  shell::AppHandle app = std::make_shared<shell::App>();
  std::shared_ptr<data::UserContext> ctx = std::make_shared<data::UserContext>();
  std::vector<std::string> progress;
  const std::string id = "20261216T191200123-0a1b2c3d";
  stdfs::path folder = root / "pending-reports" / "acc-1" / id;

  void SetUp() override {
    net::use_service_origin(service.origin());
    app->states().manage(ctx);
    app->states().emplace<data::DataPaths>(data::DataPaths{root.path()});
    ctx->set_current_user_id("acc-1");
    app->add_event_sink([this](const shell::Event& e) {
      if (e.name == "crash-report:progress") progress.push_back(json::to_compact(e.payload));
    });
  }
  void TearDown() override { net::use_service_origin(std::nullopt); }

  void make_report(std::uint32_t parts, const std::string& report_id = "null", const std::string& parts_text = "") {
    for (std::uint32_t n = 1; n <= parts; ++n) root.write(folder / ("part-" + std::to_string(n) + ".bin"), "p" + std::to_string(n));
    root.write(folder / "meta.json", R"({"écran":"combat"})");
    root.write(folder / "envelope.json", "{\n  \"code\": \"E\",\n  \"parts\": " + (parts_text.empty() ? std::to_string(parts) : parts_text) +
                                             ",\n  \"size\": 2,\n  \"reportId\": " + report_id + "\n}");
  }

  shell::Answer send(const std::string& base, const std::string& token = "s3cr3t-t0k") {
    std::promise<shell::Answer> answered;
    shell::Invocation inv{"send_pending_crash_report",
                          json::Value{{"apiBaseUrl", base}, {"token", token}, {"localId", id}},
                          shell::Responder([&](shell::Answer a) { answered.set_value(std::move(a)); }), app};
    EXPECT_TRUE(app::invoke_handler(std::move(inv)));
    return answered.get_future().get();
  }
  std::string parts_path(int n) const { return "PUT /api/crash-report/srv-1/part/" + std::to_string(n); }
};

TEST_F(ReportUpload, AFreshReportIsStartedSentCompletedAndRemoved) {
  make_report(2);
  log::Capture logs;
  const auto a = send(service.origin() + "//");
  ASSERT_TRUE(a.ok) << a.error_text();
  EXPECT_EQ(a.json, R"({"sent":true,"issueUrl":"https://suivi.example/42","refused":null})");
  EXPECT_EQ(service.seen, (std::vector<std::string>{"POST /api/crash-report", parts_path(1), parts_path(2),
                                                    "POST /api/crash-report/srv-1/complete"}));
  for (const auto& h : service.authorizations) EXPECT_EQ(h, "Bearer s3cr3t-t0k");
  EXPECT_EQ(progress, (std::vector<std::string>{R"({"localId":")" + id + R"(","phase":"send","done":1,"total":2})",
                                                R"({"localId":")" + id + R"(","phase":"send","done":2,"total":2})"}));
  EXPECT_FALSE(stdfs::exists(folder));
  for (const auto& r : logs.records()) EXPECT_EQ(r.message.find("s3cr3t"), std::string::npos) << r.message;
}

TEST_F(ReportUpload, OutcomesOfTheServiceAnswers) {
  struct Case {
    const char* label;
    std::uint32_t parts;
    std::string stored_id;
    std::map<std::string, std::vector<int>> statuses;
    std::string answer;
    bool folder_left;
    std::optional<std::string> report_id_after;  // when the folder is left
    std::size_t requests;
  };
  const std::string kept = R"({"sent":false,"issueUrl":null,"refused":null})";
  const std::vector<Case> cases = {
      {"stored id", 2, "\"srv-1\"", {}, R"({"sent":true,"issueUrl":"https://suivi.example/42","refused":null})", false, {}, 3},
      {"409 then all parts again", 2, "\"srv-1\"", {{"POST /api/crash-report/srv-1/complete", {409}}},
       R"({"sent":true,"issueUrl":"https://suivi.example/42","refused":null})", false, {}, 6},
      {"404 on part 3 of 5", 5, "\"srv-1\"", {{"PUT /api/crash-report/srv-1/part/3", {404}}}, kept, true, "null", 3},
      {"202 is not success", 2, "\"srv-1\"", {{"PUT /api/crash-report/srv-1/part/1", {202}}}, kept, true, "\"srv-1\"", 1},
      {"204 at completion", 1, "\"srv-1\"", {{"POST /api/crash-report/srv-1/complete", {204}}}, kept, true, "\"srv-1\"", 2},
      {"401 keeps", 1, "null", {{"POST /api/crash-report", {401}}}, kept, true, "null", 1},
      {"429 refuses", 1, "null", {{"POST /api/crash-report", {429}}},
       R"x({"sent":false,"issueUrl":null,"refused":"démarrage : refusé par le serveur (429)"})x", false, {}, 1},
      {"captures 503 twice", 1, "\"srv-1\"", {{"PUT /api/crash-report/srv-1/captures", {503, 503}}},
       R"({"sent":true,"issueUrl":"https://suivi.example/42","refused":null})", false, {}, 4},
      {"unsafe stored id", 1, "\"a/b\"", {}, kept, true, "null", 0},
  };
  for (const auto& c : cases) {
    service.statuses = c.statuses;
    service.seen.clear();
    progress.clear();
    make_report(c.parts, c.stored_id);
    if (c.label == std::string("captures 503 twice")) root.write(folder / "captures.json", "{}");
    log::Capture logs;
    const auto a = send(service.origin());
    ASSERT_TRUE(a.ok) << c.label << ": " << a.error_text();
    EXPECT_EQ(a.json, c.answer) << c.label;
    EXPECT_EQ(service.seen.size(), c.requests) << c.label;
    EXPECT_EQ(stdfs::exists(folder), c.folder_left) << c.label;
    if (c.folder_left && c.report_id_after) {
      EXPECT_EQ(json::to_compact(json::parse(root.read(folder / "envelope.json"))["reportId"]), *c.report_id_after) << c.label;
    }
    if (c.label == std::string("409 then all parts again")) {
      EXPECT_EQ(progress.size(), 4u);
    }
    if (c.label == std::string("captures 503 twice")) {
      std::vector<std::string> lines;
      for (const auto& r : logs.records()) if (r.message.starts_with("📎")) lines.push_back(r.message);
      EXPECT_EQ(lines, (std::vector<std::string>{"📎 Captures du rapport : réponse 503 (essai 1/2), nouvel essai",
                                                 "📎 Captures du rapport non jointes (réponse 503) : le rapport part sans elles"}));
    }
    stdfs::remove_all(root / "pending-reports");
  }
}

TEST_F(ReportUpload, CorruptEnvelopesOtherOriginsAndBusyReportsSendNothing) {
  for (const std::string parts : {"0", "26", "4294967297", "-1", "\"2\""}) {
    make_report(1, "null", parts);
    const auto a = send(service.origin());
    ASSERT_TRUE(a.ok) << parts;
    EXPECT_EQ(a.json, R"({"sent":false,"issueUrl":null,"refused":"enveloppe sans morceau, rapport corrompu"})") << parts;
    EXPECT_FALSE(stdfs::exists(folder)) << parts;
  }
  make_report(1);
  const auto other = send("http://127.0.0.2:1");
  ASSERT_FALSE(other.ok);
  EXPECT_EQ(other.error_text(), "❌ Adresse du service refusée");
  {
    auto claim = claim_pending_report(folder);
    const auto busy = send(service.origin());
    ASSERT_FALSE(busy.ok);
    EXPECT_EQ(busy.error_text(), "❌ Ce rapport est déjà en cours d'envoi");
  }
  const auto injected = send(service.origin(), "t0k\r\nX-Injected: 1");
  ASSERT_TRUE(injected.ok);
  EXPECT_EQ(injected.json, R"({"sent":false,"issueUrl":null,"refused":null})");
  EXPECT_TRUE(service.seen.empty());
  EXPECT_TRUE(stdfs::exists(folder / "envelope.json"));
  stdfs::remove(folder / "part-1.bin");
  const auto missing = send(service.origin());
  ASSERT_TRUE(missing.ok);
  EXPECT_EQ(missing.json, R"({"sent":false,"issueUrl":null,"refused":"morceau 1 absent, rapport corrompu"})");
  EXPECT_FALSE(stdfs::exists(folder));
}

TEST_F(ReportUpload, StalledRequestsRunIntoTheirOwnLimits) {
  auto timings = std::make_shared<time::Timings>(time::Timings::defaults());
  timings->report_request = std::chrono::milliseconds(800);
  timings->report_part_upload = std::chrono::milliseconds(800);
  timings->report_captures_upload = std::chrono::milliseconds(800);
  app->states().manage(timings);
  const auto stall = std::chrono::milliseconds(2500);

  // A stalled part keeps the report as it was.
  make_report(1, "\"srv-1\"");
  const std::string before = root.read(folder / "envelope.json");
  service.stalls = {{parts_path(1), stall}};
  {
    log::Capture logs;
    const auto a = send(service.origin());
    ASSERT_TRUE(a.ok) << a.error_text();
    EXPECT_EQ(a.json, R"({"sent":false,"issueUrl":null,"refused":null})");
    EXPECT_EQ(root.read(folder / "envelope.json"), before);
    std::vector<std::string> kept;
    for (const auto& r : logs.records())
      if (r.message.starts_with("⚠️ Rapport d'erreur non envoyé (conservé pour plus tard) : morceau 1/1 : ")) kept.push_back(r.message);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(http::is_timeout_failure(kept[0].substr(kept[0].find("morceau 1/1 : ") + std::string("morceau 1/1 : ").size())))
        << kept[0];
  }

  // Stalled captures are given up after one try; the report still goes.
  service.seen.clear();
  service.stalls = {{"PUT /api/crash-report/srv-1/captures", stall}};
  root.write(folder / "captures.json", "{}");
  log::Capture logs;
  const auto a = send(service.origin());
  ASSERT_TRUE(a.ok) << a.error_text();
  EXPECT_EQ(a.json, R"({"sent":true,"issueUrl":"https://suivi.example/42","refused":null})");
  EXPECT_EQ(service.seen, (std::vector<std::string>{parts_path(1), "PUT /api/crash-report/srv-1/captures",
                                                    "POST /api/crash-report/srv-1/complete"}));
  std::vector<std::string> lines;
  for (const auto& r : logs.records())
    if (r.message.starts_with("📎")) lines.push_back(r.message);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("📎 Captures du rapport non envoyées : request to ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" — le rapport part sans elles")) << lines[0];
}

TEST_F(ReportUpload, UnreadableFilesAndAFailedEnvelopeRewrite) {
  // An oversized envelope is unreadable: an error, the folder kept, nothing sent.
  make_report(1);
  root.write(folder / "envelope.json", std::string((1u << 20) + 1, ' '));
  auto a = send(service.origin());
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.error_text(), "❌ Rapport d'erreur illisible (envelope.json) : plus de 1048576 octets");
  // An envelope that is a link is no file: not read through, its target untouched.
  const auto outside = root / "outside.json";
  root.write(outside, R"({"parts":1,"reportId":null})");
  stdfs::remove(folder / "envelope.json");
  stdfs::create_symlink(outside, folder / "envelope.json");
  a = send(service.origin());
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.error_text(), "❌ Rapport d'erreur illisible (envelope.json) : lien symbolique refusé");
  EXPECT_EQ(root.read(outside), R"({"parts":1,"reportId":null})");
  EXPECT_TRUE(service.seen.empty());
  stdfs::remove_all(root / "pending-reports");

  // A part that cannot be read keeps the report for later.
  make_report(2, "\"srv-1\"");
  stdfs::remove(folder / "part-2.bin");
  stdfs::create_directories(folder / "part-2.bin");
  a = send(service.origin());
  ASSERT_TRUE(a.ok) << a.error_text();
  EXPECT_EQ(a.json, R"({"sent":false,"issueUrl":null,"refused":null})");
  EXPECT_TRUE(stdfs::exists(folder / "part-1.bin"));
  stdfs::remove_all(root / "pending-reports");

  // The service hands out an id, but envelope.json cannot be replaced: the command fails with the
  // rewrite's text and the temporary file stays.
  make_report(1);
  service.seen.clear();
  service.hooks["POST /api/crash-report"] = [this] {
    stdfs::remove(folder / "envelope.json");
    stdfs::create_directories(folder / "envelope.json" / "inside");
  };
  a = send(service.origin());
  ASSERT_FALSE(a.ok);
  EXPECT_TRUE(a.error_text().starts_with("finalisation envelope.json : ")) << a.error_text();
  EXPECT_TRUE(stdfs::is_regular_file(folder / "envelope.json.tmp"));
  EXPECT_EQ(service.seen, std::vector<std::string>{"POST /api/crash-report"});
}

}  // namespace
}  // namespace pm::system
