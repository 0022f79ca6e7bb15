/*
 * Maps the zone records to their JSON keys, and reads and writes them through the generic json
 * functions. ZoneEntries nests the other two row records, so reading or writing it goes through
 * their tables as well.
 */
#include "records/zones.hpp"

#include "core/json/write.hpp"

using pm::json::Record;
using namespace pm::records;

const Record<SubareaResourceMap>& pm::json::RecordOf<SubareaResourceMap>::table() {
  using T = SubareaResourceMap;
  // The quoted keys are the exchanged names: a member can be renamed freely, but changing a string
  // breaks the match with the bot's output.
  static const auto t = Record<T>("SubareaResourceMap")
                            .required("id", &T::id)
                            .required("x", &T::x)
                            .required("y", &T::y)
                            .required("resourceTypes", &T::resourceTypes);
  return t;
}

const Record<ZoneEntryRow>& pm::json::RecordOf<ZoneEntryRow>::table() {
  using T = ZoneEntryRow;
  static const auto t = Record<T>("ZoneEntryRow")
                            .required("from", &T::from)
                            .required("to", &T::to)
                            .required("direction", &T::direction)
                            .required("entries", &T::entries);
  return t;
}

const Record<ResourceZonesRow>& pm::json::RecordOf<ResourceZonesRow>::table() {
  static const auto t = Record<ResourceZonesRow>("ResourceZonesRow")
                            .required("map", &ResourceZonesRow::map)
                            .required("zones", &ResourceZonesRow::zones);
  return t;
}

const Record<ZoneEntries>& pm::json::RecordOf<ZoneEntries>::table() {
  using T = ZoneEntries;
  // Leaving out rows or cutMaps fails the reading, while leaving out resourceZones does not.
  static const auto t = Record<T>("ZoneEntries")
                            .required("rows", &T::rows)
                            .required("cutMaps", &T::cutMaps)
                            .with_default("resourceZones", &T::resourceZones);
  return t;
}

namespace pm::records {

// The text is itself the array, not an object holding one.
std::vector<SubareaResourceMap> read_subarea_resource_maps(std::string_view text) {
  return json::read_text<std::vector<SubareaResourceMap>>(text);
}

ZoneEntries read_zone_entries(std::string_view text) { return json::read_text<ZoneEntries>(text); }

// Not always the text that was read: input without resourceZones is written back with
// "resourceZones":[].
std::string serialize_zone_entries(const ZoneEntries& entries) { return json::to_compact(entries); }

}  // namespace pm::records
