#pragma once
// The per-user registry stand-in: a JSON key store (key → value name → {"type", "data" in hex})
// in one file, rewritten atomically. Types and sizes are stored as given, so readers check them
// as they would on the real registry.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace pm::platform {

inline constexpr std::string_view kRegDword = "REG_DWORD";
inline constexpr std::string_view kRegDwordBigEndian = "REG_DWORD_BIG_ENDIAN";
inline constexpr std::string_view kRegSz = "REG_SZ";

struct RegistryValue {
  std::string type;
  std::string bytes;  // raw data
  bool operator==(const RegistryValue&) const = default;
};

class RegistryStore {
 public:
  explicit RegistryStore(std::filesystem::path file) : file_(std::move(file)) {}
  // <data root>/platform/registry.json
  static RegistryStore under(const std::filesystem::path& data_root);

  bool key_exists(std::string_view key) const;
  // None when the key or the value does not exist; fails when the store cannot be read.
  Result<std::optional<RegistryValue>> query(std::string_view key, std::string_view name) const;
  Result<void> create_key(std::string_view key);
  Result<void> set(std::string_view key, std::string_view name, const RegistryValue& value);
  // A value that does not exist is no error.
  Result<void> remove(std::string_view key, std::string_view name);

 private:
  std::filesystem::path file_;
};

}  // namespace pm::platform
