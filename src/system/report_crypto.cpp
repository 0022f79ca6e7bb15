/*
 * Compresses, encrypts and wraps report contents for two recipients, using liblzma and OpenSSL.
 * encrypt_report_payload pulls a ByteSource through the xz encoder, seals the stream with
 * AES-256-GCM, then wraps the content key for each recipient with RSA-OAEP;
 * encrypt_bug_report_blob does the same without compression and encodes the ciphertext as Base64.
 * Each call draws its own key and nonce, so nothing is shared between calls. The first step that
 * fails ends the call with a French message.
 */
#include "system/report_crypto.hpp"

#include <errno.h>
#include <lzma.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include <fmt/format.h>

namespace pm::system {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kReadBuffer = 8 * 1024;

// Takes the oldest error of this thread's OpenSSL queue and empties the rest, so a later failure
// does not quote a stale one. It must be called right after the failing call.
std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "erreur inconnue";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Result<Pkey> read_public_key(std::string_view pem) {
  // The BIO reads the caller's text in place without copying it, so `pem` has to live only until
  // the parse is done; the key that comes out does not depend on it.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return fail("clé publique invalide : " + openssl_error());
  Pkey key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  // A PEM that parses but holds another kind of key leaves no OpenSSL error to quote, hence the
  // separate text for that case.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
    return fail("clé publique invalide : " + (key ? std::string("pas une clé RSA") : openssl_error()));
  return key;
}

// The content key must fit in one OAEP block: with SHA-256 the padding takes 2 * 32 + 2 = 66
// bytes, so a 4096-bit key (512 bytes) takes up to 446 bytes, well over the 32 used here.
Result<std::string> wrap_with(EVP_PKEY* key, std::string_view content_key) {
  auto fail_oaep = [] { return fail("échec RSA-OAEP : " + openssl_error()); };
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr),
                                                                  EVP_PKEY_CTX_free);
  // Both the OAEP digest and the MGF1 digest are set explicitly because OpenSSL defaults to SHA-1;
  // the recipient must decrypt with the same pair.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) <= 0)
    return fail_oaep();
  const auto* in = reinterpret_cast<const unsigned char*>(content_key.data());
  std::size_t out_len = 0;
  // With a null output this only answers the largest size the result can have; the second call
  // encrypts and sets the true length.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &out_len, in, content_key.size()) <= 0) return fail_oaep();
  std::string out(out_len, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &out_len, in,
                       content_key.size()) <= 0)
    return fail_oaep();
  out.resize(out_len);
  return out;
}

// Returns the ciphertext followed by the 16-byte tag. `key` must hold 32 bytes: OpenSSL reads that
// many from the pointer whatever the view's length, while the nonce's length is passed on.
Result<std::string> aes_gcm(std::string_view key, std::string_view nonce, std::string_view plain) {
  auto fail_gcm = [] { return fail("échec AES-GCM : " + openssl_error()); };
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      EVP_CIPHER_CTX_free);
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* iv = reinterpret_cast<const unsigned char*>(nonce.data());
  // The cipher is chosen first without key or nonce, because the nonce length has to be set before
  // the nonce itself is loaded.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, k, iv) != 1)
    return fail_gcm();
  // GCM output is as long as its input, so one allocation holds it and the tag. An empty input
  // gives the tag alone.
  std::string out(plain.size() + kGcmTagSize, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  std::size_t done = 0;
  // EVP takes int lengths: feed the input in chunks.
  constexpr std::size_t kChunk = 1 << 30;
  // Each chunk is at most 2^30 bytes, which fits an int: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
  for (std::size_t at = 0; at < plain.size(); at += kChunk) {
    const int n = static_cast<int>(std::min(kChunk, plain.size() - at));
    int written = 0;
    if (EVP_EncryptUpdate(ctx.get(), o + done, &written,
                          reinterpret_cast<const unsigned char*>(plain.data() + at), n) != 1)
      return fail_gcm();
    done += static_cast<std::size_t>(written);
  }
  int written = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), o + done, &written) != 1) return fail_gcm();
  done += static_cast<std::size_t>(written);
  // The tag exists only once EVP_EncryptFinal_ex has run, so this order matters.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, o + done) != 1) return fail_gcm();
  out.resize(done + kGcmTagSize);
  return out;
}

const char* lzma_text(lzma_ret r) {
  switch (r) {
    case LZMA_MEM_ERROR: return "mémoire insuffisante";
    case LZMA_OPTIONS_ERROR: return "options non prises en charge";
    case LZMA_UNSUPPORTED_CHECK: return "contrôle d'intégrité non pris en charge";
    case LZMA_DATA_ERROR: return "données invalides";
    case LZMA_BUF_ERROR: return "tampon insuffisant";
    case LZMA_PROG_ERROR: return "erreur interne";
    default: return "erreur du codeur";
  }
}

// The whole source as one xz stream, or the too-large text once it grows past `max_stream`.
Result<std::string> compress_xz(ByteSource& source, std::uint64_t max_stream, std::uint64_t limit) {
  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_ret r = lzma_easy_encoder(&strm, 6, LZMA_CHECK_CRC64);
  if (r != LZMA_OK) return fail(std::string("échec compression xz : ") + lzma_text(r));
  // From here on every return frees the encoder's memory.
  std::unique_ptr<lzma_stream, decltype(&lzma_end)> guard(&strm, lzma_end);
  std::string out;
  char in[kReadBuffer];
  unsigned char chunk[64 * 1024];
  bool at_end = false;
  for (;;) {
    // Reads again only once the encoder has used up the previous input. A read of 0 sets at_end
    // for good: the source is not touched again and LZMA_FINISH is passed until the encoder
    // reports the end of the stream.
    if (strm.avail_in == 0 && !at_end) {
      auto n = source.read(in, sizeof in);
      if (!n.ok()) return fail("échec compression xz : " + n.error());
      strm.next_in = reinterpret_cast<const std::uint8_t*>(in);
      strm.avail_in = *n;
      at_end = *n == 0;
    }
    strm.next_out = chunk;
    strm.avail_out = sizeof chunk;
    r = lzma_code(&strm, at_end ? LZMA_FINISH : LZMA_RUN);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - strm.avail_out);
    // Tested after each output chunk, so `out` overshoots by 64 KiB at most, and before the
    // end-of-stream test, so a stream whose last chunk crosses the limit is refused too.
    if (out.size() > max_stream) return fail(too_large_text(limit));
    if (r == LZMA_STREAM_END) return out;
    if (r != LZMA_OK) return fail(std::string("échec compression xz : ") + lzma_text(r));
  }
}

}  // namespace

// at_ never passes the size, so the subtraction cannot wrap; at the end it gives 0, the end
// signal. The bytes are not owned and must outlive the source.
Result<std::size_t> MemorySource::read(char* buffer, std::size_t capacity) {
  const std::size_t n = std::min(capacity, bytes_.size() - at_);
  std::memcpy(buffer, bytes_.data() + at_, n);
  at_ += n;
  return n;
}

// May return fewer bytes than asked, which is not the end: only 0 is. A read interrupted by a
// signal is started again.
Result<std::size_t> FdSource::read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, capacity);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(std::strerror(errno));
  }
}

json::Value to_json(const EncryptedBugReport& report) {
  json::Value v = json::Value::object();
  v["ciphertextB64"] = report.ciphertextB64;
  v["nonceB64"] = report.nonceB64;
  v["encryptedKeyB64"] = report.encryptedKeyB64;
  v["encryptedKeyAiopsB64"] = report.encryptedKeyAiopsB64;
  v["scheme"] = report.scheme;
  return v;
}

// `size` must fit an int. A failed draw gives an error, never partly filled bytes.
Result<std::string> random_bytes(std::size_t size) {
  std::string out(size, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(size)) != 1)
    return fail("échec du tirage aléatoire : " + openssl_error());
  return out;
}

std::string base64_encode(std::string_view bytes) {
  // Exact padded length: a 32-byte input gives 4 * (34 / 3) = 44 characters. EVP_EncodeBlock also
  // writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string too_large_text(std::uint64_t limit) {
  return fmt::format("❌ Rapport trop volumineux (plus de {0} octets chiffrés, maximum {0})", limit);
}

Result<std::string> wrap_key_rsa_oaep(std::string_view pem, std::string_view content_key) {
  auto key = read_public_key(pem);
  if (!key.ok()) return fail(key.error());
  return wrap_with(key->get(), content_key);
}

Result<EncryptedPayload> encrypt_report_payload(const ReportKeys& keys, ByteSource& source,
                                                std::uint64_t max_encrypted) {
  // Both keys are parsed before the source is touched, so a bad key fails before any compression
  // work.
  auto first = read_public_key(keys.first_pem);
  if (!first.ok()) return fail(first.error());
  auto second = read_public_key(keys.second_pem);
  if (!second.ok()) return fail(second.error());
  // Leaves room for the tag: 99,614,720 - 16 = 99,614,704 bytes of xz by default. A limit no
  // larger than the tag gives 0 instead of wrapping round.
  const std::uint64_t max_stream = max_encrypted > kGcmTagSize ? max_encrypted - kGcmTagSize : 0;
  auto xz = compress_xz(source, max_stream, max_encrypted);
  if (!xz.ok()) return fail(xz.error());
  // Key and nonce must be new for each payload: GCM loses its protection when one pair seals two
  // different messages.
  auto key = random_bytes(kKeySize);
  if (!key.ok()) return fail(key.error());
  auto nonce = random_bytes(kNonceSize);
  if (!nonce.ok()) return fail(nonce.error());
  auto sealed = aes_gcm(*key, *nonce, *xz);
  if (!sealed.ok()) return fail(sealed.error());
  // Frees the compressed copy, which can be tens of megabytes, as only the sealed one is needed
  // now; clear() would keep the memory.
  std::string().swap(*xz);
  auto w1 = wrap_with(first->get(), *key);
  if (!w1.ok()) return fail(w1.error());
  auto w2 = wrap_with(second->get(), *key);
  if (!w2.ok()) return fail(w2.error());
  // The plain key has no use once both wrapped copies exist. OPENSSL_cleanse is not optimized away
  // as a memset on a dying buffer may be.
  OPENSSL_cleanse(key->data(), key->size());
  return EncryptedPayload{std::move(*sealed), base64_encode(*nonce), base64_encode(*w1), base64_encode(*w2),
                          std::string(kReportPayloadScheme)};
}

// Takes the bytes as they are, in memory. The PEM texts are parsed only while wrapping, so a bad
// key shows up after the sealing.
Result<EncryptedBugReport> encrypt_bug_report_blob(const ReportKeys& keys, std::string_view bytes) {
  auto key = random_bytes(kKeySize);
  if (!key.ok()) return fail(key.error());
  auto nonce = random_bytes(kNonceSize);
  if (!nonce.ok()) return fail(nonce.error());
  auto sealed = aes_gcm(*key, *nonce, bytes);
  if (!sealed.ok()) return fail(sealed.error());
  auto w1 = wrap_key_rsa_oaep(keys.first_pem, *key);
  if (!w1.ok()) return fail(w1.error());
  auto w2 = wrap_key_rsa_oaep(keys.second_pem, *key);
  if (!w2.ok()) return fail(w2.error());
  OPENSSL_cleanse(key->data(), key->size());
  return EncryptedBugReport{base64_encode(*sealed), base64_encode(*nonce), base64_encode(*w1), base64_encode(*w2),
                            std::string(kBugReportScheme)};
}

}  // namespace pm::system
