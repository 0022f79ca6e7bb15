// The strict JSON reader and every record of the backend read from arbitrary bytes.
//
// Input: one byte choosing the reader (the bare parser, or one record type), then the text.
// Beyond not crashing: a parsed value written (compact or indented) parses back equal, and a
// record that was read, once written, reads back and writes the same value again.
// (Values are compared as their compact text where repeated keys may have been kept.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/equal.hpp"
#include "core/json/parse.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "data/config.hpp"
#include "data/user_settings.hpp"
#include "fuzz_support.hpp"
#include "records/bot_options.hpp"
#include "records/cloud_copy.hpp"
#include "records/file_profile.hpp"
#include "records/route_requests.hpp"
#include "records/sale_house.hpp"
#include "records/schedule_slot.hpp"
#include "records/sequence_editor.hpp"
#include "records/session.hpp"
#include "records/transport.hpp"
#include "records/transport_batch.hpp"
#include "records/zones.hpp"

namespace {

using pm::json::Value;
namespace r = pm::records;
namespace d = pm::data;

// How the backend parses what it reads: repeated members kept so that records refuse them.
constexpr pm::json::ParseOptions kKeep{.duplicates = pm::json::Duplicates::Keep};

template <class T>
void round_trip(const Value& v) {
  T first;
  try {
    first = pm::json::read<T>(v);
  } catch (const pm::json::ReadError&) {
    return;
  } catch (const pm::json::ChannelError&) {
    return;
  }
  const Value written = pm::json::write(first);
  const Value again = pm::json::write(pm::json::read<T>(written));
  pm::fuzz::require(pm::json::deep_equal(written, again), "a record written back reads as the same value");
}

template <class T>
Value seed_of() {
  return pm::json::write(T{});
}

template <class... T>
struct Records {
  static constexpr std::size_t size = sizeof...(T);
  static void read(std::size_t which, const Value& v) {
    std::size_t i = 0;
    ((i++ == which ? round_trip<T>(v) : void()), ...);
  }
  static std::vector<Value> seeds() { return {seed_of<T>()...}; }
};

using All = Records<r::BotOptions, r::StepEntry, r::ScheduleEntry, r::SequenceEntry, r::SequencesBlob, r::ItemEntry,
                    r::CircuitEntry, r::DungeonScheduleEntry, r::CircuitsBlob, r::FileProfile, r::ComputePathRequest,
                    r::ComputeTransportBatchRequest, r::ZoneTourRequest, r::SubareaRequest, r::SaleHouseOptions,
                    r::SlotEntry, r::SequenceEditorStep, r::EditorGraph, r::JudgeChain, r::LoopReturn,
                    r::OptimizeTour, r::CircuitOrder, r::ZaapTour, r::SequenceEditorRequest, r::SessionJson,
                    r::SessionInfo, r::SessionHuntClue, r::MapPos, r::TransportPassage, r::TransportStep,
                    r::TransportConnection, r::TransportPoint, r::TransportArrival, r::LegEndMap, r::LegEndBank,
                    r::LegEndCoords, r::LegEndPoint, r::LegEndArrival, r::TransportLegEnd, r::TransportLeg,
                    r::PathStep, r::TransportPairMessage, r::TransportBatchResult, r::SubareaResourceMap,
                    r::ZoneEntryRow, r::ResourceZonesRow, r::ZoneEntries, d::BotOptionsData, d::DisplaySettings,
                    d::NavigationKeys, d::NavigationSettings, d::ScheduleSettings, d::DofusSyncSettings,
                    d::DofusRestoreSettings, d::DiscordSettings, d::AppSettings, d::PresenceTexts,
                    d::BindingDescriptor, d::BindingMap, d::UserSettings>;

void parser(std::string_view text) {
  for (auto duplicates : {pm::json::Duplicates::LastWins, pm::json::Duplicates::Keep}) {
    Value v;
    try {
      v = pm::json::parse(text, {.duplicates = duplicates});
    } catch (const pm::json::ParseError& e) {
      pm::fuzz::require(std::string_view(e.what()).starts_with("JSON parse error at line "), "a parse error says where");
      continue;
    }
    // Compared as text: an object that kept a repeated key has no other equality.
    const std::string compact = pm::json::to_compact(v);
    pm::fuzz::require(pm::json::to_compact(pm::json::parse(compact, {.duplicates = duplicates})) == compact,
                      "compact text parses back equal");
    pm::fuzz::require(pm::json::to_compact(pm::json::parse(pm::json::to_pretty(v), {.duplicates = duplicates})) == compact,
                      "indented text parses back equal");
  }
}

// A value in its array form: the members' values in order.
Value as_array(const Value& v) {
  if (!v.is_object()) return v;
  Value out = Value::array();
  for (const auto& [key, member] : v.items()) out.push_back(member);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked([](const pm::fuzz::SeedSink& put) {
    const char* texts[] = {"{}", "[]", "null", R"({"a":[1,-2,3.5e10,"\u00e9\ud83d\ude00",true,null]})", R"({"a":1,"a":2})",
                           "[[[[[[[[[[[[1]]]]]]]]]]]]", "18446744073709551616", "-0.0"};
    int n = 0;
    for (const char* t : texts) put("parser-" + std::to_string(n++), std::string(1, '\0') + t);
    auto seeds = All::seeds();
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      const char tag = static_cast<char>(i + 1);
      put("record-" + std::to_string(i) + "-object", tag + pm::json::to_compact(seeds[i]));
      put("record-" + std::to_string(i) + "-array", tag + pm::json::to_compact(as_array(seeds[i])));
    }
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t which = data[0] % (All::size + 1);
  if (which == 0) {
    parser(text);
    return 0;
  }
  Value v;
  try {
    v = pm::json::parse(text, kKeep);
  } catch (const pm::json::ParseError&) {
    return 0;
  }
  All::read(which - 1, v);
  return 0;
}
