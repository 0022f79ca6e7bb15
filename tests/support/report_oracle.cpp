/*
 * Plays the receiving side of an encrypted report with OpenSSL and liblzma directly, so tests can
 * open what was sealed. report_key_pairs() supplies two RSA pairs, kept in files across processes
 * and in a static within one, because 4096-bit keys are slow to make. open_sealed() takes a
 * private half, unwraps the content key and uses it to decrypt and verify the data; xz_decode()
 * unpacks a stream held in memory. Failures surface as std::runtime_error.
 */
#include "support/report_oracle.hpp"

#include <lzma.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace pm::test {
namespace {

namespace stdfs = std::filesystem;

std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Takes over the BIO and frees it. The data pointer leads into the BIO's own buffer, so the text
// is copied out first.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

// One pair as (private PEM, public PEM), cached under `stem` in the test build folder. Both halves
// live in one file renamed into place whole: test processes racing here each write their own
// pair, the last rename wins, and a reader never sees halves of two pairs.
std::pair<std::string, std::string> key_pair(const std::string& stem) {
  const stdfs::path dir = stdfs::path(PELLMORA_TEST_BIN_DIR) / "report-test-keys";
  const stdfs::path file = dir / (stem + ".pair");
  constexpr std::string_view kPublicStart = "-----BEGIN PUBLIC KEY-----";
  // The private half is everything before the public header. A text with no such header, or
  // nothing ahead of it, gives nullopt, and the caller then makes a new pair; an unreadable file,
  // which slurp() returns as empty text, ends the same way.
  const auto split = [&](const std::string& text) -> std::optional<std::pair<std::string, std::string>> {
    const auto at = text.find(kPublicStart);
    if (at == std::string::npos || at == 0) return std::nullopt;
    return std::pair{text.substr(0, at), text.substr(at)};
  };
  if (stdfs::exists(file))
    if (auto cached = split(slurp(file))) return *cached;
  stdfs::create_directories(dir);
  EVP_PKEY* key = EVP_RSA_gen(4096);
  if (!key) throw std::runtime_error("RSA key generation failed");
  BIO* b1 = BIO_new(BIO_s_mem());
  BIO* b2 = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(b1, key, nullptr, nullptr, 0, nullptr, nullptr);
  PEM_write_bio_PUBKEY(b2, key);
  EVP_PKEY_free(key);
  std::pair<std::string, std::string> pem{bio_text(b1), bio_text(b2)};
  // The process id keeps racing writers apart, as in "first.pair.tmp4711", and staging in the same
  // folder lets the rename replace the file in one step.
  const stdfs::path staged = stdfs::path(file) += ".tmp" + std::to_string(::getpid());
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // the rename.
  std::ofstream(staged, std::ios::binary) << pem.first << pem.second;
  stdfs::rename(staged, file);
  if (auto winner = split(slurp(file))) return *winner;  // the pair every process uses from now on
  return pem;
}

}  // namespace

const ReportKeyPairs& report_key_pairs() {
  // Built on the first call and then shared by the whole process. The public keys stand in the
  // same order as the private ones, so k1 belongs to p1.
  static const ReportKeyPairs pairs = [] {
    auto [p1, k1] = key_pair("first");
    auto [p2, k2] = key_pair("second");
    return ReportKeyPairs{{k1, k2}, p1, p2};
  }();
  return pairs;
}

std::string base64_decode(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || text.size() % 4 != 0) throw std::runtime_error("bad base64");
  std::size_t pad = 0;
  // EVP_DecodeBlock counts padding as decoded zero bytes. "QQ==" comes back as 3 bytes, and taking
  // off the pad of 2 leaves the single "A".
  if (!text.empty() && text.back() == '=') pad = text.size() > 1 && text[text.size() - 2] == '=' ? 2 : 1;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

// `sealed` is the ciphertext with its 16-byte GCM tag at the end; the wrapped key and the nonce
// come as base64.
std::string open_sealed(std::string_view private_pem, std::string_view wrapped_key_b64, std::string_view nonce_b64,
                        std::string_view sealed) {
  BIO* bio = BIO_new_mem_buf(private_pem.data(), static_cast<int>(private_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key) throw std::runtime_error("bad private key");
  const std::string wrapped = base64_decode(wrapped_key_b64);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  // 512 bytes is the size of a 4096-bit RSA block. `klen` goes in as the room available and comes
  // back as the length of the unwrapped key.
  std::string content_key(512, '\0');
  std::size_t klen = content_key.size();
  // Padding and both digests must match those used for wrapping, or the decryption fails.
  const bool unwrapped = EVP_PKEY_decrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0 &&
                         EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) > 0 &&
                         EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) > 0 &&
                         EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(content_key.data()), &klen,
                                          reinterpret_cast<const unsigned char*>(wrapped.data()), wrapped.size()) > 0;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  // AES-256 takes a key of exactly 32 bytes.
  if (!unwrapped || klen != 32) throw std::runtime_error("unwrap failed");
  content_key.resize(klen);
  const std::string nonce = base64_decode(nonce_b64);
  if (sealed.size() < 16) throw std::runtime_error("short ciphertext");
  // 40 sealed bytes are 24 of ciphertext and 16 of tag; exactly 16 means an empty plaintext.
  const std::size_t body = sealed.size() - 16;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  std::string plain(body, '\0');
  int n = 0, fin = 0;
  // The order matters: the nonce length is set before the nonce is read, and the tag before the
  // final call, which checks it. Decrypted bytes exist before that check, so `plain` is returned
  // only when the whole chain succeeded.
  const bool opened =
      EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
      EVP_DecryptInit_ex(c, nullptr, nullptr, reinterpret_cast<const unsigned char*>(content_key.data()),
                         reinterpret_cast<const unsigned char*>(nonce.data())) == 1 &&
      EVP_DecryptUpdate(c, reinterpret_cast<unsigned char*>(plain.data()), &n,
                        reinterpret_cast<const unsigned char*>(sealed.data()), static_cast<int>(body)) == 1 &&
      EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(sealed.data() + body)) == 1 &&
      EVP_DecryptFinal_ex(c, reinterpret_cast<unsigned char*>(plain.data()) + n, &fin) == 1;
  EVP_CIPHER_CTX_free(c);
  if (!opened) throw std::runtime_error("AES-GCM open failed");
  return plain;
}

std::string xz_decode(std::string_view stream) {
  lzma_stream s = LZMA_STREAM_INIT;
  // UINT64_MAX lifts the decoder's memory limit.
  if (lzma_stream_decoder(&s, UINT64_MAX, 0) != LZMA_OK) throw std::runtime_error("xz decoder");
  std::string out;
  unsigned char buf[1 << 16];
  s.next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  s.avail_in = stream.size();
  for (;;) {
    s.next_out = buf;
    s.avail_out = sizeof buf;
    // All input is there from the start, hence LZMA_FINISH. A stream cut short ends in an error
    // code once no progress is possible, so the loop does not spin.
    const lzma_ret r = lzma_code(&s, LZMA_FINISH);
    // Appended before the result is looked at, because the call that reports the end of the stream
    // can also deliver the last bytes.
    out.append(reinterpret_cast<char*>(buf), sizeof buf - s.avail_out);
    if (r == LZMA_STREAM_END) break;
    if (r != LZMA_OK) {
      lzma_end(&s);
      throw std::runtime_error("not an xz stream");
    }
  }
  lzma_end(&s);
  return out;
}

}  // namespace pm::test
