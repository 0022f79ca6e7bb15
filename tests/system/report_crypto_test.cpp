// Crash-report and bug-report encryption, opened again by a recipient holding the test keys.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <random>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "core/json/parse.hpp"
#include "support/failing_random.hpp"
#include "support/noise_source.hpp"
#include "support/report_oracle.hpp"
#include "support/temp_dir.hpp"
#include "system/report_crypto.hpp"

namespace pm::system {
namespace {

// Encrypts with the public halves of two test key pairs and opens the result with the private
// halves, using decoding helpers from the test support. A bug report is sealed as it is and
// carried in base64; a report payload is read from a ByteSource, compressed with xz and kept as
// raw ciphertext. Either way one content key is wrapped once for each recipient, so both must
// reach the same text. Sizes, failures, the built-in keys and the dispatcher command are checked
// around that.
const test::ReportKeyPairs& pairs() { return test::report_key_pairs(); }

// The standard fixes the mt19937 sequence for a given seed, so the bytes are the same in each run.
// One byte is kept from each 32-bit draw, which leaves nothing for xz to compress.
std::string pseudo_random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

// Opens a payload with each private key in turn and answers the decompressed source.
std::string recover(const EncryptedPayload& p) {
  // Both wrapped keys go with the same nonce and ciphertext. The results are compared while still
  // compressed, before the decoder sees them.
  const std::string a = test::open_sealed(pairs().first_private_pem, p.encryptedKeyB64, p.nonceB64, p.ciphertext);
  const std::string b = test::open_sealed(pairs().second_private_pem, p.encryptedKeyAiopsB64, p.nonceB64, p.ciphertext);
  EXPECT_EQ(a, b);
  return test::xz_decode(a);
}

TEST(ReportCrypto, BugReportOpensUnderEitherKeyWithItsDocumentedLengths) {
  for (const std::string& input : {std::string(), std::string("Le bot s'est arrêté 🛑"), pseudo_random_bytes(70000, 1)}) {
    auto r = encrypt_bug_report_blob(pairs().public_keys, input);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->scheme, "rsa-oaep-sha256+aes-256-gcm-v1");
    // 12 nonce bytes, the usual GCM length, are 16 characters in base64.
    EXPECT_EQ(r->nonceB64.size(), 16u);
    // A 4096-bit RSA key gives 512 bytes whatever it wraps; base64 turns them into 171 groups of
    // 4, so 684 characters.
    EXPECT_EQ(r->encryptedKeyB64.size(), 684u);
    EXPECT_EQ(r->encryptedKeyAiopsB64.size(), 684u);
    EXPECT_EQ(test::base64_decode(r->encryptedKeyB64).size(), 512u);
    const std::string sealed = test::base64_decode(r->ciphertextB64);
    // GCM adds no padding, only its 16-byte tag. An empty input is thus sealed as the tag alone,
    // and 16 bytes make the 24 characters checked below.
    EXPECT_EQ(sealed.size(), input.size() + 16);
    if (input.empty()) {
      EXPECT_EQ(r->ciphertextB64.size(), 24u);
    }
    EXPECT_EQ(test::open_sealed(pairs().first_private_pem, r->encryptedKeyB64, r->nonceB64, sealed), input);
    EXPECT_EQ(test::open_sealed(pairs().second_private_pem, r->encryptedKeyAiopsB64, r->nonceB64, sealed), input);
  }
}

TEST(ReportCrypto, TwoEncryptionsDifferInEverythingButTheScheme) {
  auto a = encrypt_bug_report_blob(pairs().public_keys, "même texte");
  auto b = encrypt_bug_report_blob(pairs().public_keys, "même texte");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->ciphertextB64, b->ciphertextB64);
  // Using a nonce twice under one key breaks GCM's secrecy, so both key and nonce have to be drawn
  // anew for each call, even for equal text.
  EXPECT_NE(a->nonceB64, b->nonceB64);
  EXPECT_NE(a->encryptedKeyB64, b->encryptedKeyB64);
  EXPECT_NE(a->encryptedKeyAiopsB64, b->encryptedKeyAiopsB64);
  EXPECT_EQ(a->scheme, b->scheme);
  // Reading uses a source up, so each encryption gets its own.
  MemorySource s1("même texte"), s2("même texte");
  auto p = encrypt_report_payload(pairs().public_keys, s1);
  auto q = encrypt_report_payload(pairs().public_keys, s2);
  ASSERT_TRUE(p.ok() && q.ok());
  EXPECT_NE(p->ciphertext, q->ciphertext);
  EXPECT_NE(p->nonceB64, q->nonceB64);
  EXPECT_NE(p->encryptedKeyB64, q->encryptedKeyB64);
  EXPECT_EQ(p->scheme, q->scheme);
}

TEST(ReportCrypto, PayloadOfAStreamedFileDecryptsToAnXzStreamWithCrc64) {
  test::TempDir dir;
  // Half text, half noise: 8 MiB that compress only partly.
  std::string content;
  while (content.size() < 4u << 20) content += "[12:00:01] 🔄 Carte 154010883 : combat lancé\n";
  // The loop overshoots by part of a line; this cuts the text to exactly 4 MiB before the same
  // amount of noise is added.
  content.resize(4u << 20);
  content += pseudo_random_bytes(4u << 20, 7);
  const auto file = dir.write("session.log", content);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The test keeps ownership of the descriptor: it must stay open while the source is read, and is
  // closed here afterwards.
  FdSource source(fd);
  auto p = encrypt_report_payload(pairs().public_keys, source);
  ::close(fd);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->scheme, "xz+rsa-oaep-sha256+aes-256-gcm-v2");
  const std::string xz = test::open_sealed(pairs().first_private_pem, p->encryptedKeyB64, p->nonceB64, p->ciphertext);
  EXPECT_EQ(p->ciphertext.size(), xz.size() + 16);
  // Guards the reads of the first eight bytes below.
  ASSERT_GE(xz.size(), 8u);
  // The literal is split because the 7 would otherwise be taken as part of the hex escape. The
  // length is given because the magic ends in a NUL, where a plain C string would stop.
  EXPECT_EQ(xz.substr(0, 6), std::string("\xFD" "7zXZ\0", 6));
  EXPECT_EQ(static_cast<unsigned char>(xz[7]), 0x04);  // stream flags: CRC64
  EXPECT_EQ(recover(*p), content);
}

TEST(ReportCrypto, EmptySourceGivesAValidEmptyXzStream) {
  MemorySource empty("");
  auto p = encrypt_report_payload(pairs().public_keys, empty);
  ASSERT_TRUE(p.ok()) << p.error();
  // More than the 16-byte tag, since an xz stream without data still has its header and footer.
  EXPECT_GT(p->ciphertext.size(), 16u);
  EXPECT_EQ(recover(*p), "");
}

// Fails at the first read, so the error text has to travel from the source through the compressor
// to the caller.
class Broken final : public ByteSource {
 public:
  Result<std::size_t> read(char*, std::size_t) override { return fail("Erreur d'entrée/sortie"); }
};

TEST(ReportCrypto, AnIncompressibleSourceStopsSoonAfterTheLimit) {
  test::NoiseSource noise;
  constexpr std::uint64_t limit = 2'000'000;
  auto p = encrypt_report_payload(pairs().public_keys, noise, limit);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), "❌ Rapport trop volumineux (plus de 2000000 octets chiffrés, maximum 2000000)");
  // Noise does not shrink, so about as much is read as is written. Fewer than 2,000,000 +
  // 1,048,576 bytes taken shows that the limit is enforced during streaming and not after the
  // whole source was read.
  EXPECT_LT(noise.taken, limit + (1u << 20));  // stopped within the encoder's buffering
  // The built-in limit is 95 MiB: 95 × 1,048,576 = 99,614,720.
  EXPECT_EQ(too_large_text(), "❌ Rapport trop volumineux (plus de 99614720 octets chiffrés, maximum 99614720)");
}

TEST(ReportCrypto, FailuresAnswerTheirTexts) {
  Broken broken;
  auto r = encrypt_report_payload(pairs().public_keys, broken);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "échec compression xz : Erreur d'entrée/sortie");
  // Only the second key is unusable, which shows that one good recipient is not enough for a
  // report to be produced.
  ReportKeys bad{pairs().public_keys.first_pem, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"};
  MemorySource text("x");
  auto p = encrypt_report_payload(bad, text);
  ASSERT_FALSE(p.ok());
  // rfind from position 0 is a prefix test; the detail after it is left open.
  EXPECT_EQ(p.error().rfind("clé publique invalide : ", 0), 0u) << p.error();
  auto b = encrypt_bug_report_blob(bad, "x");
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().rfind("clé publique invalide : ", 0), 0u) << b.error();
}

TEST(ReportCrypto, AFailingRandomSourceIsAnErrorNeverAZeroKey) {
  const ReportKeys keys = pairs().public_keys;  // made before the source fails
  // In force until the end of the test, so it covers both forms of encryption.
  test::FailingRandom failing;
  MemorySource text("x");
  auto p = encrypt_report_payload(keys, text);
  ASSERT_FALSE(p.ok());
  EXPECT_TRUE(p.error().starts_with("échec du tirage aléatoire : ")) << p.error();
  auto b = encrypt_bug_report_blob(keys, "x");
  ASSERT_FALSE(b.ok());
  EXPECT_TRUE(b.error().starts_with("échec du tirage aléatoire : ")) << b.error();
}

TEST(ReportCrypto, BuiltInKeysAreTwoDistinct4096BitKeys) {
  const auto& keys = built_in_report_keys();
  EXPECT_NE(keys.first_pem, keys.second_pem);
  for (const auto* pem : {&keys.first_pem, &keys.second_pem}) {
    // 32 bytes is the size of an AES-256 key. The 512-byte result is the length of the RSA
    // modulus, which shows 4096 bits without parsing the PEM.
    auto wrapped = wrap_key_rsa_oaep(*pem, std::string(32, 'k'));
    ASSERT_TRUE(wrapped.ok()) << wrapped.error();
    EXPECT_EQ(wrapped->size(), 512u);
  }
}

TEST(ReportEncryptionCommand, AnswersTheFiveKeysInOrderThroughTheDispatcher) {
  auto app = std::make_shared<shell::App>();
  // The command takes its keys from the app's state, so the test's private key can open the
  // answer.
  app->states().emplace<ReportKeys>(pairs().public_keys);
  auto call = [&](const std::string& payload) {
    std::promise<shell::Answer> answered;
    shell::Invocation inv{"encrypt_bug_report_blob", json::parse(payload),
                          shell::Responder([&](shell::Answer a) { answered.set_value(std::move(a)); }), app};
    EXPECT_TRUE(app::invoke_handler(std::move(inv)));
    return answered.get_future().get();
  };
  const auto a = call(R"({"payload":"rapport de bug"})");
  ASSERT_TRUE(a.ok) << a.error_text();
  const auto v = json::parse(a.json);
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.items()) keys.push_back(k);
  // Comparing the whole list checks the order and also that no sixth key slips in.
  EXPECT_EQ(keys, (std::vector<std::string>{"ciphertextB64", "nonceB64", "encryptedKeyB64", "encryptedKeyAiopsB64", "scheme"}));
  EXPECT_EQ(test::open_sealed(pairs().second_private_pem, v["encryptedKeyAiopsB64"].get<std::string>(),
                              v["nonceB64"].get<std::string>(), test::base64_decode(v["ciphertextB64"].get<std::string>())),
            "rapport de bug");
  const auto missing = call("{}");
  ASSERT_FALSE(missing.ok);
  EXPECT_NE(missing.error_text().find("command encrypt_bug_report_blob missing required key payload"), std::string::npos);
}

}  // namespace
}  // namespace pm::system
