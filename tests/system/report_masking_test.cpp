// What a crash report must not carry, in the spellings a page, a log or a JSON text give it.
#include "system/report_masking.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/json/parse.hpp"
#include "core/fs/fs.hpp"
#include "support/temp_dir.hpp"
#include "system/report_preparation.hpp"

namespace pm::system {
namespace {

using json::Value;

TEST(ReportMasking, TheHomeFolderInEverySpellingAndTheSecretsAreMasked) {
  // "/home/Élodie" written precomposed (NFC); the report may spell it otherwise.
  const std::vector<std::string> profiles = {"/home/\xC3\x89lodie"};
  const struct {
    std::string text, masked;
  } cases[] = {
      {"open /home/\xC3\x89lodie/x.log", "open ~/x.log"},
      {"nfd /home/E\xCC\x81lodie/x.log", "nfd ~/x.log"},
      {"json \\/home\\/\xC3\x89lodie\\/x.log", "json ~\\/x.log"},
      {"json \"\\/home\\/\\u00c9lodie\\/x\"", "json \"~\\/x\""},
      {"json \"/home/\\u00C9lodie/x\"", "json \"~/x\""},
      {"json nfd \"/home/E\\u0301lodie/x\"", "json nfd \"~/x\""},
      {"url file:///home/%C3%89lodie/x", "url file://~/x"},
      {"url lower %2fhome%2f%c3%89lodie%2fx", "url lower ~%2fx"},
      {"url ?p=%2Fhome%2F%C3%89lodie%2Fx", "url ?p=~%2Fx"},
      {"another user /home/\xC3\x89lodie2/x", "another user /home/\xC3\x89lodie2/x"},
      {"Authorization: Bearer abc.def-ghi", "Authorization: Bearer ***"},
      {"https://bob:secret@example.test/x", "https://***@example.test/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_report_text(c.text, profiles), c.masked) << c.text;
}

TEST(ReportMasking, MetaMembersNamingASecretAreHiddenWhateverTheirSpelling) {
  const Value meta = Value::parse(R"({"access_token":"a","refreshToken":"b","pw":"c","PASSWORD":"d",
    "client-secret":"e","idToken":"f","nested":{"apiKey":"g","Authorization":"h","pwd":"i"},
    "tokenCount":3,"page":"/home/user1/x","powered":"yes"})");
  const Value masked = mask_report_meta(meta, {"/home/user1"});
  for (const char* key : {"access_token", "refreshToken", "pw", "PASSWORD", "client-secret", "idToken"})
    EXPECT_EQ(masked[key], "***") << key;
  for (const char* key : {"apiKey", "Authorization", "pwd"}) EXPECT_EQ(masked["nested"][key], "***") << key;
  EXPECT_EQ(masked["tokenCount"], 3) << "a count is no secret";
  EXPECT_EQ(masked["powered"], "yes");
  EXPECT_EQ(masked["page"], "~/x");
}

TEST(ReportMasking, TheEnvelopeCodeAndMetaAreMaskedAsTheyAreWritten) {
  test::TempDir root;
  const PendingReportRequest q{root / "pending-reports", "acc-1", std::nullopt,
                               "HTTP 401 Bearer eyJhbGciOi.secret for %2Fhome%2Fuser1%2Fx",
                               Value::parse(R"({"access_token":"t","page":"\\/home\\/user1\\/x"})"), std::nullopt,
                               {"/home/user1"}, std::chrono::system_clock::now()};
  ReportSourceChoice src{"screen_flow", proc::Fd(), "text"};
  const PayloadEncryption encrypt = [](ByteSource&) -> Result<EncryptedPayload> {
    return EncryptedPayload{"x", "bm9uY2Vub25jZTE=", "k1", "k2", std::string(kReportPayloadScheme)};
  };
  auto r = write_pending_report(q, src, encrypt);
  ASSERT_TRUE(r.ok()) << r.error();
  const auto dir = q.pending_root / "acc-1" / r->localId;
  EXPECT_EQ(json::parse(*fs::read_file(dir / "envelope.json"))["code"], "HTTP 401 Bearer *** for ~%2Fx");
  EXPECT_EQ(*fs::read_file(dir / "meta.json"), R"({"access_token":"***","page":"~\\/x"})");
}

}  // namespace
}  // namespace pm::system
