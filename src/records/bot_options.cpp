#include "records/bot_options.hpp"

#include <algorithm>

using pm::json::InArray;
using pm::json::Record;
using pm::json::WhenNone;
using pm::records::BotOptions;

// Defaults not written here are false, 0 and the empty list, from the members' own values.
const Record<BotOptions>& pm::json::RecordOf<BotOptions>::table() {
  using T = BotOptions;
  static const auto t = Record<T>("BotOptions")
      .required("loopMode", &T::loopMode)
      .required("debug", &T::debug)
      .required("pauseEvery", &T::pauseEvery)
      .required("pauseDuration", &T::pauseDuration)
      .with_default("pauseRandomVariance", &T::pauseRandomVariance)
      .with_default("pauseDynamic", &T::pauseDynamic)
      .with_default("pauseEveryMax", &T::pauseEveryMax)
      .with_default("pauseCloseGame", &T::pauseCloseGame)
      .with_default("aggression", &T::aggression, "surrender")
      .optional("combatProfile", &T::combatProfile, WhenNone::Null, InArray::MayEnd)
      .optional("combatThinking", &T::combatThinking, WhenNone::Null, InArray::MayEnd)
      .required("combatMode", &T::combatMode)
      .with_default("combatEnabled", &T::combatEnabled)
      .with_default("posture", &T::posture, "equilibre")
      .with_default("combatMonsterLevel", &T::combatMonsterLevel)
      .with_default("combatGroupSize", &T::combatGroupSize)
      .with_default("combatUntargetedMonsterIds", &T::combatUntargetedMonsterIds)
      .with_default("combatExcludedMonsterIds", &T::combatExcludedMonsterIds)
      .optional("combatMinLife", &T::combatMinLife, WhenNone::Null, InArray::MayEnd)
      .with_default("activityOrder", &T::activityOrder)
      .optional("combatHeal", &T::combatHeal, WhenNone::Null, InArray::MayEnd)
      .optional("combatCapture", &T::combatCapture, WhenNone::Null, InArray::MayEnd)
      .optional("combatCaptureOnce", &T::combatCaptureOnce, WhenNone::Null, InArray::MayEnd)
      .optional("combatChallenges", &T::combatChallenges, WhenNone::Null, InArray::MayEnd)
      .optional("combatChallengeGiveUp", &T::combatChallengeGiveUp, WhenNone::Null, InArray::MayEnd)
      .required("inventoryMode", &T::inventoryMode)
      .required("disabledMapIds", &T::disabledMapIds)
      .required("disabledResourceTypes", &T::disabledResourceTypes)
      .required("harvestEnabled", &T::harvestEnabled)
      .with_default("saveZaap", &T::saveZaap, true)
      .required("sessionDurationEnabled", &T::sessionDurationEnabled)
      .required("sessionDurationMinutes", &T::sessionDurationMinutes)
      .optional("sessionUntil", &T::sessionUntil, WhenNone::Null, InArray::MayEnd)
      .required("loopCount", &T::loopCount)
      .with_default("disconnectOnFinish", &T::disconnectOnFinish)
      .with_default("endSale", &T::endSale)
      .with_default("endDeposit", &T::endDeposit)
      .with_default("depositChests", &T::depositChests)
      .optional("guildChestTab", &T::guildChestTab, WhenNone::Null, InArray::MayEnd)
      .with_default("prepareAtStart", &T::prepareAtStart)
      .with_default("autoSell", &T::autoSell)
      .with_default("saleExcludedTypes", &T::saleExcludedTypes)
      .optional("saleLotSizes", &T::saleLotSizes, WhenNone::Null, InArray::MayEnd)
      .optional("saleMarketFloor", &T::saleMarketFloor, WhenNone::Null, InArray::MayEnd)
      .optional("salePricing", &T::salePricing, WhenNone::Null, InArray::MayEnd)
      .optional("saleMarkup", &T::saleMarkup, WhenNone::Null, InArray::MayEnd)
      .with_default("saleHouses", &T::saleHouses)
      .with_default("openBags", &T::openBags)
      .with_default("openPouches", &T::openPouches)
      .optional("featureSwitches", &T::featureSwitches, WhenNone::Null, InArray::MayEnd)
      .with_default("transportStrategy", &T::transportStrategy, "0")
      .optional("transportScaleChains", &T::transportScaleChains, WhenNone::Null, InArray::MayEnd)
      .optional("memberDisabledMapIds", &T::memberDisabledMapIds, WhenNone::Null, InArray::MayEnd)
      .with_default("startAtBlock", &T::startAtBlock)
      .optional("continueSession", &T::continueSession, WhenNone::Null, InArray::MayEnd)
      .with_default("skipTravel", &T::skipTravel)
      .with_default("autoChat", &T::autoChat, true)
      .with_default("discordRelay", &T::discordRelay)
      .optional("characterName", &T::characterName, WhenNone::Null, InArray::MayEnd)
      .optional("campingMapId", &T::campingMapId, WhenNone::Null, InArray::MayEnd)
      .optional("travelMode", &T::travelMode, WhenNone::Null, InArray::MayEnd)
      .optional("campingReactionVariance", &T::campingReactionVariance, WhenNone::Null, InArray::MayEnd)
      .optional("huntName", &T::huntName, WhenNone::Null, InArray::MayEnd)
      .optional("huntFinalFight", &T::huntFinalFight, WhenNone::Null, InArray::MayEnd)
      .optional("huntOnStuck", &T::huntOnStuck, WhenNone::Null, InArray::MayEnd)
      .optional("huntOpenChest", &T::huntOpenChest, WhenNone::Null, InArray::MayEnd)
      .optional("dungeonName", &T::dungeonName, WhenNone::Null, InArray::MayEnd)
      .optional("dungeonOnDefeat", &T::dungeonOnDefeat, WhenNone::Null, InArray::MayEnd)
      .optional("dungeonDefeatsTolerated", &T::dungeonDefeatsTolerated, WhenNone::Null, InArray::MayEnd)
      .optional("dungeonResetOnGiveUp", &T::dungeonResetOnGiveUp, WhenNone::Null, InArray::MayEnd)
      .optional("dungeonLastRoom", &T::dungeonLastRoom, WhenNone::Null, InArray::MayEnd)
      .optional("dungeonBossCapture", &T::dungeonBossCapture, WhenNone::Null, InArray::MayEnd)
      .optional("zaapTourName", &T::zaapTourName, WhenNone::Null, InArray::MayEnd)
      .optional("zaapTourOrder", &T::zaapTourOrder, WhenNone::Null, InArray::MayEnd)
      .optional("zaapTourPurse", &T::zaapTourPurse, WhenNone::Null, InArray::MayEnd);
  return t;
}

namespace pm::records {

std::optional<std::size_t> bot_options_field(std::string_view key) {
  const auto& keys = json::RecordOf<BotOptions>::table().keys();
  const auto it = std::find(keys.begin(), keys.end(), key);
  if (it == keys.end()) return std::nullopt;
  return static_cast<std::size_t>(it - keys.begin()) + 1;
}

}  // namespace pm::records
