#pragma once
// The account's credentials: one JSON record in one keyring item ("pell-mora" / "credentials"),
// read afresh and written back at once, every load and save under one process-wide lock.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/secret_store.hpp"
#include "records/table.hpp"

namespace pm::cloud {

inline constexpr std::string_view kAuthLogTarget = "app_lib::commands::auth";
inline constexpr const char* kCredentialsService = "pell-mora";
inline constexpr const char* kCredentialsAccount = "credentials";
// Items of the older one-item-per-fact layout, read once and folded into the record.
inline constexpr const char* kLegacyTokenAccount = "session-token";
inline constexpr const char* kLegacyDeviceAccount = "device-id";
// The largest record text, in UTF-16 code units (the Windows credential limit, kept everywhere).
inline constexpr std::size_t kMaxCredentialUnits = 1280;

struct Credentials {
  std::optional<std::string> auth_token;
  std::optional<std::string> device_id;
  std::optional<bool> remote_enabled;
  std::optional<std::string> remote_owner_user_id;
  bool operator==(const Credentials&) const = default;
};

// The process-wide lock around every load and save.
std::mutex& credentials_lock();

// The keyring every load and save uses: the session's Secret Service unless replaced (tests
// put a MemorySecretStore here). Replacing it is not meant to race with users.
std::shared_ptr<platform::SecretStore> credentials_store();
void use_credentials_store(std::shared_ptr<platform::SecretStore> store);

// The compact record text (keys in field order, absent fields left out).
std::string credentials_text(const Credentials& record);
// The record of a stored text; none when the text is unreadable.
std::optional<Credentials> parse_credentials(std::string_view text);

// Caller holds credentials_lock(). Never fails: nothing usable gives the empty record. Folds
// the legacy items into the record when the item is unusable.
Credentials load_credentials();
// Caller holds credentials_lock(). A failure (too long, keyring error) keeps the old item.
Result<void> save_credentials(const Credentials& record);

// The stored device id, under the lock; none when absent.
std::optional<std::string> load_device_id();

// "❌ Identifiants non enregistrés : " + reason.
std::string not_saved_text(const std::string& reason);

}  // namespace pm::cloud

PM_RECORDS_DECLARE_TABLE(pm::cloud::Credentials);
