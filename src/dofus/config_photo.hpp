#pragma once
// A configuration snapshot: how the game's settings files stand, at one moment, against what
// the application expects of them, for the game client the bot attached to. Only reads; takes
// no writer lock (every rewrite replaces a file in one rename). The game account id never
// enters a snapshot: it is replaced by a pseudonym that changes with every run.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record.hpp"
#include "dofus/game_process.hpp"
#include "dofus/paths.hpp"

namespace pm::dofus {

struct PhotoAccount {
  std::optional<std::string> identifiedBy;  // "logfile", "only_account"
  std::optional<std::string> reference;     // the pseudonym, 8 lower-case hex digits
  std::uint64_t accountsOnPc = 0;
};

struct PhotoFile {
  std::string file;   // the label: the account folder is never shown
  std::string state;  // "ok", "absent", "unreadable"
  std::optional<std::uint64_t> modifiedAt;
  std::optional<std::uint64_t> appliedAt;
  bool rewrittenAfterGameStart = false;
};

struct PhotoKey {
  std::string action;
  std::string source;  // "file", "default", "cleared", "unread"
  std::optional<std::string> keys;
};

struct PhotoPreset {
  std::optional<std::string> name;
  std::optional<std::string> fightName;
  std::optional<std::int64_t> fightPresetId;
  std::vector<std::string> fieldsOff;
  std::vector<std::string> layoutOff;
};

struct PhotoFolders {
  std::uint64_t accountDirs = 0;
  std::uint64_t otherSettingsDirs = 0;
  std::optional<std::uint64_t> otherWrittenAt;
};

struct PhotoPlace {
  json::Value x;  // numbers as the file holds them
  json::Value y;
  std::vector<bool> anchors;
};

struct PhotoMenu {
  std::optional<std::int64_t> widgetsSettings;
  std::optional<std::int64_t> bigMenuButton;
  std::optional<std::uint64_t> buttonsPlaced;
  std::optional<PhotoPlace> place;
};

struct PhotoFirstRun {
  std::optional<bool> firstConnection;
  std::optional<std::uint64_t> experienceSteps;
};

struct DofusConfigPhoto {
  std::uint64_t takenAt = 0;  // milliseconds since 1970
  std::uint32_t pid = 0;
  std::optional<std::uint64_t> gameStartedAt;
  PhotoAccount account;
  std::vector<PhotoFile> files;
  std::vector<PhotoKey> keys;
  std::vector<std::string> keysOff;
  std::uint64_t keysAtDefault = 0;
  std::vector<std::string> interfaceOff;
  std::vector<std::string> settingsOff;
  std::uint64_t settingsOffCount = 0;
  PhotoPreset preset;
  std::optional<bool> foldedChat;
  std::optional<std::string> install;
  std::string profileOnDisk;  // "none", "unreadable", "player", "bot"
  std::optional<std::uint64_t> gameSavedAt;
  PhotoFolders folders;
  PhotoMenu menu;
  PhotoFirstRun firstRun;
};

inline constexpr std::array<std::string_view, 9> kNavBindingActions{
    "Option/highlightInteractiveElements", "Menu/openInventory", "Menu/openWorldMap", "Menu/openHavenbag",
    "Option/toggleDematerialization", "Common/mapUp", "Common/mapDown", "Common/mapLeft", "Common/mapRight"};
inline constexpr std::array<std::string_view, 9> kWatchedBindingActions{
    "Chat/focusChat", "Common/validUI", "Common/closeUI", "Common/escapeKey", "Common/startStackAction",
    "Common/stopStackAction", "Common/shiftPressed", "Common/shiftReleased", "Fight/skipTurn"};

// The first 4 bytes of SHA-256 (salt ‖ reference) in hex; the 32-byte salt is drawn once per
// process and never stored or logged.
// None when no random salt could be drawn (the reference is then left out).
std::optional<std::string> account_pseudonym(std::string_view reference);

// The account digits of a "-logFile <dir>/dofus.<digits>.log" argument (also "--logfile=…"),
// none when the first such argument names no such file.
std::optional<std::string> log_file_account(const std::vector<std::string>& args);

DofusConfigPhoto build_config_photo(const DofusPaths& paths, std::uint32_t pid, const std::optional<std::string>& install,
                                    const GameProcessFacts& facts, std::uint64_t taken_at_ms);

// "none", "unreadable", "player", "bot"
std::string profile_on_disk_label(const std::filesystem::path& root);

// Whole seconds of a nanosecond time since 1970; none before 1970.
std::optional<std::uint64_t> whole_seconds(std::optional<std::int64_t> nanoseconds);

}  // namespace pm::dofus

namespace pm::json {
#define PM_PHOTO_RECORD(T)                  \
  template <>                               \
  struct RecordOf<dofus::T> {               \
    static const Record<dofus::T>& table(); \
  };
PM_PHOTO_RECORD(PhotoAccount)
PM_PHOTO_RECORD(PhotoFile)
PM_PHOTO_RECORD(PhotoKey)
PM_PHOTO_RECORD(PhotoPreset)
PM_PHOTO_RECORD(PhotoFolders)
PM_PHOTO_RECORD(PhotoPlace)
PM_PHOTO_RECORD(PhotoMenu)
PM_PHOTO_RECORD(PhotoFirstRun)
PM_PHOTO_RECORD(DofusConfigPhoto)
#undef PM_PHOTO_RECORD
}  // namespace pm::json
