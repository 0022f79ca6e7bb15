// The files read at start-up and by the settings commands, damaged in every way: the settings
// document (read typed, raw, and by the option profiles), its pending-deletion list, the
// characters store and bot-process.json.
//
// Input: one byte choosing the file, then its bytes. Beyond not crashing: a failure is a text;
// a reader leaves the file as it was; a change made over a damaged file keeps the damaged
// bytes in a copy set aside beside it; a record read back writes the same text again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bot/bot_process_file.hpp"
#include "core/json/parse.hpp"
#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "core/json/write.hpp"
#include "data/characters.hpp"
#include "data/option_profiles.hpp"
#include "data/settings.hpp"
#include "data/user_settings.hpp"
#include "fuzz_support.hpp"

namespace {

namespace stdfs = std::filesystem;
using pm::json::Value;
const pm::data::AccountId kAccount = std::string("user-1");

// The damaged bytes are still somewhere in the folder: in place, or in a copy set aside.
bool kept(const stdfs::path& folder, const std::string& bytes) {
  for (const auto& e : stdfs::directory_iterator(folder))
    if (e.is_regular_file() && pm::fuzz::file_bytes(e.path()) == bytes) return true;
  return false;
}

// Whether `read` refuses the bytes (the file is damaged for its store).
template <class F>
bool refused(F read) {
  try {
    read();
    return false;
  } catch (const std::exception&) {
    return true;
  }
}

template <class T>
void answered(const pm::Result<T>& r) {
  if (!r) pm::fuzz::require(!r.error().empty(), "a failure has a text");
}

void settings_document(const stdfs::path& root, const std::string& bytes) {
  pm::data::SettingsManager store(root / "settings");
  const auto file = store.user_settings_path(kAccount);
  (void)store.load_user_settings(kAccount);
  answered(store.load_user_settings_blob(kAccount));
  answered(store.user_settings_mtime(kAccount));
  answered(pm::data::load_settings(store, kAccount, "sequence", "s1"));
  answered(pm::data::load_scope_settings(store, kAccount, "circuit"));
  pm::fuzz::require(pm::fuzz::file_bytes(file) == bytes, "reading the settings leaves the document as it was");
  pm::data::BotOptionsData change;
  change.loopMode = true;
  answered(pm::data::save_settings(store, kAccount, "sequence", "s1", change));
  if (refused([&] { (void)pm::data::parse_user_settings(bytes); }))
    pm::fuzz::require(kept(file.parent_path(), bytes), "a change over a damaged document keeps its bytes");
  const auto after = pm::data::load_settings(store, kAccount, "sequence", "s1");
  pm::fuzz::require(after.ok() && after->loopMode == true, "the change is read back");
}

void deletions(const stdfs::path& root, const std::string& bytes) {
  pm::data::SettingsManager store(root / "settings");
  const auto file = store.deletions_path(kAccount);
  (void)store.load_pending_settings_deletions(kAccount);
  pm::fuzz::require(pm::fuzz::file_bytes(file) == bytes, "reading the list leaves it as it was");
  store.add_pending_deletions(kAccount, {"sequence:added"});
  if (refused([&] { (void)pm::json::read<std::vector<std::string>>(pm::json::parse(bytes)); }))
    pm::fuzz::require(kept(file.parent_path(), bytes), "a change over a damaged list keeps its bytes");
  const auto keys = store.load_pending_settings_deletions(kAccount);
  pm::fuzz::require(std::find(keys.begin(), keys.end(), "sequence:added") != keys.end(), "the key is listed");
}

void characters(const stdfs::path& root, const std::string& bytes) {
  (void)pm::data::list_account_rosters(root, kAccount);
  (void)pm::data::list_synced_characters(root, kAccount);
  pm::fuzz::require(pm::fuzz::file_bytes(root / "characters.json") == bytes, "reading the store leaves it as it was");
  const Value line{{"type", "account_roster"},
                   {"account", "acc"},
                   {"readAt", 9007199254740991},
                   {"servers", Value::array({Value{{"id", 3}, {"characters", Value::array({Value{{"name", "Eni"}}})}}})}};
  const auto outcome = pm::data::store_account_roster(root, kAccount, line);
  // Read as the store reads it: a byte-order mark before the object is allowed.
  const std::string_view text = bytes.size() > 2 && bytes.starts_with("\xEF\xBB\xBF") ? std::string_view(bytes).substr(3) : bytes;
  if (refused([&] {
        if (!pm::json::parse(text).is_object()) throw std::runtime_error("not an object");
      }))
    pm::fuzz::require(kept(root, bytes), "a change over a damaged store keeps its bytes");
  pm::fuzz::require(outcome.stored || outcome.refusal, "a store is stored or refused");
}

void bot_process(const stdfs::path& root, const std::string& bytes) {
  const auto file = root / "bot-process.json";
  const auto record = pm::bot::read_bot_process_file(file);
  pm::fuzz::require(pm::fuzz::file_bytes(file) == bytes, "reading the record leaves it as it was");
  if (!record) return;
  const std::string text = pm::bot::serialize_bot_process_file(*record);
  pm::fuzz::require(pm::bot::serialize_bot_process_file(pm::bot::parse_bot_process_file(text)) == text,
                    "a record written back reads as the same record");
  pm::bot::update_bot_process_session(file, "s-fuzz");
  const auto updated = pm::bot::read_bot_process_file(file);
  pm::fuzz::require(updated && updated->sessionId == "s-fuzz" && updated->pid == record->pid,
                    "an update keeps the record and changes its session");
}

struct Target {
  const char* file;  // under the data root
  void (*run)(const stdfs::path&, const std::string&);
};
const Target kTargets[] = {
    {"settings/user-1/user_settings.json", settings_document},
    {"settings/user-1/user_settings.deletions.json", deletions},
    {"characters.json", characters},
    {"bot-process.json", bot_process},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked([](const pm::fuzz::SeedSink& put) {
    pm::data::UserSettings settings;
    settings.sequences["s1"].loopMode = true;
    settings.circuits["c1"].pauseInterval = 30;
    settings.app.emplace();
    put("settings-0", std::string(1, '\0') + pm::data::user_settings_text(settings));
    put("settings-1", std::string(1, '\0') + pm::data::user_settings_text({}));
    put("settings-2", std::string(1, '\0') + "\xEF\xBB\xBF{\"global\":{}}");
    put("deletions-0", std::string(1, '\1') + R"(["sequence:a","circuit:b"])");
    put("deletions-1", std::string(1, '\1') + "[]");
    put("characters-0", std::string(1, '\2') +
                            R"({"version":1,"rosters":{"user-1":{"acc":{"readAt":5,"servers":[{"id":3,"characters":[{"name":"Eni"}]}],"wanted":{"serverId":3,"name":"Eni"}}}},"characters":{"user-1":{"7":{"characterId":7,"name":"a","syncedAt":10}}}})");
    pm::bot::BotProcessFile record;
    record.pid = 42;
    record.startTime = 123456;
    record.sessionId = "s1";
    record.gameTopmostHwnd = 77;
    record.gameClientPid = 88;
    record.userId = "user-1";
    record.spawnedAtIso = "2026-01-01T00:00:00.000000";
    put("bot-process-0", std::string(1, '\3') + pm::bot::serialize_bot_process_file(record));
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Target& target = kTargets[data[0] % std::size(kTargets)];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto root = pm::fuzz::scratch() / "root";
  stdfs::remove_all(root);
  const auto file = root / target.file;
  stdfs::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  target.run(root, bytes);
  return 0;
}
