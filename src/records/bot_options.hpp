#pragma once
// The options of one bot run, sent by the web UI as the `options` argument of `bot_start`.
// Read from an object (by key) or an array (element k is field k, in declaration order); the
// bot-start command owns the record afterwards. Values are kept as given: no trimming, no word
// lists, no ranges beyond the width of each type.
//
// Kinds of field: 12 required, 28 with a default, 35 optional (a missing key and null both
// leave them none). Null is accepted only by optional fields; it never selects a default.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/sale_house.hpp"
#include "records/table.hpp"
#include "records/transport.hpp"

namespace pm::records {

// Members in declaration order, which is the array form's order.
struct BotOptions {
  bool loopMode = false;                                  // 1, required
  bool debug = false;                                     // 2, required
  std::uint32_t pauseEvery = 0;                           // 3, required
  std::uint32_t pauseDuration = 0;                        // 4, required
  std::uint32_t pauseRandomVariance = 0;                  // 5
  bool pauseDynamic = false;                              // 6
  std::uint32_t pauseEveryMax = 0;                        // 7
  bool pauseCloseGame = false;                            // 8
  std::string aggression = "surrender";                   // 9
  std::optional<std::string> combatProfile;               // 10
  std::optional<std::string> combatThinking;              // 11
  std::string combatMode;                                 // 12, required
  bool combatEnabled = false;                             // 13
  std::string posture = "equilibre";                      // 14
  std::vector<std::uint32_t> combatMonsterLevel;          // 15
  std::vector<std::uint32_t> combatGroupSize;             // 16
  std::vector<std::uint64_t> combatUntargetedMonsterIds;  // 17
  std::vector<std::uint64_t> combatExcludedMonsterIds;    // 18
  std::optional<std::uint32_t> combatMinLife;             // 19
  std::vector<std::string> activityOrder;                 // 20
  std::optional<bool> combatHeal;                         // 21
  std::optional<bool> combatCapture;                      // 22
  std::optional<bool> combatCaptureOnce;                  // 23
  std::optional<std::string> combatChallenges;            // 24
  std::optional<std::string> combatChallengeGiveUp;       // 25
  std::string inventoryMode;                              // 26, required
  std::vector<std::string> disabledMapIds;                // 27, required
  std::vector<std::string> disabledResourceTypes;         // 28, required
  bool harvestEnabled = false;                            // 29, required
  bool saveZaap = true;                                   // 30
  bool sessionDurationEnabled = false;                    // 31, required
  std::uint32_t sessionDurationMinutes = 0;               // 32, required
  std::optional<std::string> sessionUntil;                // 33
  std::uint32_t loopCount = 0;                            // 34, required
  bool disconnectOnFinish = false;                        // 35
  bool endSale = false;                                   // 36
  bool endDeposit = false;                                // 37
  std::vector<std::string> depositChests;                 // 38
  std::optional<std::uint32_t> guildChestTab;             // 39
  bool prepareAtStart = false;                            // 40
  bool autoSell = false;                                  // 41
  std::vector<std::string> saleExcludedTypes;             // 42
  std::optional<std::vector<std::uint32_t>> saleLotSizes; // 43
  std::optional<std::uint32_t> saleMarketFloor;           // 44
  std::optional<std::string> salePricing;                 // 45
  std::optional<std::uint32_t> saleMarkup;                // 46
  std::vector<SaleHouseOptions> saleHouses;               // 47
  bool openBags = false;                                  // 48
  bool openPouches = false;                               // 49
  std::optional<std::map<std::string, bool>> featureSwitches;  // 50, feature name -> on/off
  std::string transportStrategy = "0";                    // 51
  std::optional<std::vector<TransportLeg>> transportScaleChains;  // 52
  // 53, sequence id -> map ids, ordered by key bytes
  std::optional<std::map<std::string, std::vector<std::string>>> memberDisabledMapIds;
  std::uint32_t startAtBlock = 0;                         // 54
  std::optional<std::string> continueSession;             // 55
  bool skipTravel = false;                                // 56
  bool autoChat = true;                                   // 57
  bool discordRelay = false;                              // 58
  std::optional<std::string> characterName;               // 59
  std::optional<std::string> campingMapId;                // 60
  std::optional<std::string> travelMode;                  // 61
  std::optional<std::uint32_t> campingReactionVariance;   // 62
  std::optional<std::string> huntName;                    // 63
  std::optional<std::string> huntFinalFight;              // 64
  std::optional<std::string> huntOnStuck;                 // 65
  std::optional<bool> huntOpenChest;                      // 66
  std::optional<std::string> dungeonName;                 // 67
  std::optional<std::string> dungeonOnDefeat;             // 68
  std::optional<std::uint32_t> dungeonDefeatsTolerated;   // 69
  std::optional<bool> dungeonResetOnGiveUp;               // 70
  std::optional<std::int64_t> dungeonLastRoom;            // 71
  std::optional<std::string> dungeonBossCapture;          // 72
  std::optional<std::string> zaapTourName;                // 73
  std::optional<std::vector<std::int64_t>> zaapTourOrder; // 74
  std::optional<std::int64_t> zaapTourPurse;              // 75
  bool operator==(const BotOptions&) const = default;
};

inline constexpr std::size_t kBotOptionsFields = 75;

// Position (1 to 75) of the field whose JSON key is exactly `key`, case included; none for a
// key to skip.
std::optional<std::size_t> bot_options_field(std::string_view key);

}  // namespace pm::records

PM_RECORDS_DECLARE_TABLE(pm::records::BotOptions);
