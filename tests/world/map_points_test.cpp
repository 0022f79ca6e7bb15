// Transport network and pictograms, banks, auction houses, activated zaaps, resource overlays.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/json/parse.hpp"
#include "world/resources.hpp"
#include "world/transport.hpp"
#include "world/world_test_support.hpp"

namespace pm::world {
namespace {

using test::answer_text;
using test::RefDb;
namespace fx = test::fixtures;

// Opening of a transport answer, cut right after "items": so that a test appends the array and the
// closing brace. With "[]}" appended it is the whole answer of a world without points; the formula
// stands there whatever the items are.
const std::string kFormula = R"({"zaap_formula":{"multiplier":10,"special_zones":{"incarnam":{"divisor":4}}},"items":)";

// nested(2) gives "[[]]": the brackets balance at any depth, so depth alone can make a parser
// refuse the text. The depth must not be negative, since it becomes an unsigned string length.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A point's reference takes the hint before the map, so (12, 5) gives h12 and the map is used only
// without a hint. The key then joins a kind, that reference and the two coordinates, which keep
// their minus sign.
TEST(PointKeys, ReferenceAndPictogramKey) {
  EXPECT_EQ(format_point_ref(12, 5), "h12");
  EXPECT_EQ(format_point_ref(std::nullopt, 5000), "m5000");
  EXPECT_EQ(format_point_ref(std::nullopt, std::nullopt), "x");
  // The type zaap wins over the subtype: boat does not show in the key.
  EXPECT_EQ(transport_picto_key("zaap", "boat", "h12", 4, -18), "zaap_h12_4_-18");
  EXPECT_EQ(transport_picto_key("transporter", std::nullopt, "m5000", 1, 2), "transporter_m5000_1_2");
  // For another type the subtype leads the key, and "transporter" stands in when there is none.
  EXPECT_EQ(transport_picto_key("transporter", "boat", "x", 3, 4), "boat_x_3_4");
  // The type is compared with its exact case: "Zaap" is not zaap and falls back to transporter.
  EXPECT_EQ(transport_picto_key("Zaap", std::nullopt, "x", 3, 4), "transporter_x_3_4");
}

// Values are pasted into SQL, so text carries its own quotes, as in "'zaap'". Map 5000 lies in
// sub-area 10 (name 77) and map 6000 in sub-area 11 (name 78), which lets a test tell from the
// zone name which map was used. The point on world map 2 and the bank are there to be left out of
// the network of world map 1.
std::vector<std::string> transport_rows() {
  return {fx::world_row(1), fx::area_row("1", "900"), fx::subarea_row(10, "1", "77"), fx::subarea_row(11, "1", "78"),
          fx::map_row(5000, 1, 2, 1, "10"), fx::map_row(6000, 9, 9, 1, "11"),
          fx::poi_row({.map_id = "5000", .pos_x = "1", .pos_y = "2", .access = R"('{"a":1}')", .name_id = "300"}),
          fx::poi_row({.pos_x = "3", .pos_y = "4", .access = "'nope'", .destinations = R"('[{"coords":[9,9]}]')"}),
          fx::poi_row({.map_id = "6000", .pos_x = "4", .pos_y = "-18", .poi_type = "'zaap'", .poi_subtype = "'x'",
                       .picto_gfx = "410", .hint_id = "12", .name_id = "301"}),
          fx::poi_row({.pos_x = "8", .pos_y = "8", .world_map = "2"}),
          fx::poi_row({.pos_x = "8", .pos_y = "8", .poi_type = "'bank'", .access = "'{}'"})};
}

// Pins the exact text, so the member order counts too. nameId, hintId and mapId are written as
// null when absent, while zone, access, destinations, subtype and picture appear only when there
// is a value.
TEST(TransportNetwork, ItemsInOrderWithKeysZonesAndDocuments) {
  RefDb ref(transport_rows());
  // The second point stores 'nope' as its access. That is not JSON, so the member is dropped but
  // the point and its destinations stay. It has no map and no landing on its cell either, hence no
  // zone.
  const std::string items =
      R"([{"id":"transporter_m5000_1_2","type":"transporter","nameId":300,"hintId":null,"coords":[1,2],"mapId":5000,"zoneNameId":77,"access":{"a":1}},)"
      R"({"id":"transporter_x_3_4","type":"transporter","nameId":null,"hintId":null,"coords":[3,4],"mapId":null,"destinations":[{"coords":[9,9]}]},)"
      R"({"id":"zaap_h12_4_-18","type":"zaap","nameId":301,"hintId":12,"coords":[4,-18],"mapId":6000,"zoneNameId":78,"transport_subtype":"x","picto_gfx":410}]})";
  EXPECT_EQ(answer_text(get_transport_network(ref.db, 1)), kFormula + items);
  // No hint world maps: the pictograms answer the same.
  EXPECT_EQ(answer_text(get_transport_pictos(ref.db, 1)), kFormula + items);
  // Another world map gives no zone from the point's own map; a world without points still has the formula.
  EXPECT_EQ(answer_text(get_transport_network(ref.db, 2)),
            kFormula + R"([{"id":"transporter_x_8_8","type":"transporter","nameId":null,"hintId":null,"coords":[8,8],"mapId":null}]})");
  EXPECT_EQ(answer_text(get_transport_network(ref.db, 3)), kFormula + "[]}");
  // A landing map recorded at the point's cell names the zone, on any world map.
  ref.exec(fx::landing_row(2, 8, 8, 6000));
  // Landing map 6000 brings zone name 78 through sub-area 11, but it only lends the zone: mapId
  // stays null. The brace in the searched text pins the zone as the last member of the item.
  EXPECT_NE(answer_text(get_transport_network(ref.db, 2)).find(R"("mapId":null,"zoneNameId":78})"), std::string::npos);
  // Without the landing table the own map still names the zone on world map 1.
  ref.exec("DROP TABLE travel_landing");
  // The statement that names the landing table can no longer run here, so this answer comes from
  // the path taken after that failure, and it must match the first one.
  EXPECT_EQ(answer_text(get_transport_network(ref.db, 1)), kFormula + items);
}

// When points share a key, one with exactly one usable destination gets "_to_x_y" appended; the
// others keep the plain key, so ids may still repeat. At (5, 5) only the first point qualifies:
// the second has two destinations, the third a fractional coordinate, and the fourth
// 18446744073709551615, which is 2^64 - 1 and fits no signed 64-bit integer. That leaves three
// plain ids and one ending in _to_7_-2.
TEST(TransportNetwork, DuplicatedKeysTakeTheirSingleDestination) {
  RefDb ref({fx::world_row(1),
             fx::poi_row({.pos_x = "5", .pos_y = "5", .destinations = R"('[{"coords":[7,-2]}]')", .hint_id = "3"}),
             fx::poi_row({.pos_x = "5", .pos_y = "5", .destinations = R"('[{"coords":[7,-2]},{"coords":[1,1]}]')",
                          .hint_id = "3"}),
             fx::poi_row({.pos_x = "5", .pos_y = "5", .destinations = R"('[{"coords":[7.5,-2]}]')", .hint_id = "3"}),
             fx::poi_row({.pos_x = "5", .pos_y = "5", .destinations = R"('[{"coords":[18446744073709551615,1]}]')",
                          .hint_id = "3"}),
             fx::poi_row({.pos_x = "6", .pos_y = "6", .destinations = "'" + nested(200) + "'", .hint_id = "4"}),
             fx::poi_row({.pos_x = "6", .pos_y = "6", .destinations = R"('[{"coords":[1,2,3]}]')", .hint_id = "4"})});
  auto answer = get_transport_network(ref.db, 1);
  ASSERT_TRUE(answer.ok()) << answer.error();
  std::vector<std::string> ids;
  // Starts false so that the check also fails if no item has this id. Only one can have it: the
  // other point at (6, 6) takes the suffix _to_1_2, read from the first two numbers of [1,2,3].
  bool deep_left_out = false;
  const auto parsed = json::parse(answer->json);
  for (const auto& item : parsed["items"]) {
    ids.push_back(item["id"].get<std::string>());
    if (item["id"] == "transporter_h4_6_6") deep_left_out = !item.contains("destinations");
  }
  // Sorted because the order of points on one cell is not what is tested. A plain id is a prefix
  // of its suffixed form and so sorts before it.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"transporter_h3_5_5", "transporter_h3_5_5", "transporter_h3_5_5",
                                           "transporter_h3_5_5_to_7_-2", "transporter_h4_6_6",
                                           "transporter_h4_6_6_to_1_2"}));
  EXPECT_TRUE(deep_left_out);  // 200 levels is deeper than the parser accepts
}

TEST(TransportNetwork, StoredDocumentsAreWrittenCompactAsTheirValues) {
  // Each stored text and what the answer carries: compact ones as they are, others as their value.
  const std::pair<std::string, std::string> docs[] = {
      {R"({"k":"\"x\" é","n":[-3,0,null,true]})", R"({"k":"\"x\" é","n":[-3,0,null,true]})"},
      {R"({ "a" : 1 })", R"({"a":1})"},
      {R"({"a":1,"b":{"c":2},"a":3})", R"({"a":3,"b":{"c":2}})"},
      {R"([1.0,-0,1e2,0.5])", R"([1.0,-0.0,100.0,0.5])"},
      {R"(["\u00e9\/","\u000A"])", R"(["é/","\n"])"},
  };
  std::vector<std::string> rows = {fx::world_row(1)};
  // The index serves as pos_x, which gives each document its own cell and key, so none of these
  // ids gets a destination suffix.
  for (std::size_t i = 0; i < std::size(docs); ++i)
    rows.push_back(fx::poi_row({.pos_x = std::to_string(i), .pos_y = "0", .access = "'" + docs[i].first + "'"}));
  // Two points on one key tell themselves apart by a destination stored with blanks.
  rows.push_back(fx::poi_row({.pos_x = "9", .pos_y = "9", .destinations = R"('[ {"coords": [7, -2]} ]')"}));
  // This point has no destination; it exists to repeat the key of the one before it. Without the
  // repetition that one would keep its plain id and the suffix would not be tested.
  rows.push_back(fx::poi_row({.pos_x = "9", .pos_y = "9"}));
  RefDb ref(rows);
  auto answer = get_transport_network(ref.db, 1);
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Access is the last member of these items, so the closing brace in the searched text proves
  // that the value ends there and is not the start of a longer one.
  for (const auto& [stored, written] : docs)
    EXPECT_NE(answer->json.find(R"("access":)" + written + "}"), std::string::npos) << stored << "\n" << answer->json;
  // The suffix is read from the parsed destination, so the blanks in the stored text do not reach
  // the id.
  EXPECT_NE(answer->json.find(R"("id":"transporter_x_9_9_to_7_-2")"), std::string::npos);
  EXPECT_NE(answer->json.find(R"("destinations":[{"coords":[7,-2]}]})"), std::string::npos);
}

// Two kinds of trouble part here: a row whose coordinates do not read is skipped and the rest
// still answers, while an error raised by the database replaces the whole answer.
TEST(TransportNetwork, BadRowsSkippedReadErrorsFail) {
  // NULL, text and 4294967296 are three ways for a coordinate not to read. The last is 2^32, which
  // does not fit in 32 bits; cut down to them it would turn into 0 and put a point at (0, 1) that
  // does not exist.
  RefDb loose({fx::world_row(1), fx::poi_row({.pos_x = "NULL", .pos_y = "1"}),
               fx::poi_row({.pos_x = "'a'", .pos_y = "1"}), fx::poi_row({.pos_x = "4294967296", .pos_y = "1"}),
               fx::poi_row({.pos_x = "2", .pos_y = "1"})},
              {.loose = true});
  EXPECT_EQ(answer_text(get_transport_network(loose.db, 1)),
            kFormula + R"([{"id":"transporter_x_2_1","type":"transporter","nameId":null,"hintId":null,"coords":[2,1],"mapId":null}]})");
  RefDb ref({fx::world_row(1)});
  // In SQLite abs(-9223372036854775808) raises "integer overflow" when the row is evaluated, not
  // when the statement is prepared. The first row reads well and the second fails, so a loop that
  // took the failure for the end of the rows would answer one zaap instead of an error.
  ref.exec("DROP TABLE pois; CREATE VIEW pois (map_id, pos_x, pos_y, poi_type, poi_subtype, access, destinations, "
           "world_map, picto_gfx, hint_id, name_id) AS SELECT 1, 1, 1, 'zaap', NULL, '{}', NULL, 1, NULL, NULL, NULL "
           "UNION ALL SELECT abs(-9223372036854775808), 2, 2, 'zaap', NULL, '{}', NULL, 1, NULL, NULL, NULL");
  EXPECT_EQ(answer_text(get_transport_network(ref.db, 1)), "ERROR: ❌ Erreur lecture transport: integer overflow");
  EXPECT_EQ(answer_text(get_transport_pictos(ref.db, 1)), "ERROR: ❌ Erreur lecture transport: integer overflow");
  // The same trap with banks. The access '{}' matters: a bank without access is not listed, so the
  // rows have to carry one to belong to the answer.
  ref.exec("DROP VIEW pois; CREATE VIEW pois (map_id, pos_x, pos_y, poi_type, poi_subtype, access, destinations, "
           "world_map, picto_gfx, hint_id, name_id) AS SELECT 1, 1, 1, 'bank', NULL, '{}', NULL, 1, NULL, NULL, NULL "
           "UNION ALL SELECT abs(-9223372036854775808), 2, 2, 'bank', NULL, '{}', NULL, 1, NULL, NULL, NULL");
  EXPECT_EQ(answer_text(get_bank_pois(ref.db, 1)), "ERROR: ❌ Erreur lecture banques: integer overflow");
  // Auction houses need a subtype to be listed, hence 'a' and 'b'.
  ref.exec("DROP VIEW pois; CREATE VIEW pois (map_id, pos_x, pos_y, poi_type, poi_subtype, access, destinations, "
           "world_map, picto_gfx, hint_id, name_id) AS SELECT 1, 1, 1, 'auction_house', 'a', NULL, NULL, 1, NULL, "
           "NULL, NULL UNION ALL SELECT abs(-9223372036854775808), 2, 2, 'auction_house', 'b', NULL, NULL, 1, NULL, "
           "NULL, NULL");
  EXPECT_EQ(answer_text(get_auction_house_pois(ref.db, 1)),
            "ERROR: ❌ Erreur lecture hôtels de vente: integer overflow");
  // With no pois at all the failure comes from preparing the statement, and the message says
  // "requête" where the reading failures above say "lecture".
  ref.exec("DROP VIEW pois");
  EXPECT_EQ(answer_text(get_transport_network(ref.db, 1)), "ERROR: ❌ Erreur requête transport: no such table: pois");
  EXPECT_EQ(answer_text(get_auction_house_pois(ref.db, 1)),
            "ERROR: ❌ Erreur requête hôtels de vente: no such table: pois");
}

// Once a hint carries a world map, the hints decide where pictograms go, and the points' own world
// map no longer counts.
TEST(TransportPictos, ByTheHintsWorldMapWhenTheyHaveOne) {
  auto rows = transport_rows();
  // Hint 12 belongs to the zaap and moves it to world map 5.
  rows.push_back(fx::hint_row(12, "5"));
  RefDb ref(rows);
  // The two transporters have no hint, so they leave world map 1 as well, not just the zaap.
  EXPECT_EQ(answer_text(get_transport_pictos(ref.db, 1)), kFormula + "[]}");
  // The zaap has lost its zoneNameId: its map 6000 is on world map 1, and a point's own map names
  // the zone only on the world map asked for.
  EXPECT_EQ(answer_text(get_transport_pictos(ref.db, 5)),
            kFormula + R"([{"id":"zaap_h12_4_-18","type":"zaap","nameId":301,"hintId":12,"coords":[4,-18],"mapId":6000,"transport_subtype":"x","picto_gfx":410}]})");
  // No world_map column on hints, or no hints table: the points' own world map.
  RefDb old(transport_rows(), {.without_columns = {"game_hints.world_map"}});
  // Compared with the network's answer instead of a fixed text: the fallback has to give the very
  // same items.
  EXPECT_EQ(answer_text(get_transport_pictos(old.db, 1)), answer_text(get_transport_network(old.db, 1)));
  old.exec("DROP TABLE game_hints");
  EXPECT_EQ(answer_text(get_transport_pictos(old.db, 1)), answer_text(get_transport_network(old.db, 1)));
  // Any other probe failure is the answer.
  fx::DenyRead deny(ref.db, "game_hints");
  // rfind with position 0 tests for a prefix, which leaves the database's own wording after it
  // free. A refused read must not pass for an absent table, or the fallback would hide it.
  EXPECT_EQ(answer_text(get_transport_pictos(ref.db, 1)).rfind("ERROR: ❌ Erreur requête transport: ", 0), 0u);
}

// The rows vary one thing at a time: no map, a map whose area has a name, a map whose area 2 has
// no row, no access, another world map, and an auction house without subtype.
TEST(BanksAndAuctionHouses, IdsZonesAndKinds) {
  RefDb ref({fx::world_row(1), fx::area_row("1", "900"), fx::subarea_row(10, "1", "77"), fx::subarea_row(11, "2", "78"),
             fx::map_row(1234, 0, 0, 1, "10"), fx::map_row(1235, 1, 1, 1, "11"),
             fx::poi_row({.pos_x = "-3", .pos_y = "12", .poi_type = "'bank'", .access = "'{}'", .hint_id = "7"}),
             fx::poi_row({.map_id = "1234", .pos_x = "0", .pos_y = "0", .poi_type = "'bank'", .access = "'[]'",
                          .name_id = "5"}),
             fx::poi_row({.map_id = "1235", .pos_x = "1", .pos_y = "1", .poi_type = "'bank'", .access = "'[]'"}),
             fx::poi_row({.map_id = "1234", .pos_x = "2", .pos_y = "2", .poi_type = "'bank'"}),  // no access
             fx::poi_row({.map_id = "1234", .pos_x = "0", .pos_y = "0", .poi_type = "'bank'", .access = "'[]'",
                          .world_map = "2"}),
             fx::poi_row({.map_id = "9", .pos_x = "5", .pos_y = "-5", .poi_type = "'auction_house'",
                          .poi_subtype = "'ressources'", .picto_gfx = "33"}),
             fx::poi_row({.pos_x = "1", .pos_y = "1", .poi_type = "'auction_house'", .poi_subtype = "'equipement'"}),
             fx::poi_row({.pos_x = "2", .pos_y = "2", .poi_type = "'auction_house'"})});
  // The bank on map 1235 shows that the names are found separately: sub-area 11 gives zone 78, but
  // its area has no row, so areaNameId is left out while the zone stays. The bank at (2, 2) has no
  // access and is not listed.
  EXPECT_EQ(answer_text(get_bank_pois(ref.db, 1)),
            R"([{"id":"bank_h7_-3_12","nameId":null,"hintId":7,"coords":[-3,12]},)"
            R"({"id":"bank_m1234_0_0","nameId":5,"hintId":null,"coords":[0,0],"zoneNameId":77,"areaNameId":900},)"
            R"({"id":"bank_m1235_1_1","nameId":null,"hintId":null,"coords":[1,1],"zoneNameId":78}])");
  // Same map 1234 as above, but that map is on world map 1, so world map 2 gets neither zone nor
  // area name.
  EXPECT_EQ(answer_text(get_bank_pois(ref.db, 2)), R"([{"id":"bank_m1234_0_0","nameId":null,"hintId":null,"coords":[0,0]}])");
  // The answer does not follow insertion order: equipement was inserted second. The house without
  // a subtype is dropped, since its id and kind are built from it. Map 9 has no row in the maps
  // and is still passed on as mapId.
  EXPECT_EQ(answer_text(get_auction_house_pois(ref.db, 1)),
            R"([{"id":"auction_house_equipement_1_1","coords":[1,1],"kind":"equipement","pictoGfx":null,"mapId":null},)"
            R"({"id":"auction_house_ressources_5_-5","coords":[5,-5],"kind":"ressources","pictoGfx":33,"mapId":9}])");
  // The landing source's probe failing is the answer.
  {
    fx::DenyRead deny(ref.db, "sqlite_master");
    EXPECT_EQ(answer_text(get_bank_pois(ref.db, 1)).rfind("ERROR: lecture de sqlite_master: ", 0), 0u);
    // The network names the landing table in its statement and probes only when that fails.
    EXPECT_EQ(answer_text(get_transport_network(ref.db, 1)).rfind("ERROR", 0), std::string::npos);
  }
  // With the table gone the network's statement fails, which sets off the probe; as that is denied
  // too, its error becomes the answer. Before the drop the same denial went unnoticed.
  ref.exec("DROP TABLE travel_landing");
  fx::DenyRead deny(ref.db, "sqlite_master");
  EXPECT_EQ(answer_text(get_transport_network(ref.db, 1)).rfind("ERROR: lecture de sqlite_master: ", 0), 0u);
}

// The ids come back ascending whatever the insertion order, and zaap 20 is left out because it is
// not activated. An absent table means no zaaps, not an error.
TEST(ActiveZaaps, ActivatedOnlyAndStrictReading) {
  RefDb ref({fx::zaap_row("30", "1"), fx::zaap_row("10", "1"), fx::zaap_row("20", "0"), fx::zaap_row("40", "1")});
  EXPECT_EQ(answer_text(active_zaap_map_ids(ref.db)), "[10,30,40]");
  RefDb none({}, {.without_tables = {"game_zaaps"}});
  EXPECT_EQ(answer_text(active_zaap_map_ids(none.db)), "[]");
  // Unlike a transport point with bad coordinates, an activated zaap whose map id is NULL is not
  // skipped: it fails the whole list, even though zaap 10 reads well.
  RefDb loose({fx::zaap_row("10", "1"), fx::zaap_row("NULL", "1"), fx::zaap_row("NULL", "NULL")}, {.loose = true});
  EXPECT_EQ(answer_text(active_zaap_map_ids(loose.db)).rfind("ERROR: ❌ Lecture des zaaps actifs: Invalid column type", 0),
            0u);
  fx::DenyRead deny(ref.db, "sqlite_master");
  EXPECT_EQ(answer_text(active_zaap_map_ids(ref.db)).rfind("ERROR: lecture de sqlite_master: ", 0), 0u);
}

// Maps 10 and 11 are on level 0 and map 12 on level 2. Map 13 is on world map 9, which has no
// world row, so its spot must count nowhere. Frene is stored in three spellings to show that case
// is ignored when spots are grouped.
std::vector<std::string> harvest_rows() {
  return {fx::world_row(1), fx::subarea_row(5, "1"), fx::map_row(10, 1, 1, 1, "5"), fx::level_row(10, "0"),
          fx::map_row(11, 2, 2, 1, "5"), fx::level_row(11, "0"), fx::map_row(12, 3, 3, 1, "5"),
          fx::level_row(12, "2"), fx::map_row(13, 4, 4, 9, "5"),
          fx::harvest_spot(10, 1, "'Frene'", "'Bucheron'"), fx::harvest_spot(10, 2, "'frene'", "'Bucheron'"),
          fx::harvest_spot(10, 3, "'FRENE'", "'Bucheron'"), fx::harvest_spot(10, 4, "'Chene'", "'Bucheron'"),
          fx::harvest_spot(10, 5, "'Bombu'", "'Bucheron'"), fx::harvest_spot(10, 6, "'Fer'", "'Mineur'"),
          fx::harvest_spot(11, 1, "'Erable'", "'Bucheron'"), fx::harvest_spot(12, 1, "'If'", "'Bucheron'"),
          fx::harvest_spot(13, 1, "'If'", "'Bucheron'")};
}

TEST(ResourceMarkers, OneMarkerPerPlacedMapMostSpotsFirst) {
  RefDb ref(harvest_rows());
  // The three spellings of frene merge into one lower-case type with count 3. Types go by falling
  // count, then by name: bombu and chene both have 1, and bombu comes first although it was
  // inserted later.
  EXPECT_EQ(answer_text(get_resource_map_markers(ref.db, "bois", 1, 0)),
            R"([{"map_id":10,"pos_x":1,"pos_y":1,"types":[{"resource_type":"frene","count":3},)"
            R"({"resource_type":"bombu","count":1},{"resource_type":"chene","count":1}]},)"
            R"({"map_id":11,"pos_x":2,"pos_y":2,"types":[{"resource_type":"erable","count":1}]}])");
  // Only map 12 is on level 2; the maps of level 0 do not show through.
  EXPECT_EQ(answer_text(get_resource_map_markers(ref.db, "bois", 1, 2)),
            R"([{"map_id":12,"pos_x":3,"pos_y":3,"types":[{"resource_type":"if","count":1}]}])");
  EXPECT_EQ(answer_text(get_resource_map_markers(ref.db, "minerais", 1, 0)),
            R"([{"map_id":10,"pos_x":1,"pos_y":1,"types":[{"resource_type":"fer","count":1}]}])");
  // Map 13 does have a spot on world map 9, but that world map is not listed, so nothing is placed
  // there.
  EXPECT_EQ(answer_text(get_resource_map_markers(ref.db, "bois", 9, 0)), "[]");
  // Categories without a profession run nothing, even without the harvest table.
  ref.exec("DROP TABLE harvest_resources");
  // "Bois" is refused along with the unknown names: the category is matched with its exact case,
  // unlike the resource types.
  for (const char* category : {"Bois", "", "fleurs"})
    EXPECT_EQ(answer_text(get_resource_map_markers(ref.db, category, 1, 0)), "[]") << category;
  EXPECT_EQ(answer_text(get_resource_map_markers(ref.db, "bois", 1, 0)),
            "ERROR: ❌ Erreur requête marqueurs ressources: no such table: harvest_resources");
  EXPECT_EQ(answer_text(get_resource_type_totals(ref.db, 1)),
            "ERROR: ❌ Erreur requête totaux ressources: no such table: harvest_resources");
}

// Totals have no level filter: the single "if" comes from map 12 on level 2. A count of 2 would
// mean that map 13 on the unlisted world map had slipped in.
TEST(ResourceTotals, EveryProfessionOnTheShownWorld) {
  RefDb ref(harvest_rows());
  auto totals = get_resource_type_totals(ref.db, 1);
  ASSERT_TRUE(totals.ok()) << totals.error();
  // Members come in no particular order.
  EXPECT_EQ(nlohmann::json::parse(totals->dump()),
            nlohmann::json::parse(R"({"frene":3,"chene":1,"bombu":1,"fer":1,"erable":1,"if":1})"));
  EXPECT_EQ(answer_text(get_resource_type_totals(ref.db, 9)), "{}");
}

TEST(ResourceOverlays, ReadErrorsFailNullTypesAreSkipped) {
  RefDb loose(harvest_rows(), {.loose = true});
  // A spot without a type on map 11, which already has a marker for erable: the marker must stay,
  // without a null type in it.
  loose.exec(fx::harvest_spot(11, 2, "NULL", "'Bucheron'"));
  EXPECT_EQ(answer_text(get_resource_map_markers(loose.db, "bois", 1, 0)).find("null"), std::string::npos);
  auto totals = get_resource_type_totals(loose.db, 1);
  ASSERT_TRUE(totals.ok());
  // The same six types as without the NULL spot: it adds no member of its own.
  EXPECT_EQ(totals->size(), 6u);
  RefDb ref(harvest_rows());
  // The first row reads well and the second raises the overflow, so neither answer may stop at
  // what it has gathered so far.
  ref.exec("DROP TABLE harvest_resources; CREATE VIEW harvest_resources (map_id, cell_id, resource_type, profession) "
           "AS SELECT 10, 1, 'a', 'Bucheron' UNION ALL SELECT abs(-9223372036854775808), 1, 'b', 'Bucheron'");
  EXPECT_EQ(answer_text(get_resource_map_markers(ref.db, "bois", 1, 0)),
            "ERROR: ❌ Erreur lecture marqueurs ressources: integer overflow");
  EXPECT_EQ(answer_text(get_resource_type_totals(ref.db, 1)),
            "ERROR: ❌ Erreur lecture totaux ressources: integer overflow");
}

}  // namespace
}  // namespace pm::world
