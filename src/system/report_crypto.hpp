#pragma once
// Hybrid encryption of crash reports and bug reports for the maker's service: AES-256-GCM under
// a fresh key, the key wrapped with RSA-OAEP (SHA-256, MGF1-SHA-256) under two public keys.
// Crash-report texts are xz-compressed first and come back raw (they are sliced into parts);
// bug reports come back as Base64 texts. The application holds no private key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/result.hpp"

namespace pm::system {

inline constexpr std::string_view kReportPayloadScheme = "xz+rsa-oaep-sha256+aes-256-gcm-v2";
inline constexpr std::string_view kBugReportScheme = "rsa-oaep-sha256+aes-256-gcm-v1";

// The largest encrypted payload a pending report may hold (95 MiB), tag included.
inline constexpr std::uint64_t kMaxEncryptedPayload = 99'614'720;
inline constexpr std::size_t kGcmTagSize = 16;

// The two recipients' public keys, PEM text of a SubjectPublicKeyInfo each. The application's
// come from the build (built_in_report_keys); tests pass their own.
struct ReportKeys {
  std::string first_pem;   // its wrapped key goes to encryptedKeyB64
  std::string second_pem;  // its wrapped key goes to encryptedKeyAiopsB64
};
const ReportKeys& built_in_report_keys();

// A readable byte stream, consumed to its end: read answers the count read, 0 at the end.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Result<std::size_t> read(char* buffer, std::size_t capacity) = 0;
};

// Bytes held in memory.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  Result<std::size_t> read(char* buffer, std::size_t capacity) override;

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// An open file descriptor (not owned).
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  Result<std::size_t> read(char* buffer, std::size_t capacity) override;

 private:
  int fd_;
};

struct EncryptedPayload {
  std::string ciphertext;  // AES-GCM output over the xz stream, tag appended, not encoded
  std::string nonceB64;
  std::string encryptedKeyB64;
  std::string encryptedKeyAiopsB64;
  std::string scheme;
};

struct EncryptedBugReport {
  std::string ciphertextB64;
  std::string nonceB64;
  std::string encryptedKeyB64;
  std::string encryptedKeyAiopsB64;
  std::string scheme;
};
// The compact record the page receives, keys in field order.
json::Value to_json(const EncryptedBugReport& report);

// Draws `size` bytes from the system's cryptographic random source.
Result<std::string> random_bytes(std::size_t size);

// Compresses the source (xz, preset 6, CRC64) through an 8 KiB buffer, then encrypts. Stops as
// soon as the compressed stream passes `max_encrypted` less the tag, without reading further.
Result<EncryptedPayload> encrypt_report_payload(const ReportKeys& keys, ByteSource& source,
                                                std::uint64_t max_encrypted = kMaxEncryptedPayload);

Result<EncryptedBugReport> encrypt_bug_report_blob(const ReportKeys& keys, std::string_view bytes);

// Reads one PEM public key and wraps the 32-byte content key with it (512 bytes for 4096 bits).
Result<std::string> wrap_key_rsa_oaep(std::string_view pem, std::string_view content_key);

std::string base64_encode(std::string_view bytes);
std::string too_large_text(std::uint64_t limit = kMaxEncryptedPayload);

}  // namespace pm::system
