// The bot's pictures of the game window attached to a new report through prepare_crash_report:
// which captures folder counts, the index and picture checks at their limits, links never
// followed, and the payload as the service decrypts it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <map>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "support/crash_report_fixture.hpp"
#include "system/crash_captures.hpp"

namespace pm::system {
namespace {

using namespace std::chrono;
namespace stdfs = std::filesystem;
using Captures = test::CrashReportFixture;

// Starts with the three JPEG marker bytes when there is room for them and fills the rest: jpeg(10,
// 'a') is FF D8 FF and seven 'a'. A size under 3 gets no marker, so jpeg(0) would be an empty
// file.
std::string jpeg(std::size_t size, char fill = 'j') {
  std::string b(size, fill);
  if (size >= 3) b.replace(0, 3, "\xFF\xD8\xFF");
  return b;
}

// `secs` is inserted without quotes and so becomes a JSON number. Nothing is escaped: a quote or
// backslash in an argument would break the index.
std::string entry(const std::string& name, const std::string& taken = "2026-12-16T19:12:00Z", const std::string& secs = "12") {
  return R"({"name":")" + name + R"(","takenAt":")" + taken + R"(","secondsBeforeFailure":)" + secs + "}";
}

std::string index_of(const std::vector<std::string>& entries) {
  std::string out = R"({"images":[)";
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? "," : "") + entries[i];
  return out + "]}";
}

// Splits the time into whole seconds and the nanoseconds left over, so 1.5 s becomes {1,
// 500000000}, and sets both access and modification time. The ASSERT returns from this helper
// only; the calling test carries on after a failure.
void set_mtime(const stdfs::path& p, system_clock::time_point t) {
  const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  const timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Runs the whole prepare_crash_report command for session "s-1", whose run folder is `run`, then
// reads the result back from disk. Tests put files under `shots` first, call prepare(), and pass
// the id it returns to names() or payload().
class CaptureCases : public Captures {
 protected:
  stdfs::path run = root / "sessions" / "acc-1" / "2026-12-16" / "run1";  // the run-folder layout
  stdfs::path shots = run / "crash-captures";

  void SetUp() override {
    Captures::SetUp();
    add_session("s-1", run, "journal\n");
  }

  // Prepares a report for the session (or none) and answers its localId.
  std::string prepare(const std::optional<std::string>& session = "s-1") {
    json::Value args{{"fallbackText", "écran"}, {"code", "E"}, {"meta", nullptr}};
    // Without a session the key is left out altogether, which is a different case from an id that
    // is not known.
    if (session) args["sessionId"] = *session;
    const auto a = call("prepare_crash_report", args);
    EXPECT_TRUE(a.ok) << a.error_text();
    return json::parse(a.json)["localId"].get<std::string>();
  }
  stdfs::path report(const std::string& id) const { return root / "pending-reports" / "acc-1" / id; }

  // The decrypted payload of a report's captures.json, opened with the first private key.
  json::Value payload(const std::string& id) {
    // Opening checks the AES-GCM tag, so a damaged record throws and fails the test instead of
    // giving wrong names.
    const auto record = json::parse(root.read(report(id) / "captures.json"));
    return json::parse(test::open_sealed(test::report_key_pairs().first_private_pem, record["encryptedKeyB64"].get<std::string>(),
                                         record["nonceB64"].get<std::string>(),
                                         test::base64_decode(record["ciphertextB64"].get<std::string>())));
  }
  std::vector<std::string> names(const std::string& id) {
    std::vector<std::string> out;
    // No captures.json means nothing was attached, which is reported as an empty list.
    if (!stdfs::exists(report(id) / "captures.json")) return out;
    const auto opened = payload(id);
    for (const auto& image : opened["images"]) out.push_back(image["name"].get<std::string>());
    return out;
  }
};

TEST_F(CaptureCases, TheFirstFourEntriesAreCheckedAtTheirLimits) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> files;  // crash-captures content besides index.json
    std::string index;
    std::vector<std::string> attached;
  };
  const std::string ok = jpeg(100);
  // Pads the index to exactly 16,000 bytes while keeping it valid JSON: the last brace is cut off
  // (n - 1 bytes), 16,000 - n spaces follow, and the brace is put back.
  const std::string big_index = [] {
    std::string i = index_of({entry("capture-1.jpg")});
    return i.substr(0, i.size() - 1) + std::string(16'000 - i.size(), ' ') + "}";
  }();
  // The limit of four counts entries looked at, not pictures accepted: capture-0, -01 and -100 use
  // up three places, capture-4 takes the fourth, and the valid capture-5 is never reached. A bad
  // picture is skipped alone, but an entry lacking a field or holding one twice rejects the whole
  // index, valid entries included. 400,000 bytes is the largest picture taken. The marker case
  // passes its length, 7, because the string has a zero byte inside that would otherwise end it.
  const std::vector<Case> cases = {
      {"one picture", {{"capture-1.jpg", ok}}, index_of({entry("capture-1.jpg")}), {"capture-1.jpg"}},
      {"five valid, four taken",
       {{"capture-1.jpg", ok}, {"capture-2.jpg", ok}, {"capture-3.jpg", ok}, {"capture-4.jpg", ok}, {"capture-5.jpg", ok}},
       index_of({entry("capture-1.jpg"), entry("capture-2.jpg"), entry("capture-3.jpg"), entry("capture-4.jpg"), entry("capture-5.jpg")}),
       {"capture-1.jpg", "capture-2.jpg", "capture-3.jpg", "capture-4.jpg"}},
      {"three invalid then two valid", {{"capture-4.jpg", ok}, {"capture-5.jpg", ok}},
       index_of({entry("capture-0.jpg"), entry("capture-01.jpg"), entry("capture-100.jpg"), entry("capture-4.jpg"), entry("capture-5.jpg")}),
       {"capture-4.jpg"}},
      {"names", {{"capture-99.jpg", ok}, {"capture-1.jpeg", ok}, {"capture-1.JPG", ok}},
       index_of({entry("capture-1.jpeg"), entry("capture-1.JPG"), entry("capture-99.jpg")}), {"capture-99.jpg"}},
      {"sizes and markers",
       {{"capture-1.jpg", jpeg(400'000)}, {"capture-2.jpg", jpeg(400'001)}, {"capture-3.jpg", ""},
        {"capture-4.jpg", std::string("\xFF\xD8\x00rest", 7)}},
       index_of({entry("capture-1.jpg"), entry("capture-2.jpg"), entry("capture-3.jpg"), entry("capture-4.jpg")}), {"capture-1.jpg"}},
      {"a png", {{"capture-1.jpg", "\x89PNG\r\n\x1a\n"}}, index_of({entry("capture-1.jpg")}), {}},
      {"second entry lacks takenAt", {{"capture-1.jpg", ok}, {"capture-2.jpg", ok}},
       index_of({entry("capture-1.jpg"), R"({"name":"capture-2.jpg","secondsBeforeFailure":1})"}), {}},
      {"duplicate field", {{"capture-1.jpg", ok}},
       R"({"images":[{"name":"capture-1.jpg","name":"capture-1.jpg","takenAt":"t","secondsBeforeFailure":1}]})", {}},
      {"array forms", {{"capture-1.jpg", ok}}, R"([[["capture-1.jpg","t",1.5]]])", {"capture-1.jpg"}},
      {"index of 16,000 bytes", {{"capture-1.jpg", ok}}, big_index, {"capture-1.jpg"}},
      {"index of 16,001 bytes", {{"capture-1.jpg", ok}}, big_index + " ", {}},
      {"a missing picture", {}, index_of({entry("capture-1.jpg")}), {}},
  };
  for (const auto& c : cases) {
    // A case that attaches nothing leaves its folder behind, so its files would leak into the next
    // case without this.
    stdfs::remove_all(shots);
    for (const auto& [name, bytes] : c.files) root.write(shots / name, bytes);
    root.write(shots / "index.json", c.index);
    const auto id = prepare();
    EXPECT_EQ(names(id), c.attached) << c.label;
    // A successful attach removes the whole folder; none leaves it as it was.
    EXPECT_EQ(stdfs::exists(shots), c.attached.empty()) << c.label;
    stdfs::remove_all(root / "pending-reports");
  }
}

TEST_F(CaptureCases, ThePayloadIsTheServicesJsonAndTheFileEndsWithItsCount) {
  // The three accented letters take two bytes each, so this is 50 characters but 53 bytes. The
  // payload keeps 40 characters, the 38 'x' and "éè"; a cut at 40 bytes would keep only "é".
  const std::string taken = std::string(38, 'x') + "éèà" + std::string(9, 'y');  // 50 characters
  root.write(shots / "capture-1.jpg", jpeg(10, 'a'));
  root.write(shots / "capture-2.jpg", jpeg(10, 'b'));
  root.write(shots / "extra.bin", "not listed");
  // Both values lie outside the accepted range and are clamped, not refused: -5 becomes 0.0 and
  // 100000 becomes 86400.0, the seconds in a day.
  root.write(shots / "index.json", index_of({entry("capture-1.jpg", taken, "-5"), entry("capture-2.jpg", "t", "100000")}));
  // Must exist before prepare() runs so that the line logged during the attach is recorded.
  log::Capture logs;
  const auto id = prepare();
  const std::string record = root.read(report(id) / "captures.json");
  const auto parsed = json::parse(record);
  std::vector<std::string> keys;
  for (const auto& [k, _] : parsed.items()) keys.push_back(k);
  // Comparing vectors fixes the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"ciphertextB64", "nonceB64", "encryptedKeyB64", "encryptedKeyAiopsB64", "scheme", "count"}));
  EXPECT_TRUE(record.ends_with(R"(,"count":2})")) << record;
  // This is the base64 of FF D8 FF followed by "aaa", the start of the first picture.
  EXPECT_EQ(record.find("/9j/YWFh"), std::string::npos);  // no picture in clear
  const std::string expected = R"({"schema":1,"images":[{"name":"capture-1.jpg","takenAt":")" + std::string(38, 'x') + "éè" +
                               R"(","secondsBeforeFailure":0.0,"jpegB64":"/9j/YWFhYWFhYQ=="},{"name":"capture-2.jpg","takenAt":"t","secondsBeforeFailure":86400.0,"jpegB64":"/9j/YmJiYmJiYg=="}]})";
  EXPECT_EQ(json::to_compact(payload(id)), expected);
  EXPECT_FALSE(stdfs::exists(shots));  // with the file the index did not list
  std::vector<std::string> lines;
  for (const auto& r : logs.records())
    if (r.message.starts_with("📎")) lines.push_back(r.message);
  EXPECT_EQ(lines, std::vector<std::string>{"📎 Rapport d'erreur : 2 capture(s) de la fenêtre du jeu jointe(s)"});
}

TEST_F(CaptureCases, WhichFolderCountsAndHowFreshItsIndexMustBe) {
  const auto now = system_clock::now();
  // Rebuilds the folder from nothing, which also gives the index a new modification time.
  auto fill = [&](const stdfs::path& folder) {
    stdfs::remove_all(folder);
    root.write(folder / "capture-1.jpg", jpeg(10));
    root.write(folder / "index.json", index_of({entry("capture-1.jpg")}));
  };
  // A session id without a known folder: nothing, even with fresh captures in the sessions folder.
  fill(root / "sessions" / "crash-captures");
  // An unknown session does not fall back to the sessions folder; only a missing session id does.
  EXPECT_TRUE(names(prepare("s-unknown")).empty());
  stdfs::remove_all(root / "pending-reports");
  // Without a session id the sessions folder's captures count while their index is fresh.
  // (Each report's preparation runs within a few seconds of `now`.)
  for (const auto& [age, attached] : std::vector<std::pair<seconds, bool>>{{seconds(590), true}, {seconds(605), false}, {seconds(-60), true}}) {
    // Needed on each pass, because a successful attach has removed the folder.
    fill(root / "sessions" / "crash-captures");
    set_mtime(root / "sessions" / "crash-captures" / "index.json", now - age);
    EXPECT_EQ(names(prepare(std::nullopt)).size(), attached ? 1u : 0u) << age.count();
    stdfs::remove_all(root / "pending-reports");
  }
}

// Calls attach_game_captures directly with a fixed `now`, so the limit can be tested exactly,
// without the time a whole command takes: 600 s attaches one picture, one microsecond more
// attaches none.
TEST(CaptureFreshness, SixHundredSecondsExactlyIsStillFresh) {
  test::TempDir root;
  const auto now = system_clock::now();
  const auto sessions = root / "sessions";
  for (const auto& [age, expected] : std::vector<std::pair<nanoseconds, std::uint32_t>>{
           {seconds(600), 1}, {seconds(600) + nanoseconds(1000), 0}}) {
    stdfs::remove_all(root / "report");
    stdfs::create_directories(root / "report");
    root.write(sessions / "crash-captures" / "capture-1.jpg", jpeg(10));
    root.write(sessions / "crash-captures" / "index.json", index_of({entry("capture-1.jpg")}));
    set_mtime(sessions / "crash-captures" / "index.json", now - age);
    // With neither a session id nor a run folder, the sessions folder is the one searched.
    CaptureRequest q{root / "report", std::nullopt, std::nullopt, sessions,
                     [](std::string_view b) { return encrypt_bug_report_blob(test::report_key_pairs().public_keys, b); }, now};
    // A stale index is a success with a count of 0, not an error.
    auto n = attach_game_captures(q);
    ASSERT_TRUE(n.ok()) << n.error();
    EXPECT_EQ(*n, expected) << age.count();
  }
}

TEST_F(CaptureCases, LinksAreNeverReadThroughAndTheirTargetsStay) {
  const auto outside = root / "outside";
  root.write(outside / "capture-1.jpg", jpeg(10));
  root.write(outside / "index.json", index_of({entry("capture-1.jpg")}));
  // crash-captures itself a link to a real folder.
  stdfs::create_directories(run);
  // The target holds a valid index and picture, so following the link would attach one; an empty
  // result can only come from refusing it.
  stdfs::create_directory_symlink(outside, shots);
  EXPECT_TRUE(names(prepare()).empty());
  EXPECT_TRUE(stdfs::exists(outside / "capture-1.jpg"));
  // Removes the link itself, not the folder it points to; remove_all below treats links the same
  // way, so `outside` stays usable for the next parts.
  stdfs::remove(shots);
  stdfs::remove_all(root / "pending-reports");
  // A picture or the index that is a link.
  root.write(shots / "index.json", index_of({entry("capture-1.jpg")}));
  // Here only the picture is a link and the index is a real file; the last part swaps the two
  // roles, so each refusal is seen on its own.
  stdfs::create_symlink(outside / "capture-1.jpg", shots / "capture-1.jpg");
  EXPECT_TRUE(names(prepare()).empty());
  stdfs::remove_all(shots);
  stdfs::remove_all(root / "pending-reports");
  stdfs::create_directories(shots);
  stdfs::create_symlink(outside / "index.json", shots / "index.json");
  root.write(shots / "capture-1.jpg", jpeg(10));
  EXPECT_TRUE(names(prepare()).empty());
  EXPECT_TRUE(stdfs::exists(outside / "index.json"));
}

// Everything is a real file or folder when the attach begins and is swapped only in `before_open`.
// A check made earlier would pass, so the open itself has to refuse the link.
TEST(CaptureRaces, FilesThatBecomeLinksJustBeforeTheirOpenAreNotRead) {
  test::TempDir root;
  const auto outside = root / "outside";
  for (const std::string swapped : {"crash-captures", "index.json", "capture-1.jpg"}) {
    // All three folders are rebuilt because the previous pass left a link in `run`, and `outside`
    // must again hold files that would be accepted if read.
    stdfs::remove_all(root / "run");
    stdfs::remove_all(root / "report");
    stdfs::remove_all(outside);
    stdfs::create_directories(root / "report");
    root.write(outside / "capture-1.jpg", jpeg(10));
    root.write(outside / "index.json", index_of({entry("capture-1.jpg")}));
    root.write(root / "run" / "crash-captures" / "capture-1.jpg", jpeg(10));
    root.write(root / "run" / "crash-captures" / "index.json", index_of({entry("capture-1.jpg")}));
    const auto shots = root / "run" / "crash-captures";
    CaptureRequest q{root / "report", "s-1", root / "run", root / "sessions",
                     [](std::string_view b) { return encrypt_bug_report_blob(test::report_key_pairs().public_keys, b); }};
    // Called with the name about to be opened; every name but the one under test is left alone.
    q.before_open = [&](const std::string& name) {
      if (name != swapped) return;
      if (name == "crash-captures") {
        // The real folder has to move away first, since a link cannot be created under a name that
        // is still taken.
        stdfs::rename(shots, root / "run" / "moved");
        stdfs::create_directory_symlink(outside, shots);
      } else {
        stdfs::remove(shots / name);
        stdfs::create_symlink(outside / name, shots / name);
      }
    };
    auto n = attach_game_captures(q);
    ASSERT_TRUE(n.ok()) << n.error();
    // A refused link gives a count of 0 and no captures.json, not an error.
    EXPECT_EQ(*n, 0u) << swapped;
    EXPECT_FALSE(stdfs::exists(root / "report" / "captures.json")) << swapped;
    EXPECT_TRUE(stdfs::exists(outside / "capture-1.jpg")) << swapped;
    EXPECT_TRUE(stdfs::exists(outside / "index.json")) << swapped;
  }
}

// One request goes through three failures in turn. This works only because a failed attach leaves
// the captures in place, which the last line confirms.
TEST(CaptureFailures, AFailedEncryptionOrWriteLeavesNoCapturesFileAndTheFolder) {
  test::TempDir root;
  const auto shots = root / "run" / "crash-captures";
  root.write(shots / "capture-1.jpg", jpeg(10));
  root.write(shots / "index.json", index_of({entry("capture-1.jpg")}));
  stdfs::create_directories(root / "report");
  CaptureRequest q{root / "report", "s-1", root / "run", root / "sessions",
                   [](std::string_view) -> Result<EncryptedBugReport> { return fail("échec du tirage aléatoire : x"); }};
  auto n = attach_game_captures(q);
  ASSERT_FALSE(n.ok());
  // The encryption's own message comes back unchanged, with no prefix added.
  EXPECT_EQ(n.error(), "échec du tirage aléatoire : x");
  // A folder in the way of the final name: the rename fails five times.
  q.encrypt = [](std::string_view b) { return encrypt_bug_report_blob(test::report_key_pairs().public_keys, b); };
  // A file cannot be renamed over a folder, and the one inside keeps it from being removed as an
  // empty folder.
  stdfs::create_directories(root / "report" / "captures.json" / "inside");
  n = attach_game_captures(q);
  ASSERT_FALSE(n.ok());
  EXPECT_TRUE(n.error().starts_with("❌ Finalisation de captures.json : ")) << n.error();
  // The temporary file has to be gone once the rename is given up.
  EXPECT_FALSE(stdfs::exists(root / "report" / "captures.json.tmp"));
  // A folder in the way of the temporary file.
  stdfs::remove_all(root / "report" / "captures.json");
  // A folder cannot be opened for writing as a file, so this attempt stops at the write, before
  // any rename, and gives the other message.
  stdfs::create_directories(root / "report" / "captures.json.tmp" / "inside");
  n = attach_game_captures(q);
  ASSERT_FALSE(n.ok());
  EXPECT_TRUE(n.error().starts_with("❌ Écriture de captures.json : ")) << n.error();
  EXPECT_FALSE(stdfs::exists(root / "report" / "captures.json"));
  EXPECT_TRUE(stdfs::exists(shots / "capture-1.jpg"));
}

}  // namespace
}  // namespace pm::system
