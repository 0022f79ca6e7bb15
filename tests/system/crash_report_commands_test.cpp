// Crash reports through the real command table on a temporary data root: the choice of source,
// the report folder written (slices, envelope, meta, masks), and the housekeeping commands.
#include <gtest/gtest.h>

#include <future>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "core/sqlite/sqlite.hpp"
#include "data/data_paths.hpp"
#include "data/user_context.hpp"
#include "support/crash_report_fixture.hpp"
#include "support/failing_random.hpp"
#include "support/report_oracle.hpp"
#include "support/temp_dir.hpp"
#include "system/report_housekeeping.hpp"
#include "system/report_preparation.hpp"

namespace pm::system {
namespace {

using namespace std::chrono;

using CrashReports = test::CrashReportFixture;

// Each row passes one set of arguments to prepare_crash_report. A session log with content wins,
// then a launch journal, then the fallback text; an empty session log is sent only when nothing
// better is left. Rows whose source is empty expect a refusal carrying the shared error text.
TEST_F(CrashReports, PreparationPicksItsSourceInOrder) {
  add_session("s-log", root / "sessions" / "acc-1" / "2026-12-16" / "run1", "journal de session\n");
  add_session("s-empty", root / "sessions" / "acc-1" / "2026-12-16" / "run2", "");
  // This folder lies under sessions like the first two and differs in its owner, so the refusal
  // expected for it comes from the account and not from the path.
  add_session("s-other", root / "sessions" / "acc-2" / "2026-12-16" / "run3", "pas à moi", "acc-2");
  // The reverse case: no other account is named here, but the folder lies outside sessions, so its
  // text must not be sent even though the file exists.
  add_session("s-outside", root / "elsewhere", "hors du dossier");
  root.write("sessions/logs/launches/20261216_191200_launch.log", "journal de lancement\n");
  root.write("sessions/logs/launches/20261216_191200_launch.txt", "mauvais nom");
  // This file sits one level above launches, so the argument "../x_launch.log" names something
  // that really exists. The refusal therefore proves that the name is checked, not merely that a
  // file was missing.
  root.write("sessions/logs/x_launch.log", "hors");
  struct Case {
    const char* label;
    json::Value args;
    std::string source;  // empty: an error
    std::string text;    // the decrypted text, or the error
  };
  const std::string none = "❌ Aucun journal de session ou de lancement ni flux écran à envoyer";
  // A fallback made only of white space counts as absent, which is why " \n\t" gives way to the
  // empty session log. A usable fallback is sent untrimmed: " écran " comes back with both of its
  // spaces.
  const Case cases[] = {
      {"session log", {{"sessionId", "s-log"}, {"fallbackText", "écran"}}, "session_log", "journal de session\n"},
      {"empty log, fallback, journal", {{"sessionId", "s-empty"}, {"launchJournal", "20261216_191200_launch.log"}, {"fallbackText", "écran"}},
       "launch_journal", "journal de lancement\n"},
      {"empty log, fallback", {{"sessionId", "s-empty"}, {"fallbackText", " écran "}}, "screen_flow", " écran "},
      {"empty log, blank fallback", {{"sessionId", "s-empty"}, {"fallbackText", " \n\t"}}, "session_log", ""},
      {"another account's session", {{"sessionId", "s-other"}}, "", none},
      {"folder outside sessions", {{"sessionId", "s-outside"}}, "", none},
      {"journal escaping", {{"launchJournal", "../x_launch.log"}}, "", none},
      {"journal with a folder", {{"launchJournal", "a/20261216_191200_launch.log"}}, "", none},
      {"journal other extension", {{"launchJournal", "20261216_191200_launch.txt"}}, "", none},
      {"journal with a letter", {{"launchJournal", "2026121a_191200_launch.log"}}, "", none},
      {"screen flow", {{"fallbackText", "flux"}}, "screen_flow", "flux"},
      {"nothing", json::Value::object(), "", none},
  };
  for (const auto& c : cases) {
    json::Value args = c.args;
    args["code"] = "E_TEST";
    args["meta"] = nullptr;
    const auto a = call("prepare_crash_report", args);
    if (c.source.empty()) {
      ASSERT_FALSE(a.ok) << c.label;
      EXPECT_EQ(a.error_text(), c.text) << c.label;
      continue;
    }
    ASSERT_TRUE(a.ok) << c.label << ": " << a.error_text();
    const auto v = json::parse(a.json);
    EXPECT_EQ(v["source"], c.source) << c.label;
    EXPECT_EQ(decrypt(v["localId"].get<std::string>()), c.text) << c.label;
    std::vector<std::string> keys;
    for (const auto& [k, _] : v.items()) keys.push_back(k);
    // Comparing a vector checks the exact set of keys and the order they are read in, so an added
    // or renamed key in the answer fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"localId", "parts", "size", "source"}));
    stdfs::remove_all(root / "pending-reports");  // five per account would be swept otherwise
  }
  // The call below still offers a usable fallback text, so only the missing account can explain
  // the refusal.
  ctx->set_current_user_id(std::nullopt);
  const auto signed_out = call("prepare_crash_report", json::parse(R"({"fallbackText":"x","code":"c","meta":null})"));
  ASSERT_FALSE(signed_out.ok);
  EXPECT_EQ(signed_out.error_text(), "❌ Aucun compte connecté : rapport d'erreur automatique impossible");
}

// The log is read back by decrypting the stored report, so the masks must have been applied before
// encryption. The meta object goes to its own plain file and is checked there separately.
TEST_F(CrashReports, SecretsAreMaskedInTheTextAndInMeta) {
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
  // The expectations below replace the home folder by "~", and they are only meaningful for a path
  // of some length; the test stops here for anything under four characters.
  ASSERT_GE(home.size(), 4u);
  add_session("s", root / "sessions" / "acc-1" / "2026-12-16" / "run", home + "/jeu/log.txt via https://u:p@proxy.example avec Bearer abc\n");
  json::Value args = json::parse(R"({"sessionId":"s","code":"c","signature":"0123456789abcdef","botVersion":"1.2.3"})");
  // Built in code because the home folder is known only at run time. The nested object and the
  // capital in "Password" check that masking goes below the top level and does not depend on a
  // lower-case key.
  args["meta"] = {{"path", home + "/x"}, {"authToken", "t0k"}, {"nested", {{"Password", "p"}, {"proxy", "socks5://a:b@h:1"}}}};
  const auto a = call("prepare_crash_report", args);
  ASSERT_TRUE(a.ok) << a.error_text();
  const std::string id = json::parse(a.json)["localId"].get<std::string>();
  EXPECT_EQ(decrypt(id), "~/jeu/log.txt via https://***@proxy.example avec Bearer ***\n");
  const stdfs::path dir = root / "pending-reports" / "acc-1" / id;
  EXPECT_EQ(root.read(dir / "meta.json"),
            R"({"path":"~/x","authToken":"***","nested":{"Password":"***","proxy":"socks5://***@h:1"}})");
  const std::string env = root.read(dir / "envelope.json");
  const auto e = json::parse(env);
  EXPECT_EQ(e["signature"], "0123456789abcdef");
  EXPECT_EQ(e["sessionRef"], session_ref("s"));
  EXPECT_EQ(e["reportId"], nullptr);
  // Parsing the envelope and printing it again must give the same bytes, which fixes the indented
  // layout; the next check adds that no newline follows the closing brace.
  EXPECT_EQ(env, json::to_pretty(e));
  EXPECT_EQ(env.back(), '}');
}

// An encryption that answers a payload of a given size.
PayloadEncryption sized(std::uint64_t size) {
  // The source is ignored and the ciphertext is simply `size` letters x, so the test controls the
  // length to the byte and can work out the expected hash by itself.
  return [size](ByteSource&) -> Result<EncryptedPayload> {
    return EncryptedPayload{std::string(size, 'x'), "bm9uY2Vub25jZTE=", "k1", "k2", std::string(kReportPayloadScheme)};
  };
}

// Slices hold at most 4,000,000 bytes and a whole payload at most 99,614,720. The test walks both
// limits at the exact value and one byte above, then breaks a write halfway.
TEST_F(CrashReports, PayloadsAreSlicedAndBoundedAndAFailedWriteLeavesNothing) {
  const PendingReportRequest q{root / "pending-reports", "acc-1", std::nullopt, "c", nullptr, std::nullopt, {}, system_clock::now()};
  struct Case {
    std::uint64_t size;
    std::vector<std::uint64_t> parts;
  };
  // Exactly 4,000,000 bytes fit in one part, and one more byte opens a second part holding just
  // that byte. An empty list of parts means that only the number of parts is checked.
  for (const Case& c : {Case{4'000'000, {4'000'000}}, Case{4'000'001, {4'000'000, 1}}, Case{99'614'720, {}}}) {
    ReportSourceChoice src{"screen_flow", proc::Fd(), "t"};
    auto r = write_pending_report(q, src, sized(c.size));
    ASSERT_TRUE(r.ok()) << r.error();
    const stdfs::path dir = q.pending_root / "acc-1" / r->localId;
    // The largest payload takes 25 parts: 24 full ones make 96,000,000 bytes and the last holds
    // the remaining 3,614,720.
    const std::size_t expected = c.parts.empty() ? 25 : c.parts.size();
    EXPECT_EQ(r->parts, expected);
    for (std::size_t i = 0; i < c.parts.size(); ++i)
      EXPECT_EQ(stdfs::file_size(dir / ("part-" + std::to_string(i + 1) + ".bin")), c.parts[i]);
    // Part files are numbered from 1, so the name after the last one must be free. A payload that
    // is an exact multiple of the slice size must not leave an empty extra part.
    EXPECT_FALSE(stdfs::exists(dir / ("part-" + std::to_string(expected + 1) + ".bin")));
    const auto env = json::parse(root.read(dir / "envelope.json"));
    // The hash covers the whole encrypted payload as it was before slicing, not a single part.
    EXPECT_EQ(env["sha256"], sha256_hex(std::string(c.size, 'x')));
    EXPECT_EQ(env["sessionRef"], nullptr);
    stdfs::remove_all(dir);
  }
  ReportSourceChoice src{"screen_flow", proc::Fd(), "t"};
  auto big = write_pending_report(q, src, sized(99'614'721));
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error(), "❌ Rapport trop volumineux (99614721 octets chiffrés, maximum 99614720)");

  // Stands in for the real file writer and refuses only the second part. The first part really
  // reaches the disk, so the failure comes when there is already something to clean up.
  auto failing = [](const stdfs::path& p, std::string_view bytes) -> Result<void> {
    if (p.filename() == "part-2.bin") return fail("Aucun espace disponible sur le périphérique");
    return write_report_file(p, bytes);
  };
  // The size 4,000,001 is the smallest that produces a part-2.bin, without which the failing
  // writer would never fail.
  auto broken = write_pending_report(q, src, sized(4'000'001), failing);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "❌ Écriture du morceau 2 : Aucun espace disponible sur le périphérique");
  // The account folder itself remains but holds nothing, neither a finished report nor a temporary
  // folder. This relies on the loop above having removed its own reports.
  EXPECT_TRUE(stdfs::is_empty(q.pending_root / "acc-1"));
  PendingReportRequest bad = q;
  // The account name becomes a folder name under the pending root, so one that would climb out of
  // it is refused with an error.
  bad.account_id = "../x";
  EXPECT_EQ(write_pending_report(bad, src, sized(1)).error(), "❌ Identifiant de compte invalide pour ranger le rapport");
}

// A report folder with an envelope created `age` ago and `bytes` of part data.
void make_report(const test::TempDir& root, const std::string& account, const std::string& id,
                 system_clock::time_point created, std::size_t bytes = 10, const char* extra = "") {
  // The envelope below is joined from text, with `extra` placed just before the closing brace, so
  // a non-empty `extra` has to start with a comma. The code is "C-" followed by the id, which lets
  // the listing test match a code to its report.
  root.write("pending-reports/" + account + "/" + id + "/part-1.bin", std::string(bytes, 'p'));
  root.write("pending-reports/" + account + "/" + id + "/envelope.json",
             std::string("{\"code\":\"C-") + id + "\",\"createdAt\":\"" + rfc3339_millis(created) + "\"" + extra + "}");
}

// Returns a sorted set, so comparisons do not depend on the order in which the file system lists
// its entries.
std::set<std::string> names_in(const stdfs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Each account folder isolates one rule: a for age and damaged reports, b for the number kept, c
// for total size, d for a full but permitted account, and e for a linked envelope.
TEST_F(CrashReports, TheSweepKeepsEachAccountWithinItsLimits) {
  // With a finer clock, the stored date of r-week would be cut to the millisecond and could look
  // slightly older than the limit it is meant to sit on exactly.
  const auto now = time_point_cast<milliseconds>(system_clock::now());  // as envelopes store it
  const stdfs::path pr = root / "pending-reports";
  // Temporary folders aged by their last write.
  root.write("pending-reports/a/.tmp-young/part-1.bin", "x");
  root.write("pending-reports/a/.tmp-old/part-1.bin", "x");
  // The date is set after the part file is written, because adding a file to a folder renews the
  // folder's own write time. The two ages, 599 and 601 seconds, lie on either side of a ten-minute
  // limit.
  stdfs::last_write_time(pr / "a" / ".tmp-young", stdfs::file_time_type::clock::now() - seconds(599));
  stdfs::last_write_time(pr / "a" / ".tmp-old", stdfs::file_time_type::clock::now() - seconds(601));
  // Exactly seven days old (604,800 seconds) is still kept; the next report, one second older,
  // goes.
  make_report(root, "a", "r-week", now - seconds(604'800));
  make_report(root, "a", "r-older", now - seconds(604'801));
  // A report without an envelope is removed even though it is fresh, and so is the next one, whose
  // envelope.json is a folder instead of a file.
  root.write("pending-reports/a/r-noenv/part-1.bin", "x");
  stdfs::create_directories(pr / "a" / "r-envdir" / "envelope.json");
  // Seven small reports: the five newest stay; a claimed old one is neither removed nor counted.
  for (int i = 0; i < 7; ++i) make_report(root, "b", "r" + std::to_string(i), now - minutes(10 - i));
  // Far older than the seven-day limit, so only the claim taken below can explain that it
  // survives.
  make_report(root, "b", "claimed", now - seconds(700'000));
  // Three of 40 MiB: the two newest stay.
  for (int i = 0; i < 3; ++i) make_report(root, "c", "big" + std::to_string(i), now - minutes(10 - i), 40u << 20);
  // Five each in two accounts: nothing goes.
  for (int i = 0; i < 5; ++i) make_report(root, "d", "r" + std::to_string(i), now - minutes(i));
  // A report folder and an envelope that are links to outside.
  root.write("outside/keep/envelope.json", "{}");
  // The link itself stays in place and what it points to is not touched, which is why account d
  // ends with six names: five reports and the link.
  stdfs::create_directory_symlink(root / "outside" / "keep", pr / "d" / "linked");
  stdfs::create_directories(pr / "e" / "r-envlink");
  stdfs::create_symlink(root / "outside" / "keep" / "envelope.json", pr / "e" / "r-envlink" / "envelope.json");

  // The claim has to stay alive until the sweep is over, hence the named variable.
  auto claim = claim_pending_report(pr / "b" / "claimed");
  ASSERT_TRUE(claim);
  log::Capture logs;
  const auto totals = sweep_pending_reports(pr, now);
  EXPECT_EQ(names_in(pr / "a"), (std::set<std::string>{".tmp-young", "r-week"}));
  EXPECT_EQ(names_in(pr / "b"), (std::set<std::string>{"claimed", "r2", "r3", "r4", "r5", "r6"}));
  EXPECT_EQ(names_in(pr / "c"), (std::set<std::string>{"big1", "big2"}));
  EXPECT_EQ(names_in(pr / "d").size(), 6u);
  EXPECT_TRUE(names_in(pr / "e").empty());
  EXPECT_EQ(root.read("outside/keep/envelope.json"), "{}");
  // By account: a loses .tmp-old, r-older, r-noenv and r-envdir; b loses r0 and r1; c loses big0;
  // e loses r-envlink. That makes eight, the number also expected in the log line.
  EXPECT_EQ(totals.removed, 4u + 2u + 1u + 1u);
  bool logged = false;
  // Only the start of the message is compared, up to the opening bracket, so the freed size does
  // not have to be known here.
  for (const auto& r : logs.records()) logged = logged || r.message.starts_with("🧹 Rapports d'erreur purgés : 8 (");
  EXPECT_TRUE(logged);
}

// Creation dates beyond the nanosecond clock's range (1678-2262) keep their order: a report
// "created" in 1600 is long past its age, one dated 2263 is not yet old, and both sort as written.
TEST_F(CrashReports, FarCreationDatesAgeInTheirOwnOrder) {
  struct Case {
    const char* created;
    bool kept;
  };
  const Case cases[] = {{"1600-01-01T00:00:00Z", false}, {"1677-06-01T00:00:00.5Z", false}, {"0001-01-01T00:00:00Z", false},
                        {"2263-01-01T00:00:00Z", true},  {"9999-12-31T23:59:59Z", true}};
  const auto now = system_clock::now();
  const stdfs::path pr = root / "pending-reports";
  for (const auto& c : cases) {
    // The folder name comes from the year, for example "r-1600", so each row has its own folder
    // and the check after the sweep can rebuild the name.
    const std::string id = std::string("r-") + std::string(c.created).substr(0, 4);
    root.write("pending-reports/a/" + id + "/part-1.bin", "p");
    // The date is written as text because these values do not pass through the system clock's type
    // without overflowing.
    root.write("pending-reports/a/" + id + "/envelope.json", std::string("{\"code\":\"C\",\"createdAt\":\"") + c.created + "\"}");
  }
  sweep_pending_reports(pr, now);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.created);
    EXPECT_EQ(stdfs::exists(pr / "a" / (std::string("r-") + std::string(c.created).substr(0, 4))), c.kept);
  }
  const auto a = parse_rfc3339("1600-01-01T00:00:00Z"), b = parse_rfc3339("1970-01-01T00:00:00Z"),
             c = parse_rfc3339("2263-01-01T00:00:00Z");
  ASSERT_TRUE(a && b && c);
  EXPECT_LT(*a, *b);
  EXPECT_LT(*b, *c);
  // The bound is 200 years of 366 days, about 6.3 billion seconds, while signed 64-bit nanoseconds
  // end near 9.2 billion. The true distance from 1970 to 2263 is 293 years, so the parsed value
  // must have been pulled in.
  EXPECT_LE(*c - *b, seconds(200LL * 366 * 86'400));  // clamped: `now - t` never overflows
}

TEST_F(CrashReports, PurgeLogsTheFreedSizeWithOneDecimal) {
  // With nothing pending, the purge succeeds and answers zeros instead of an error.
  EXPECT_EQ(json::parse(call("purge_pending_crash_reports", json::Value::object()).json),
            json::parse(R"({"removed":0,"freedBytes":0})"));
  // These folders have no envelope, so they are removed although they are new, and they belong to
  // an account other than the signed-in one. Three times 524,288 bytes gives the 1,572,864
  // expected below.
  for (int i = 0; i < 3; ++i)
    root.write("pending-reports/a/r" + std::to_string(i) + "/part-1.bin", std::string(524'288, 'x'));
  log::Capture logs;
  const auto a = call("purge_pending_crash_reports", json::Value::object());
  ASSERT_TRUE(a.ok) << a.error_text();
  EXPECT_EQ(a.json, R"({"removed":3,"freedBytes":1572864})");
  std::vector<std::string> lines;
  for (const auto& r : logs.records()) lines.push_back(r.message);
  // The log divides by 1,048,576, which gives exactly 1.5; dividing by a million would have
  // printed 1.6.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "🧹 Rapports d'erreur purgés : 3 (1.5 Mo)"), lines.end());
}

TEST_F(CrashReports, ListAndDiscardSeeOnlyTheAccountsRealReports) {
  const auto now = system_clock::now();
  make_report(root, "acc-1", "20261216T191200123-0a1b2c3d", now, 1,
              R"(,"signature":"0123456789abcdef","botVersion":"1.2.3","reportId":"srv-1")");
  // This one has a signature but no bot version, and the listing answers null for both.
  make_report(root, "acc-1", "20261216T191200123-00000000", now, 1, R"(,"signature":"0123456789abcdef")");
  root.write("pending-reports/acc-1/20261217T000000000-ffffffff/envelope.json", "pas du JSON");
  // Temporary folders are neither listed nor open to discarding, even when they hold a complete
  // envelope.
  make_report(root, "acc-1", ".tmp-20261218T000000000-00000000", now);
  make_report(root, "acc-2", "other", now);
  const auto list = call("list_pending_crash_reports", json::Value::object());
  ASSERT_TRUE(list.ok);
  // Reports come out ordered by localId, not in the order they were written. An envelope that
  // cannot be parsed still yields an entry, with the code "unknown", and `created` is true only
  // for the report that has a reportId.
  EXPECT_EQ(list.json,
            R"([{"localId":"20261216T191200123-00000000","signature":null,"botVersion":null,"code":"C-20261216T191200123-00000000","created":false},)"
            R"({"localId":"20261216T191200123-0a1b2c3d","signature":"0123456789abcdef","botVersion":"1.2.3","code":"C-20261216T191200123-0a1b2c3d","created":true},)"
            R"({"localId":"20261217T000000000-ffffffff","signature":null,"botVersion":null,"code":"unknown","created":false}])");

  auto discard = [&](const std::string& id) { return call("discard_pending_crash_report", {{"localId", id}}).json; };
  const stdfs::path busy = root / "pending-reports" / "acc-1" / "20261216T191200123-0a1b2c3d";
  {
    // The claim lives only for this block. While it is held the report cannot be discarded, and
    // the same id succeeds further down once the claim is released.
    auto claim = claim_pending_report(busy);
    EXPECT_EQ(discard("20261216T191200123-0a1b2c3d"), "false");
    EXPECT_TRUE(stdfs::exists(busy));
  }
  EXPECT_EQ(discard(".tmp-20261218T000000000-00000000"), "false");
  // This report exists, but under acc-2, so the signed-in account cannot reach it.
  EXPECT_EQ(discard("other"), "false");
  EXPECT_EQ(discard("20261216T191200123-0a1b2c3d"), "true");
  EXPECT_FALSE(stdfs::exists(busy));
  // Signed out, listing and discarding answer with an empty list and false, whereas preparing a
  // report is an error. The report named in the last check is still on disk.
  ctx->set_current_user_id(std::nullopt);
  EXPECT_EQ(call("list_pending_crash_reports", json::Value::object()).json, "[]");
  EXPECT_EQ(discard("20261216T191200123-00000000"), "false");
}

TEST_F(CrashReports, AFailedLocalIdDrawIsAnsweredAndLeavesNoReport) {
  json::Value args{{"fallbackText", "écran de combat"}, {"code", "E"}, {"meta", nullptr}};
  test::FailingRandom failing(4);  // the 32 random bits of the localId only
  const auto a = call("prepare_crash_report", args);
  ASSERT_FALSE(a.ok);
  // Only the start of the message is fixed; what follows the colon is the reason given for the
  // failed draw.
  EXPECT_TRUE(a.error_text().starts_with("échec du tirage aléatoire : ")) << a.error_text();
  // Not even the account folder may exist, so the id has to be drawn before anything is created on
  // disk.
  EXPECT_FALSE(stdfs::exists(root / "pending-reports" / "acc-1"));
}

TEST(CrashReportJobs, AJobThatThrowsAnswersItsOwnInterruptedText) {
  app::CommandTable table;
  table.worker("prepare_like", [](app::Call&) -> app::Staged {
    // The return type is spelled out because the body only throws and would otherwise be deduced
    // as void.
    return app::guarded_job("❌ Préparation du rapport interrompue : ", []() -> Result<json::Value> {
      throw std::runtime_error("disque arraché");
    });
  });
  table.worker("fine", [](app::Call&) -> app::Staged {
    // This job returns a plain value instead of a Result; guarded_job accepts both forms and the
    // value becomes the answer.
    return app::guarded_job("❌ Purge des rapports interrompue : ", [] { return json::Value{{"removed", 0}}; });
  });
  auto run = [&](const std::string& name) {
    std::promise<shell::Answer> answered;
    shell::Invocation inv{name, json::Value::object(),
                          shell::Responder([&](shell::Answer a) { answered.set_value(std::move(a)); }), nullptr};
    EXPECT_TRUE(app::invoke_handler(std::move(inv), table));
    // Waits without a time limit, so a job that never answers shows up as a hanging test, not as a
    // failed check.
    return answered.get_future().get();
  };
  const auto thrown = run("prepare_like");
  ASSERT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.error_text(), "❌ Préparation du rapport interrompue : disque arraché");
  const auto fine = run("fine");
  ASSERT_TRUE(fine.ok);
  EXPECT_EQ(fine.json, R"({"removed":0})");
}

}  // namespace
}  // namespace pm::system
