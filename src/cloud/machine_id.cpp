/*
 * Turns the system's machine id text into a prefixed SHA-256 hex string, taking the first listed
 * file that gives a non-empty text. A file that cannot be opened or read, or is empty, only moves
 * the search on to the next.
 */
#include "cloud/machine_id.hpp"

#include <openssl/sha.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/log/log.hpp"

namespace pm::cloud {

std::vector<std::filesystem::path> default_machine_id_sources() {
  return {"/etc/machine-id", "/var/lib/dbus/machine-id"};
}

std::string machine_id_of(std::string_view id_text) {
  std::string input(kMachineIdPrefix);
  input.append(id_text);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * SHA256_DIGEST_LENGTH);
  // The bytes are unsigned, so both nibbles index kHex within 0 to 15: 0xA7 becomes "a7".
  for (unsigned char b : digest) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::optional<std::string> get_machine_id(const std::vector<std::filesystem::path>& sources) {
  // Each failure overwrites the reason, so the warning names the last source tried; an empty list
  // leaves "no source".
  std::string reason = "no source";
  for (const auto& path : sources) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      // A failed stream open need not set errno, hence the fallback to ENOENT.
      reason = path.string() + ": " + std::strerror(errno ? errno : ENOENT);
      continue;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
      reason = path.string() + ": " + std::strerror(EIO);
      continue;
    }
    // Drops one newline at most, as any other change to the text would change the hash. A file
    // holding just a newline counts as empty.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty()) {
      reason = path.string() + ": empty";
      continue;
    }
    return machine_id_of(text);
  }
  log::warn(kDeviceLogTarget, "Hardware ID unavailable: machine-id not found: {}", reason);
  return std::nullopt;
}

}  // namespace pm::cloud
