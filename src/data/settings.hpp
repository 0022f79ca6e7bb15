#pragma once
// The settings store (managed state `SettingsManager`): one user_settings.json per account in
// the settings folder, a machine-wide one for when nobody (or an id that cannot name a folder)
// is signed in, and the pending deletions beside each document.
//
// Every rewrite of a document or of a deletion list goes through a temporary file and a rename.
// Every read-modify-write of one document runs under that document's lock, and a document
// that cannot be read is set aside (".corrupt", with a warning) before anything replaces it.
// Lock order: a document lock may be held while the deletion-list lock is taken, never the
// other way round.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "data/user_settings.hpp"

namespace pm::data {

// The signed-in account id, none when nobody is signed in.
using AccountId = std::optional<std::string>;

inline constexpr std::string_view kSettingsLog = "app_lib::data::settings";

// Whose settings a prune removes.
enum class PrunedKind { Circuits, Sequences };

// "<type>:<id>" for the six entity types and a non-empty id; none otherwise ("global" included).
std::optional<std::string> settings_entry_key(std::string_view resource_type, std::string_view resource_id);

// Removes in place the members of a "circuit_sequences" object that name a deleted circuit
// (key = id + "_" + ...) or sequence (key = ... + "_" + id), keeping the others in order, and
// appends "circuit_sequence:<key>" for each one removed.
void remove_circuit_sequence_entries(json::Value& circuit_sequences, const std::vector<std::string>& ids,
                                     PrunedKind kind, std::vector<std::string>& removed);

// How the store reads a whole file: nullopt when it does not exist; throws std::system_error for
// any other failure. The default is fs::read_file; tests inject read errors through it.
using SettingsFileReader = std::function<std::optional<std::string>(const std::filesystem::path&)>;

class SettingsManager {
 public:
  explicit SettingsManager(std::filesystem::path folder, SettingsFileReader reader = {});

  const std::filesystem::path& folder() const { return folder_; }
  // A file of the store through its reader; a path through something that is not a folder
  // names no file and reads as absent. Throws std::system_error for any other failure.
  std::optional<std::string> read(const std::filesystem::path& path) const;
  std::filesystem::path user_settings_path(const AccountId& account) const;
  std::filesystem::path deletions_path(const AccountId& account) const;

  // --- the typed document ---

  // The account's document; the default one when it is missing or damaged. A document that
  // exists but cannot be read answers "❌ Réglages illisibles : <reason>": the screens must not
  // take the defaults for the user's values.
  Result<UserSettings> read_user_settings(const AccountId& account) const;
  // As read_user_settings, with the default document for an unreadable one. Never fails.
  UserSettings load_user_settings(const AccountId& account) const;

  // Held from the read of a document to its rewrite.
  class DocumentLock {
   public:
    const AccountId& account() const { return account_; }
    const std::filesystem::path& path() const { return path_; }

   private:
    friend class SettingsManager;
    DocumentLock(std::unique_lock<std::mutex> lock, AccountId account, std::filesystem::path path)
        : lock_(std::move(lock)), account_(std::move(account)), path_(std::move(path)) {}
    std::unique_lock<std::mutex> lock_;
    AccountId account_;
    std::filesystem::path path_;
  };
  DocumentLock lock_document(const AccountId& account);

  // The document for a change: a file that exists but cannot be read as a document is set
  // aside first (answered as an error when that fails), then the default document is answered.
  Result<UserSettings> load_for_update(const DocumentLock& lock);
  // Creates the folder and replaces the file atomically; the error is the system's message.
  Result<void> store(const DocumentLock& lock, const UserSettings& settings);

  // One whole cycle: lock, load for update, write.
  Result<void> save_user_settings(const AccountId& account, const UserSettings& settings);

  // --- the raw document (cloud copies) ---

  // The file as any JSON value; {} when it does not exist.
  Result<json::Value> load_user_settings_blob(const AccountId& account) const;
  // Replaces the document with `blob` (indented). Only a document that is not JSON at all is
  // set aside first: any JSON value may have been written by this path, and is replaced as it is.
  Result<void> write_user_settings_blob(const AccountId& account, const json::Value& blob);
  // Last modification in milliseconds since 1970; none when the file does not exist.
  Result<std::optional<std::uint64_t>> user_settings_mtime(const AccountId& account) const;

  // Hands the machine-wide document to the first account with a folder-safe id that signs in,
  // once per settings folder (marker ".cloisonne-par-compte"). Problems are logged only.
  void attach_machine_settings_to_account(const std::string& account);

  // --- pending deletions ---

  // The keys beside the account's document; empty (with a warning) when the list is damaged.
  std::vector<std::string> load_pending_settings_deletions(const AccountId& account) const;
  // Writes the list (deletes the file when empty); failures are logged.
  void save_pending_deletions(const AccountId& account, const std::vector<std::string>& keys);
  // Appends the keys not yet listed / drops the given keys; the file is rewritten only on a
  // change. A damaged list is set aside before it is replaced.
  void add_pending_deletions(const AccountId& account, const std::vector<std::string>& keys);
  void remove_pending_deletions(const AccountId& account, const std::vector<std::string>& keys);

  // After circuits or sequences were deleted: drops their entries (and the circuit-sequence
  // entries naming them) from the document, then notes the deletions. Failures are logged.
  void prune_deleted_entity_settings(const AccountId& account, PrunedKind kind, const std::vector<std::string>& ids);

 private:
  std::mutex& document_mutex(const std::filesystem::path& path);
  // What a file must read as to be kept: a typed settings document, or any JSON value.
  enum class Expected { Document, AnyJson };
  // Sets the file at `path` aside when its content does not read as expected. A missing file is
  // left alone; a file that cannot be read answers "❌ Réglages illisibles non mis de côté : "
  // + the reason and nothing is touched.
  Result<void> set_aside_if_damaged(const std::filesystem::path& path, Expected expected = Expected::Document);
  Result<void> write_blob(const std::filesystem::path& path, const json::Value& blob);

  std::filesystem::path folder_;
  SettingsFileReader read_;
  std::mutex deletions_mutex_;  // every read-change-write of a deletion list
  std::mutex locks_mutex_;
  std::map<std::filesystem::path, std::unique_ptr<std::mutex>> document_locks_;
};

}  // namespace pm::data
