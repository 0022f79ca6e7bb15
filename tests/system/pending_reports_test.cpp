// The pending-report folder's shared pieces: identifiers, the envelope's text, the signature
// pair, link-proof tests and removal, renames and the set of folders in use.
#include <gtest/gtest.h>

#include <regex>

#include "core/json/write.hpp"
#include "support/temp_dir.hpp"
#include "system/pending_reports.hpp"

namespace pm::system {
namespace {

using namespace std::chrono;

// Compares the text helpers with exact strings, made from fixed instants and hand-filled
// envelopes, and runs the folder helpers on real directories and links in a temporary tree. No
// state passes from one test to the next: each builds its own input, and a claim lasts as long as
// the object that claim_pending_report returned.
system_clock::time_point at(long long ms) { return system_clock::time_point(milliseconds(ms)); }

TEST(PendingReports, LocalIdsBeginWithTheirUtcTimeAndDifferByTheirRandomPart) {
  const auto t = at(1'797'448'320'123);  // 2026-12-16T19:12:00.123Z
  // One instant for both ids, so the eight hex digits are all that can tell them apart. The length
  // is 18 for the time, 1 for the dash and 8 for the digits: 27.
  auto a = make_local_id(t), b = make_local_id(t);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(std::regex_match(*a, std::regex("20261216T191200123-[0-9a-f]{8}"))) << *a;
  EXPECT_EQ(a->size(), 27u);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(rfc3339_millis(t), "2026-12-16T19:12:00.123Z");
  // Milliseconds are padded to three digits, 5 becoming 005. The fixed width keeps ids in time
  // order when sorted as text.
  EXPECT_EQ(local_id_time(at(5)), "19700101T000000005");
  // The first 16 hex digits of the SHA-256 of "abc".
  EXPECT_EQ(session_ref("abc"), "ba7816bf8f01cfea");
}

TEST(PendingReports, EnvelopeIsWrittenPrettyInItsKeyOrder) {
  ReportEnvelope e;
  e.scheme = "xz+rsa-oaep-sha256+aes-256-gcm-v2";
  e.nonceB64 = "bm9uY2U=";
  e.encryptedKeyB64 = "a1";
  e.encryptedKeyAiopsB64 = "a2";
  e.code = "BOT_CRASH";
  e.source = "session_log";
  e.sha256 = "ff";
  e.parts = 2;
  e.size = 4'000'001;
  e.createdAt = "2026-12-16T19:12:00.123Z";
  // An unset sessionRef or reportId is written as null, whereas an unset signature pair leaves out
  // both of its keys.
  EXPECT_EQ(json::to_pretty(to_json(e)),
            "{\n  \"scheme\": \"xz+rsa-oaep-sha256+aes-256-gcm-v2\",\n  \"nonceB64\": \"bm9uY2U=\",\n"
            "  \"encryptedKeyB64\": \"a1\",\n  \"encryptedKeyAiopsB64\": \"a2\",\n  \"code\": \"BOT_CRASH\",\n"
            "  \"sessionRef\": null,\n  \"source\": \"session_log\",\n  \"sha256\": \"ff\",\n  \"parts\": 2,\n"
            "  \"size\": 4000001,\n  \"createdAt\": \"2026-12-16T19:12:00.123Z\",\n  \"reportId\": null\n}");
  e.sessionRef = "0123456789abcdef";
  e.signature_and_version = std::pair<std::string, std::string>("0123456789abcdef", "1.2.3");
  const std::string text = json::to_pretty(to_json(e));
  EXPECT_NE(text.find("\"sessionRef\": \"0123456789abcdef\""), std::string::npos);
  EXPECT_TRUE(text.ends_with("\"reportId\": null,\n  \"signature\": \"0123456789abcdef\",\n  \"botVersion\": \"1.2.3\"\n}")) << text;
}

TEST(PendingReports, SignatureAndVersionAreKeptTogetherOrDropped) {
  const std::string sig = "0123456789abcdef";
  struct Case {
    std::optional<std::string> signature, version;
    bool kept;
  };
  // A signature is exactly 16 lowercase hex digits, so 15, 17, capitals and a "g" are refused. A
  // version is three dotted groups of digits; "0001" passes with four digits and "12345" fails
  // with five. One half missing drops the other, however valid.
  const Case cases[] = {
      {sig, "1.2.3", true},
      {sig, "2024.10.0001", true},
      {"0123456789ABCDEF", "1.2.3", false},
      {"0123456789abcde", "1.2.3", false},
      {"0123456789abcdefa", "1.2.3", false},
      {"0123456789abcdeg", "1.2.3", false},
      {sig, "1.2", false},
      {sig, "1.2.3.4", false},
      {sig, "1..3", false},
      {sig, "12345.0.0", false},
      {sig, "1.2.a", false},
      {sig, "1.2.3.", false},
      {sig, std::nullopt, false},
      {std::nullopt, "1.2.3", false},
  };
  for (const auto& c : cases) {
    const auto kept = validate_signature_and_version(c.signature, c.version);
    EXPECT_EQ(kept.has_value(), c.kept) << c.signature.value_or("(none)") << " " << c.version.value_or("(none)");
    if (kept) {
      // The pair comes back as given: "2024.10.0001" keeps its leading zeros.
      EXPECT_EQ(*kept, std::pair(*c.signature, *c.version));
    }
  }
}

TEST(PendingReports, LinksAreNeitherRealFoldersNorFollowedWhenRemoving) {
  test::TempDir dir;
  // Lies outside the tree to be removed but is reachable through all three links below. Reading it
  // at the end proves that no removal went through them.
  const auto outside = dir.write("outside/keep.txt", "précieux");
  dir.write("report/part-1.bin", "abc");
  dir.write("report/sub/inner.bin", "x");
  stdfs::create_directory_symlink(dir / "outside", dir / "report" / "linked-dir");
  stdfs::create_symlink(outside, dir / "report" / "linked-file");
  stdfs::create_directory_symlink(dir / "outside", dir / "link-to-outside");
  EXPECT_TRUE(is_real_dir(dir / "report"));
  // A plain directory test follows the link and would answer true; the check has to look at the
  // entry itself.
  EXPECT_FALSE(is_real_dir(dir / "link-to-outside"));
  EXPECT_FALSE(is_real_dir(dir / "missing"));
  EXPECT_FALSE(is_real_dir(dir / "report" / "part-1.bin"));
  EXPECT_TRUE(is_real_file(dir / "report" / "part-1.bin"));
  EXPECT_FALSE(is_real_file(dir / "report" / "linked-file"));

  ASSERT_TRUE(remove_tree(dir / "report").ok());
  // exists() on the bare path follows links, so a leftover link whose target is gone would pass
  // for removed. symlink_status looks at the entry itself.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "report")));
  ASSERT_TRUE(remove_tree(dir / "link-to-outside").ok());
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "link-to-outside")));
  EXPECT_EQ(dir.read("outside/keep.txt"), "précieux");
  // Unlike std::filesystem::remove_all, which counts a missing path as zero removals, this one
  // answers an error.
  EXPECT_FALSE(remove_tree(dir / "missing").ok());
}

TEST(PendingReports, RenameRetriesAndAnswersTheLastError) {
  test::TempDir dir;
  dir.write(".tmp-x/envelope.json", "{}");
  ASSERT_TRUE(rename_with_retries(dir / ".tmp-x", dir / "x", milliseconds(0)).ok());
  EXPECT_TRUE(is_real_dir(dir / "x"));
  const auto missing = rename_with_retries(dir / "gone", dir / "y", milliseconds(1));
  ASSERT_FALSE(missing.ok());
  // The bare system text for ENOENT, with neither path nor prefix.
  EXPECT_EQ(missing.error(), "No such file or directory");
}

TEST(PendingReports, AClaimHoldsUntilItEnds) {
  test::TempDir dir;
  // The test does not create this folder; claiming it must work all the same.
  const auto folder = dir / "acc" / "r1";
  {
    auto claim = claim_pending_report(folder);
    ASSERT_TRUE(claim.has_value());
    EXPECT_TRUE(is_report_busy(folder));
    EXPECT_FALSE(claim_pending_report(folder).has_value());
    EXPECT_TRUE(claim_pending_report(dir / "acc" / "r2").has_value());
    // Ownership moves to the new object. Destroying the emptied one must not release the folder,
    // which stays busy until the block ends.
    auto moved = std::move(*claim);
    claim.reset();
    EXPECT_TRUE(is_report_busy(folder));
  }
  EXPECT_FALSE(is_report_busy(folder));
  EXPECT_TRUE(claim_pending_report(folder).has_value());
}

}  // namespace
}  // namespace pm::system
