/*
 * Keeps the account's credentials as one compact JSON text in the keyring and converts between
 * that text and the record. Loading tries the single item first, then falls back to the two legacy
 * items and saves what it found as the new item. Callers hold credentials_lock() across a load and
 * the save that follows, so that two changes cannot overwrite each other; a second, inner mutex
 * guards only the pointer to the store.
 */
#include "cloud/credentials.hpp"

#include <utility>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"

using pm::cloud::Credentials;
using pm::json::Record;
using pm::json::WhenNone;

const Record<Credentials>& pm::json::RecordOf<Credentials>::table() {
  using T = Credentials;
  static const auto t = std::move(Record<T>("Credentials")
                                      .object_only()
                                      .optional("auth_token", &T::auth_token, WhenNone::Omit)
                                      .optional("device_id", &T::device_id, WhenNone::Omit)
                                      .optional("remote_enabled", &T::remote_enabled, WhenNone::Omit)
                                      .optional("remote_owner_user_id", &T::remote_owner_user_id, WhenNone::Omit));
  return t;
}

namespace pm::cloud {

namespace {

// Separate from credentials_lock(): loading and saving call credentials_store() while that lock is
// held, and locking one std::mutex twice on a thread is not allowed.
std::mutex g_store_mutex;
std::shared_ptr<platform::SecretStore> g_store;

// UTF-16 code units of a well-formed UTF-8 text: two for every four-byte sequence.
std::size_t utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  for (unsigned char c : utf8) {
    // Continuation bytes (10xxxxxx) add nothing, so each character is counted at its lead byte. A
    // one-byte, a two-byte and a four-byte character, 7 bytes together, give 1 + 1 + 2 = 4 units.
    if ((c & 0xC0) == 0x80) continue;
    units += (c >= 0xF0) ? 2 : 1;
  }
  return units;
}

}  // namespace

std::mutex& credentials_lock() {
  static std::mutex lock;
  return lock;
}

// The store is created on first use. Callers get their own shared_ptr, so a store replaced
// meanwhile lives until they let go of it.
std::shared_ptr<platform::SecretStore> credentials_store() {
  std::lock_guard lock(g_store_mutex);
  if (!g_store) g_store = platform::make_libsecret_store(kCredentialsService);
  return g_store;
}

// A null store makes the next credentials_store() call create the libsecret one again.
void use_credentials_store(std::shared_ptr<platform::SecretStore> store) {
  std::lock_guard lock(g_store_mutex);
  g_store = std::move(store);
}

std::string credentials_text(const Credentials& record) { return json::to_compact(record); }

std::optional<Credentials> parse_credentials(std::string_view text) {
  auto value = json::try_parse(text, nullptr, json::ParseOptions{json::Duplicates::Keep});
  if (!value) return std::nullopt;
  try {
    return json::read<Credentials>(*value);
  } catch (const json::ReadError&) {
    return std::nullopt;
  }
}

Credentials load_credentials() {
  auto store = credentials_store();
  // Any record that parses ends the search, even one with no fields set; the legacy items are then
  // not looked at.
  if (auto stored = store->read(kCredentialsAccount); stored && *stored) {
    if (auto record = parse_credentials(**stored)) return *record;
  }
  Credentials record;
  // One legacy item is enough to migrate; the other field then stays absent.
  bool found = false;
  if (auto token = store->read(kLegacyTokenAccount); token && *token) {
    record.auth_token = **token;
    found = true;
  }
  if (auto device = store->read(kLegacyDeviceAccount); device && *device) {
    record.device_id = **device;
    found = true;
  }
  if (!found) return record;
  // The legacy items go only once the record holds their values; otherwise the next load
  // tries again.
  if (auto saved = save_credentials(record); !saved) {
    log::warn(kAuthLogTarget, "⚠️ Keychain migration: anciens items conservés, enregistrement impossible : {}",
              saved.error());
    return record;
  }
  (void)store->remove(kLegacyTokenAccount);
  (void)store->remove(kLegacyDeviceAccount);
  log::info(kAuthLogTarget, "Keychain migration: anciens items consolidés en un seul blob JSON");
  return record;
}

Result<void> save_credentials(const Credentials& record) {
  std::string text;
  try {
    text = credentials_text(record);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  const std::size_t units = utf16_units(text);
  // A text of exactly 1280 units passes and 1281 is refused, before the keyring is touched.
  if (units > kMaxCredentialUnits)
    return fail("texte de " + std::to_string(units) + " unités UTF-16, maximum " + std::to_string(kMaxCredentialUnits));
  return credentials_store()->write(kCredentialsAccount, text);
}

// Takes credentials_lock() itself, so a caller already holding it would deadlock. The load may
// also carry out the legacy migration and so write to the keyring.
std::optional<std::string> load_device_id() {
  std::lock_guard lock(credentials_lock());
  return load_credentials().device_id;
}

std::string not_saved_text(const std::string& reason) { return "❌ Identifiants non enregistrés : " + reason; }

}  // namespace pm::cloud
