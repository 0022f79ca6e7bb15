#include "platform/secret_store.hpp"

#include <libsecret/secret.h>

#include <utility>

namespace pm::platform {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {"org.pellmora.Credentials",
                                 SECRET_SCHEMA_DONT_MATCH_NAME,  // items of older versions carry no schema name
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// The GError's message (freed here), or a generic text.
std::string take_message(GError* error, const char* fallback) {
  if (!error) return fallback;
  std::string text = error->message ? error->message : fallback;
  g_error_free(error);
  return text;
}

class LibsecretStore : public SecretStore {
 public:
  explicit LibsecretStore(std::string service) : service_(std::move(service)) {}

  Result<std::optional<std::string>> read(const std::string& account) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_.c_str(), "account",
                                                account.c_str(), nullptr);
    if (error) return fail(take_message(error, "Secret Service read failed"));
    if (!secret) return std::optional<std::string>{};
    std::string text(secret);
    secret_password_free(secret);
    return std::optional<std::string>(std::move(text));
  }

  Result<void> write(const std::string& account, const std::string& secret) override {
    GError* error = nullptr;
    const std::string label = service_ + " (" + account + ")";
    const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                   nullptr, &error, "service", service_.c_str(), "account",
                                                   account.c_str(), nullptr);
    if (!ok || error) return fail(take_message(error, "Secret Service write failed"));
    return {};
  }

  Result<bool> remove(const std::string& account) override {
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(),
                                                        "account", account.c_str(), nullptr);
    if (error) return fail(take_message(error, "Secret Service delete failed"));
    return removed != FALSE;
  }

 private:
  std::string service_;
};

}  // namespace

std::shared_ptr<SecretStore> make_libsecret_store(std::string service) {
  return std::make_shared<LibsecretStore>(std::move(service));
}

Result<std::optional<std::string>> MemorySecretStore::read(const std::string& account) {
  std::lock_guard lock(mutex_);
  if (fail_reads_) return fail("injected read failure");
  auto it = items_.find(account);
  if (it == items_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

Result<void> MemorySecretStore::write(const std::string& account, const std::string& secret) {
  std::lock_guard lock(mutex_);
  if (fail_writes_) return fail("injected write failure");
  items_[account] = secret;
  ++writes_;
  return {};
}

Result<bool> MemorySecretStore::remove(const std::string& account) {
  std::lock_guard lock(mutex_);
  if (fail_removes_) return fail("injected delete failure");
  return items_.erase(account) > 0;
}

void MemorySecretStore::put(const std::string& account, std::string secret) {
  std::lock_guard lock(mutex_);
  items_[account] = std::move(secret);
}

std::optional<std::string> MemorySecretStore::peek(const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(account);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void MemorySecretStore::fail_reads(bool on) {
  std::lock_guard lock(mutex_);
  fail_reads_ = on;
}
void MemorySecretStore::fail_writes(bool on) {
  std::lock_guard lock(mutex_);
  fail_writes_ = on;
}
void MemorySecretStore::fail_removes(bool on) {
  std::lock_guard lock(mutex_);
  fail_removes_ = on;
}
int MemorySecretStore::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

}  // namespace pm::platform
