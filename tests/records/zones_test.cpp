#include "records/zones.hpp"

#include <gtest/gtest.h>

#include "records/cases.hpp"

namespace pm::records {
namespace {

using testing::expect_cases;
using testing::reason_of;

TEST(RecordsZones, Rows) {
  expect_cases<SubareaResourceMap>({
      {R"({"resourceTypes": ["ash"], "y": -2, "x": 3, "id": "101", "more": 1})",
       R"(ok {"id":"101","x":3,"y":-2,"resourceTypes":["ash"]})"},
      {R"(["101", 3, -2, []])", R"(ok {"id":"101","x":3,"y":-2,"resourceTypes":[]})"},
      {R"({"id": "101", "x": 3.5, "y": 0, "resourceTypes": []})", "invalid type: floating point `3.5`, expected i64"},
      {R"({"id": "101", "x": 9223372036854775808, "y": 0, "resourceTypes": []})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id": "101", "x": 1, "y": 0})", "missing field `resourceTypes`"},
      {R"({"id": null, "x": 1, "y": 0, "resourceTypes": []})", "invalid type: null, expected a string"},
      {R"({"id": "1", "id": "1", "x": 1, "y": 0, "resourceTypes": []})", "duplicate field `id`"},
      {R"(["101", 3, -2])", "invalid length 3, expected struct SubareaResourceMap with 4 elements"},
      {R"(["101", 3, -2, [], 0])", "invalid length 5, expected fewer elements in array"},
  });
  expect_cases<ZoneEntryRow>({
      // Null pair members stay null.
      {R"({"from": 1, "to": 2, "direction": "top", "entries": [[null, 5], [3, 4]]})",
       R"(ok {"from":1,"to":2,"direction":"top","entries":[[null,5],[3,4]]})"},
      {R"([1, 2, "left", []])", R"(ok {"from":1,"to":2,"direction":"left","entries":[]})"},
      {R"({"from": 1, "to": 2, "direction": "top", "entries": [[1, 2, 3]]})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"from": 1, "to": 2, "direction": "top", "entries": [[1]]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"from": 1, "to": 2, "direction": "top", "entries": [[1.5, 2]]})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"from": 1, "to": 2, "entries": []})", "missing field `direction`"},
      {R"({"from": null, "to": 2, "direction": "top", "entries": []})", "invalid type: null, expected i64"},
      {R"([1, 2, "left"])", "invalid length 3, expected struct ZoneEntryRow with 4 elements"},
  });
  expect_cases<ResourceZonesRow>({
      {R"({"map": 5, "zones": [1, 2]})", R"(ok {"map":5,"zones":[1,2]})"},
      {"[5, []]", R"(ok {"map":5,"zones":[]})"},
      {"[5]", "invalid length 1, expected struct ResourceZonesRow with 2 elements"},
      {"[5, [], 1]", "invalid length 3, expected fewer elements in array"},
      {R"({"map": 5, "zones": [1e1]})", "invalid type: floating point `10.0`, expected i64"},
      {R"({"zones": []})", "missing field `map`"},
  });
}

TEST(RecordsZones, EntriesFromOutputText) {
  const ZoneEntries entries = read_zone_entries(R"({"rows": [{"from": 1, "to": 2, "direction": "top", "entries": [[null, 5]]}], "cutMaps": [7]}  )");
  EXPECT_EQ(serialize_zone_entries(entries),
            R"({"rows":[{"from":1,"to":2,"direction":"top","entries":[[null,5]]}],"cutMaps":[7],"resourceZones":[]})");
  EXPECT_EQ(serialize_zone_entries(read_zone_entries(R"({"resourceZones": [{"zones": [1], "map": 3}], "cutMaps": [], "rows": []})")),
            R"({"rows":[],"cutMaps":[],"resourceZones":[{"map":3,"zones":[1]}]})");
  EXPECT_EQ(serialize_zone_entries(read_zone_entries(R"([[], [1]])")), R"({"rows":[],"cutMaps":[1],"resourceZones":[]})");

  EXPECT_EQ(reason_of([] { read_zone_entries(R"({"rows": []})"); }), "missing field `cutMaps`");
  EXPECT_EQ(reason_of([] { read_zone_entries(R"({"rows": [], "rows": [], "cutMaps": []})"); }), "duplicate field `rows`");
  EXPECT_EQ(reason_of([] { read_zone_entries("[[]]"); }), "invalid length 1, expected struct ZoneEntries with 3 elements");
  EXPECT_EQ(reason_of([] { read_zone_entries("[]"); }), "invalid length 0, expected struct ZoneEntries with 3 elements");
  EXPECT_THROW(read_zone_entries(R"({"rows": [], "cutMaps": []} x)"), json::ParseError);

  EXPECT_EQ(read_subarea_resource_maps(R"([{"id": "1", "x": 0, "y": 0, "resourceTypes": ["ash"]}])"),
            (std::vector<SubareaResourceMap>{{"1", 0, 0, {"ash"}}}));
  EXPECT_EQ(reason_of([] { read_subarea_resource_maps(R"({"id": "1"})"); }), "invalid type: map, expected a sequence");
  EXPECT_THROW(read_subarea_resource_maps("[] []"), json::ParseError);
}

}  // namespace
}  // namespace pm::records
