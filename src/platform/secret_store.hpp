#pragma once
// Small secrets (one text per account name) kept in the desktop keyring under one service name:
// the Secret Service through libsecret, or an in-memory store whose reads, writes and deletions
// can be made to fail. Nothing here ever falls back to a file.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace pm::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret of `account`; none when no item exists. Any other trouble is a failure.
  virtual Result<std::optional<std::string>> read(const std::string& account) = 0;
  // Creates or replaces the item of `account`.
  virtual Result<void> write(const std::string& account, const std::string& secret) = 0;
  // Deletes the item of `account`; false when there was none.
  virtual Result<bool> remove(const std::string& account) = 0;
};

// The default collection of the session's Secret Service, items carrying the attributes
// "service" = `service` and "account" = the account name.
std::shared_ptr<SecretStore> make_libsecret_store(std::string service);

// Items in memory. Failures are injected per operation; `writes` counts successful writes.
class MemorySecretStore : public SecretStore {
 public:
  Result<std::optional<std::string>> read(const std::string& account) override;
  Result<void> write(const std::string& account, const std::string& secret) override;
  Result<bool> remove(const std::string& account) override;

  void put(const std::string& account, std::string secret);
  std::optional<std::string> peek(const std::string& account) const;
  void fail_reads(bool on);
  void fail_writes(bool on);
  void fail_removes(bool on);
  int writes() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> items_;
  bool fail_reads_ = false, fail_writes_ = false, fail_removes_ = false;
  int writes_ = 0;
};

}  // namespace pm::platform
