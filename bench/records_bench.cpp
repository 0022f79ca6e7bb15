// Reading records: the strict reader and the record engine against nlohmann's own DOM parse of
// the same bytes. "parse:" figures are the strict reader alone, "record:" add the record's
// reading, so the reader's cost and the record's cost show apart. "write:" is the way back.
#include <string>

#include "core/json/parse.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "pairs.hpp"
#include "records/bot_options.hpp"
#include "records/route_requests.hpp"

namespace pm::bench {
namespace {

// Every member set, as a web page sends it.
const char* const kBotOptions = R"({
  "loopMode": true, "debug": false, "pauseEvery": 30, "pauseDuration": 5, "pauseRandomVariance": 2,
  "pauseDynamic": true, "pauseEveryMax": 45, "pauseCloseGame": false, "aggression": "attack",
  "combatProfile": "tank", "combatThinking": "deep", "combatMode": "manual", "combatEnabled": true,
  "posture": "offensive", "combatMonsterLevel": [1, 200], "combatGroupSize": [2, 8],
  "combatUntargetedMonsterIds": [4051, 4052], "combatExcludedMonsterIds": [0, 7],
  "combatMinLife": 40, "activityOrder": ["harvest", "combat"], "combatHeal": false, "combatCapture": true,
  "combatCaptureOnce": false, "combatChallenges": "all", "combatChallengeGiveUp": "never",
  "inventoryMode": "manual", "disabledMapIds": ["101", "88212", "191104002"], "disabledResourceTypes": ["ash-tree"],
  "harvestEnabled": true, "saveZaap": false, "sessionDurationEnabled": true, "sessionDurationMinutes": 90,
  "sessionUntil": "23:30", "loopCount": 12, "disconnectOnFinish": true, "endSale": true,
  "endDeposit": true, "depositChests": ["guild"], "guildChestTab": 2, "prepareAtStart": true,
  "autoSell": true, "saleExcludedTypes": ["rune"], "saleLotSizes": [1, 10, 100], "saleMarketFloor": 10,
  "salePricing": "fast", "saleMarkup": 20,
  "saleHouses": [{"kind": "souls", "excludedItemIds": [5], "lotSizes": [1, 10], "marketFloor": 3,
                  "pricing": "patient", "markup": 7}],
  "openBags": true, "openPouches": true, "featureSwitches": {"zaap-tour": true, "boss-capture": false},
  "transportStrategy": "5",
  "transportScaleChains": [{"from": {"map": 1}, "to": {"coords": [-2, 3], "world": 1}}],
  "memberDisabledMapIds": {"12": ["7"], "9": []}, "startAtBlock": 2, "continueSession": "s-1",
  "skipTravel": true, "autoChat": false, "discordRelay": true, "characterName": "Pell",
  "campingMapId": "123", "travelMode": "camping", "campingReactionVariance": 15, "huntName": "h",
  "huntFinalFight": "fight", "huntOnStuck": "skip", "huntOpenChest": true, "dungeonName": "d",
  "dungeonOnDefeat": "retry", "dungeonDefeatsTolerated": 1, "dungeonResetOnGiveUp": false,
  "dungeonLastRoom": -3, "dungeonBossCapture": "once", "zaapTourName": "z",
  "zaapTourOrder": [1, 2, 3], "zaapTourPurse": 0
})";

// The same options as an array of bare values. With the names gone, only the position tells which
// member a value belongs to, so the order in which items() yields them has to be the order in
// which BotOptions reads an array.
std::string bot_options_array() {
  const json::Value object = json::parse(kBotOptions);
  json::Value array(json::Value::value_t::array);
  for (const auto& [key, value] : object.items()) array.push_back(value);
  return json::to_compact(array);
}

// 10,000 legs between maps, banks and coordinates, the size of a long circuit's batch.
std::string transport_batch(int legs) {
  // The target's form changes with i % 3. Leg 0 goes from map 190000000 to bank [0,0], leg 1 to
  // coords [-19,-1] (1 % 40 - 20 and minus 1 % 30), and leg 2 to map 88000002. The coordinates
  // never contain "-0": i % 30 is 0 only where i % 3 is 0 too, and those legs go to a bank.
  std::string s = R"({"chains":[)";
  for (int i = 0; i < legs; ++i) {
    if (i) s += ',';
    s += R"({"from":{"map":)" + std::to_string(190000000 + i) + R"(},"to":)";
    // + binds tighter than ?:, so each branch is a complete string and s receives exactly one of
    // them.
    s += (i % 3 == 0) ? R"({"bank":[)" + std::to_string(i % 50) + "," + std::to_string(i % 7) + "]}"
         : (i % 3 == 1) ? R"({"coords":[)" + std::to_string(i % 40 - 20) + ",-" + std::to_string(i % 30) + R"(],"world":1})"
                        : R"({"map":)" + std::to_string(88000000 + i) + "}";
    s += '}';
  }
  return s + R"(],"transportStrategy":"fastest","scaleChains":null})";
}

// Registers three pairs for one text, so the name "bot_options_object" yields six benchmarks, from
// "record:bot_options_object/ours" to "write:bot_options_object/baseline". T must be readable from
// the text and writable by to_compact. The lambdas hold their own copies of text because the
// benchmarks run long after this function has returned.
template <class T>
void record_pair(const std::string& name, std::string text) {
  const auto bytes = static_cast<std::int64_t>(text.size());
  register_pair(
      "record:" + name,
      [text, bytes](benchmark::State& state) {
        for (auto _ : state) {
          T record = json::read<T>(json::parse(text, {.duplicates = json::Duplicates::Keep}));
          benchmark::DoNotOptimize(record);
        }
        state.SetBytesProcessed(state.iterations() * bytes);
      },
      [text, bytes](benchmark::State& state) {
        // The baseline stops at the DOM and fills no record, so this pair's ratio includes the
        // whole cost of reading T.
        for (auto _ : state) benchmark::DoNotOptimize(json::Value::parse(text));
        state.SetBytesProcessed(state.iterations() * bytes);
      });
  // The baseline is the same as in the pair above, so the two "ours" figures can be compared
  // directly: their difference is the cost of the record.
  register_pair(
      "parse:" + name,
      [text, bytes](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(json::parse(text, {.duplicates = json::Duplicates::Keep}));
        state.SetBytesProcessed(state.iterations() * bytes);
      },
      [text, bytes](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(json::Value::parse(text));
        state.SetBytesProcessed(state.iterations() * bytes);
      });
  // Writing the record back, against dumping the DOM nlohmann parsed from the same text.
  register_pair(
      "write:" + name,
      [text](benchmark::State& state) {
        // Parsed and read once, outside the loop, so the figure holds only the writing. The
        // baseline prepares its DOM in the same way.
        const T record = json::read<T>(json::parse(text, {.duplicates = json::Duplicates::Keep}));
        for (auto _ : state) benchmark::DoNotOptimize(json::to_compact(record));
      },
      [text](benchmark::State& state) {
        const json::Value dom = json::Value::parse(text);
        for (auto _ : state) benchmark::DoNotOptimize(dom.dump());
      });
}

// Runs during static initialisation, before main. The texts are built here even when a filter
// later selects none of these benchmarks. kBotOptions is a constant pointer and is therefore
// already set when bot_options_array() parses it.
[[maybe_unused]] const bool registered = [] {
  record_pair<records::BotOptions>("bot_options_object", kBotOptions);
  record_pair<records::BotOptions>("bot_options_array", bot_options_array());
  // The "10k" in the name stands for the number of legs passed here; change them together.
  record_pair<records::ComputeTransportBatchRequest>("transport_batch_10k", transport_batch(10'000));
  return true;
}();

}  // namespace
}  // namespace pm::bench
