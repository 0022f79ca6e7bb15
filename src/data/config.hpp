#pragma once
// The settings records exchanged with the page and kept in the settings files: option profiles
// (BotOptionsData), application settings (AppSettings and its parts), the Discord presence
// texts and the key-binding descriptor. Each is one field table of the record engine, used for
// command arguments, for the settings document and for the answers alike.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "core/json/value.hpp"

namespace pm::data {

// One option profile: what the user chose for one scope. Every field is optional; unset is how
// a profile leaves the scope default in force. The backend never interprets a value.
struct BotOptionsData {
  std::optional<bool> loopMode;
  std::optional<std::uint32_t> loopCount;
  std::optional<bool> pausesEnabled;
  std::optional<std::uint32_t> pauseInterval;
  std::optional<std::uint32_t> pauseDuration;
  std::optional<std::uint32_t> pauseRandomVariance;
  std::optional<bool> pauseDynamic;
  std::optional<bool> pauseCloseGame;
  std::optional<std::vector<std::uint32_t>> pauseDurationRange;
  std::optional<std::vector<std::uint32_t>> pauseIntervalRange;
  std::optional<std::string> inventoryMode;
  std::optional<std::string> aggression;  // left out when unset
  std::optional<std::string> huntFinalFight;
  std::optional<std::string> huntOnStuck;
  std::optional<bool> huntOpenChest;
  std::optional<std::string> dungeonOnDefeat;
  std::optional<std::uint32_t> dungeonDefeatsTolerated;
  std::optional<bool> dungeonResetOnGiveUp;
  std::optional<std::int64_t> dungeonLastRoom;
  std::optional<std::string> dungeonBossCapture;
  std::optional<std::string> combatMode;
  std::optional<json::Value> combat;  // free-form, kept as received
  std::optional<bool> harvestEnabled;
  std::optional<bool> optimizedPath;
  std::optional<std::vector<std::string>> disabledMapIds;
  std::optional<std::vector<std::string>> disabledResourceTypes;
  std::optional<std::vector<std::string>> manualDisabledMapIds;  // left out when unset
  std::optional<std::vector<std::string>> manualEnabledMapIds;   // left out when unset
  std::optional<bool> sessionDurationEnabled;
  std::optional<std::uint32_t> sessionDurationMinutes;
  std::optional<bool> disconnectOnFinish;
  std::optional<bool> endSale;
  std::optional<bool> endDeposit;
  std::optional<std::vector<std::string>> depositChests;
  std::optional<std::uint32_t> guildChestTab;
  std::optional<bool> prepareAtStart;
  std::optional<bool> autoSell;
  std::optional<json::Value> sale;  // free-form, kept as received
  std::optional<bool> saveZaap;
  std::optional<std::string> transportStrategy;
  std::optional<std::string> travelMode;
  std::optional<std::string> campingMapId;
  std::optional<std::uint32_t> campingReactionVariance;
  std::optional<std::string> zaapTourSpending;
  std::optional<std::vector<std::int64_t>> zaapTourOrder;
  std::optional<bool> zaapTourShowDiscovered;

  bool operator==(const BotOptionsData&) const = default;
};

struct DisplaySettings {
  std::optional<std::string> resolution;
  std::optional<std::string> windowPlacement;
  bool operator==(const DisplaySettings&) const = default;
};

struct NavigationKeys {
  std::optional<json::Value> top;
  std::optional<json::Value> bottom;
  std::optional<json::Value> left;
  std::optional<json::Value> right;
  bool operator==(const NavigationKeys&) const = default;
};

struct NavigationSettings {
  std::optional<std::string> mode;
  std::optional<json::Value> highlightKey;
  std::optional<json::Value> inventoryKey;
  std::optional<json::Value> worldmapKey;
  std::optional<json::Value> havresacKey;
  std::optional<json::Value> modeCreatureKey;
  std::optional<NavigationKeys> keys;
  bool operator==(const NavigationSettings&) const = default;
};

struct ScheduleSettings {
  std::optional<bool> masterEnabled;
  bool operator==(const ScheduleSettings&) const = default;
};

struct DofusSyncSettings {
  std::optional<bool> pendingRestart;
  bool operator==(const DofusSyncSettings&) const = default;
};

struct DofusRestoreSettings {
  std::optional<std::string> whenDofusOpen;
  std::optional<std::string> whenDofusOpenAtStart;
  bool operator==(const DofusRestoreSettings&) const = default;
};

struct DiscordSettings {
  std::optional<bool> presenceEnabled;
  bool operator==(const DiscordSettings&) const = default;
};

// The application's own preferences for one account. A part that is present with nothing set
// differs from an absent part (written as an object of nulls rather than as null).
struct AppSettings {
  std::optional<DisplaySettings> display;
  std::optional<NavigationSettings> navigation;
  std::optional<ScheduleSettings> schedule;
  std::optional<DofusSyncSettings> dofusSync;
  std::optional<DofusRestoreSettings> dofusRestore;
  std::optional<std::string> locale;  // left out when unset
  std::optional<DiscordSettings> discord;
  bool operator==(const AppSettings&) const = default;
};

// The presence is shown unless the account's settings say false.
bool presence_enabled(const std::optional<AppSettings>& app);

// The five texts the Discord presence shows. Strict: every member required, no other member.
struct PresenceTexts {
  std::string harvesting;
  std::string paused;
  std::string tagline;
  std::string joinDiscord;
  std::string visitSite;
  bool operator==(const PresenceTexts&) const = default;
};

// One game shortcut as the page shows it.
struct BindingDescriptor {
  std::string code;
  std::vector<std::string> modifiers;
  std::string displayKey;
  bool operator==(const BindingDescriptor&) const = default;
};

// Action name -> descriptor; read from an object only ("expected a map" otherwise). The order of
// the object's members is not kept.
using BindingMap = std::map<std::string, BindingDescriptor>;

}  // namespace pm::data

namespace pm::json {

#define PM_DATA_RECORD(T) \
  template <>             \
  struct RecordOf<data::T> { static const Record<data::T>& table(); }

PM_DATA_RECORD(BotOptionsData);
PM_DATA_RECORD(DisplaySettings);
PM_DATA_RECORD(NavigationKeys);
PM_DATA_RECORD(NavigationSettings);
PM_DATA_RECORD(ScheduleSettings);
PM_DATA_RECORD(DofusSyncSettings);
PM_DATA_RECORD(DofusRestoreSettings);
PM_DATA_RECORD(DiscordSettings);
PM_DATA_RECORD(AppSettings);
PM_DATA_RECORD(PresenceTexts);
PM_DATA_RECORD(BindingDescriptor);

#undef PM_DATA_RECORD

}  // namespace pm::json
