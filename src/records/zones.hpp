#pragma once
// Answers of the zone computations, read from the bot's output and written back to the web
// UI: the resource maps of a sub-area and the zone entries. Their meaning is the bot's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/table.hpp"

namespace pm::records {

struct SubareaResourceMap {
  std::string id;  // map id
  std::int64_t x = 0, y = 0;
  std::vector<std::string> resourceTypes;
  bool operator==(const SubareaResourceMap&) const = default;
};

struct ZoneEntryRow {
  std::int64_t from = 0, to = 0;
  std::string direction;
  // Pairs [a, b] whose members may be null.
  std::vector<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> entries;
  bool operator==(const ZoneEntryRow&) const = default;
};

struct ResourceZonesRow {
  std::int64_t map = 0;
  std::vector<std::int64_t> zones;
  bool operator==(const ResourceZonesRow&) const = default;
};

struct ZoneEntries {
  std::vector<ZoneEntryRow> rows;
  std::vector<std::int64_t> cutMaps;
  std::vector<ResourceZonesRow> resourceZones;  // empty when absent
  bool operator==(const ZoneEntries&) const = default;
};

// From a computation's output: one JSON value and only white space after it. Throw
// json::ParseError or json::ReadError.
std::vector<SubareaResourceMap> read_subarea_resource_maps(std::string_view text);
ZoneEntries read_zone_entries(std::string_view text);

// Compact JSON text: {"rows", "cutMaps", "resourceZones"}, rows with their keys in order.
std::string serialize_zone_entries(const ZoneEntries& entries);

}  // namespace pm::records

PM_RECORDS_DECLARE_TABLE(pm::records::SubareaResourceMap);
PM_RECORDS_DECLARE_TABLE(pm::records::ZoneEntryRow);
PM_RECORDS_DECLARE_TABLE(pm::records::ResourceZonesRow);
PM_RECORDS_DECLARE_TABLE(pm::records::ZoneEntries);
