/*
 * Checks the transport records from the smallest up: positions, passages, steps, connections,
 * points, arrivals, leg ends, legs and path steps. The case tables read a text and compare the
 * record written back, or the exact error. Later tests call the list readers on kept values and
 * the writers on built records. The larger records contain the smaller ones, so a message raised
 * deep inside, such as a bad position, surfaces unchanged from the outer reader.
 */
#include "records/transport.hpp"

#include <gtest/gtest.h>

#include "core/json/write.hpp"
#include "records/cases.hpp"

namespace pm::records {
namespace {

using testing::Case;
using testing::expect_cases;
using testing::parse_keep;
using testing::reason_of;

// The one message for a leg end that fits no shape. It is shared because the leg and list tests
// expect it unchanged from deeper levels.
constexpr const char* kNoVariant = "data did not match any variant of untagged enum TransportLegEnd";

// A position is an array of exactly two i32 values, with no object form. Too few elements names
// the expected length, while too many gives the general surplus message. 3000000000 exceeds the
// i32 maximum of 2147483647, and `1e3` is refused as floating point although it is whole.
TEST(RecordsTransport, MapPosition) {
  expect_cases<MapPos>({
      {"[-20, -34]", "ok [-20,-34]"},
      {"[1, 2, 3]", "invalid length 3, expected fewer elements in array"},
      {"[1]", "invalid length 1, expected an array of length 2"},
      {"[]", "invalid length 0, expected an array of length 2"},
      {"[1.5, 2]", "invalid type: floating point `1.5`, expected i32"},
      {"[1, 1e3]", "invalid type: floating point `1000.0`, expected i32"},
      {"[3000000000, 0]", "invalid value: integer `3000000000`, expected i32"},
      {"[null, 0]", "invalid type: null, expected i32"},
      {R"({"x": 1, "y": 2})", "invalid type: map, expected an array of length 2"},
      {"null", "invalid type: null, expected an array of length 2"},
  });
}

// The two optional members are written differently when none: `conditioned` becomes null and
// `cost_kamas` disappears. Both may be left off the end of the array form, so `[[1, 2], [3, 4]]`
// is enough. The cost here is an i64, wider than the i32 cost of a step, and it may be negative.
TEST(RecordsTransport, Passage) {
  expect_cases<TransportPassage>({
      {R"({"from": [1, 2], "to": [3, 4]})", R"(ok {"from":[1,2],"to":[3,4],"conditioned":null})"},
      {R"({"cost_kamas": 50, "conditioned": true, "to": [3, 4], "from": [1, 2]})",
       R"(ok {"from":[1,2],"to":[3,4],"conditioned":true,"cost_kamas":50})"},
      {R"({"from": [1, 2], "to": [3, 4], "conditioned": null, "cost_kamas": null})",
       R"(ok {"from":[1,2],"to":[3,4],"conditioned":null})"},
      {R"({"from": [1, 2], "to": [3, 4], "cost_kamas": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"from": [1, 2], "to": [3, 4], "cost_kamas": 1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"from": [1, 2], "to": [3, 4], "conditioned": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"from": [1, 2], "from": [1, 2], "to": [3, 4]})", "duplicate field `from`"},
      {R"({"from": null, "to": [3, 4]})", "invalid type: null, expected an array of length 2"},
      {R"({"to": [3, 4]})", "missing field `from`"},
      {"{}", "missing field `from`"},
      {"[[1, 2], [3, 4]]", R"(ok {"from":[1,2],"to":[3,4],"conditioned":null})"},
      {"[[1, 2], [3, 4], false, -7]", R"(ok {"from":[1,2],"to":[3,4],"conditioned":false,"cost_kamas":-7})"},
      {"[[1, 2]]", "invalid length 1, expected struct TransportPassage with 4 elements"},
      {"[[1, 2], [3, 4], null, 5, 6]", "invalid length 5, expected fewer elements in array"},
      {R"("x")", R"(invalid type: string "x", expected struct TransportPassage)"},
  });
}

// Five members are required and six are optional, so an array may stop after `cost_time_s`: five
// elements are read, four are refused. `world_map` has the default 1 but refuses null, whereas
// `to_world_map` accepts null as none. `world_name` and `gate_name` keep whatever JSON they are
// given, be it text, number or object. An integer time is accepted and written as floating point,
// `3` becoming `3.0`, but `5.0` is not accepted for the integer cost.
TEST(RecordsTransport, Step) {
  // The closing brace is left off on purpose so that each case can append members before ending
  // the object.
  const std::string base = R"({"from":[1,2],"to":[3,4],"type":"autopilot","cost_kamas":0,"cost_time_s":2.5)";
  // The matching output, also left open, because `passages` comes last when it is present. Cases
  // that change a member in the middle have to spell out the whole text.
  const std::string written_base =
      R"(ok {"from":[1,2],"to":[3,4],"type":"autopilot","cost_kamas":0,"cost_time_s":2.5,"waypoints":null,)"
      R"("world_map":1,"to_world_map":null,"world_name":null,"gate_name":null)";
  // Absent or null `passages` is dropped from the output, but an empty list is written as `[]`, so
  // the two states survive a round trip.
  expect_cases<TransportStep>({
      // world_map defaults to 1; passages left out when absent.
      {base + "}", written_base + "}"},
      {R"([[1,2],[3,4],"autopilot",0,2.5])", written_base + "}"},
      {base + R"(,"to_world_map":null,"waypoints":null,"passages":null})", written_base + "}"},
      {base + R"(,"passages":[]})", written_base + R"(,"passages":[]})"},
      {base + R"(,"passages":[{"from":[1,2],"to":[1,3],"cost_kamas":20}]})",
       written_base + R"(,"passages":[{"from":[1,2],"to":[1,3],"conditioned":null,"cost_kamas":20}]})"},
      {base + R"(,"world_map":null})", "invalid type: null, expected i32"},
      {base + R"(,"world_map":-2,"to_world_map":3})",
       R"(ok {"from":[1,2],"to":[3,4],"type":"autopilot","cost_kamas":0,"cost_time_s":2.5,"waypoints":null,)"
       R"("world_map":-2,"to_world_map":3,"world_name":null,"gate_name":null})"},
      {base + R"(,"waypoints":[[1,2],[2,2]],"world_name":{"id":7,"fr":"Incarnam"},"gate_name":5})",
       R"(ok {"from":[1,2],"to":[3,4],"type":"autopilot","cost_kamas":0,"cost_time_s":2.5,"waypoints":[[1,2],[2,2]],)"
       R"("world_map":1,"to_world_map":null,"world_name":{"id":7,"fr":"Incarnam"},"gate_name":5})"},
      {base + R"(,"world_name":"Astrub"})",
       R"(ok {"from":[1,2],"to":[3,4],"type":"autopilot","cost_kamas":0,"cost_time_s":2.5,"waypoints":null,)"
       R"("world_map":1,"to_world_map":null,"world_name":"Astrub","gate_name":null})"},
      {base + R"(,"waypoints":[[1,2,3]]})", "invalid length 3, expected fewer elements in array"},
      {base + R"(,"passages":[{"from":[1,2]}]})", "missing field `to`"},
      {R"({"from":[1,2],"to":[3,4],"type":"zaap","cost_kamas":2147483648,"cost_time_s":1})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"from":[1,2],"to":[3,4],"type":"zaap","cost_kamas":5.0,"cost_time_s":1})",
       "invalid type: floating point `5.0`, expected i32"},
      {R"({"from":[1,2],"to":[3,4],"type":"zaap","cost_kamas":5,"cost_time_s":"1"})",
       R"(invalid type: string "1", expected f64)"},
      {R"({"from":[1,2],"to":[3,4],"type":null,"cost_kamas":5,"cost_time_s":1})", "invalid type: null, expected a string"},
      {R"({"from":[1,2],"to":[3,4],"type":"a","type":"b","cost_kamas":5,"cost_time_s":1})", "duplicate field `type`"},
      {R"({"from":[1,2],"to":[3,4],"type":"zaap","cost_kamas":5,"cost_time_s":3,"extra":{"deep":[1,{}]}})",
       R"(ok {"from":[1,2],"to":[3,4],"type":"zaap","cost_kamas":5,"cost_time_s":3.0,"waypoints":null,)"
       R"("world_map":1,"to_world_map":null,"world_name":null,"gate_name":null})"},
      {R"({"from":[1,2],"to":[3,4],"type":"zaap","cost_kamas":5})", "missing field `cost_time_s`"},
      {R"([[1,2],[3,4],"autopilot",0])", "invalid length 4, expected struct TransportStep with 11 elements"},
      {R"([[1,2],[3,4],"zaap",10,1.5,null,1,null,null,null,null,0])", "invalid length 12, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct TransportStep"},
  });
}

// `unreachable` is the one optional member; it is written as null when none and may be left off
// the array form, so five of the six elements are enough. Totals are not checked against the
// steps: `-5` kamas with no steps is read as it stands.
TEST(RecordsTransport, Connection) {
  // A valid step, repeated three times below in front of one without `to`. The failure in the
  // fourth element must still fail the whole connection.
  const std::string step = R"({"from":[1,2],"to":[3,4],"type":"zaap","cost_kamas":0,"cost_time_s":1})";
  // In the case with `"steps": [[1, 2]]`, the inner array is taken as a step in array form, not as
  // a position. Its first element `1` is therefore read as `from`, which explains the complaint
  // about an array of length 2.
  expect_cases<TransportConnection>({
      {R"({"from": [1, 2], "to": [3, 4], "steps": [], "total_kamas": 0, "total_time_s": 0})",
       R"(ok {"from":[1,2],"to":[3,4],"steps":[],"total_kamas":0,"total_time_s":0.0,"unreachable":null})"},
      {R"({"unreachable": true, "total_time_s": 1.5, "total_kamas": -5, "steps": [], "to": [3, 4], "from": [1, 2]})",
       R"(ok {"from":[1,2],"to":[3,4],"steps":[],"total_kamas":-5,"total_time_s":1.5,"unreachable":true})"},
      {R"([[1, 2], [3, 4], [], 0, 0])",
       R"(ok {"from":[1,2],"to":[3,4],"steps":[],"total_kamas":0,"total_time_s":0.0,"unreachable":null})"},
      {R"({"from": [1, 2], "to": [3, 4], "steps": [], "total_kamas": 0, "total_time_s": 0, "unreachable": "yes"})",
       R"(invalid type: string "yes", expected a boolean)"},
      {R"({"from": [1, 2], "to": [3, 4], "steps": [], "total_kamas": 1e3, "total_time_s": 0})",
       "invalid type: floating point `1000.0`, expected i32"},
      {R"({"from": [1, 2], "to": [3, 4], "steps": null, "total_kamas": 0, "total_time_s": 0})",
       "invalid type: null, expected a sequence"},
      {R"({"from": [1, 2], "to": [3, 4], "steps": [], "steps": [], "total_kamas": 0, "total_time_s": 0})",
       "duplicate field `steps`"},
      {R"({"from": [1, 2], "to": [3, 4], "total_kamas": 0, "total_time_s": 0})", "missing field `steps`"},
      {R"({"to": [3, 4], "total_kamas": 0, "total_time_s": 0})", "missing field `from`"},
      {R"({"from": [1, 2], "to": [3, 4], "steps": [)" + step + "," + step + "," + step +
           R"(,{"from":[1,2]}], "total_kamas": 0, "total_time_s": 0})",
       "missing field `to`"},
      {R"({"from": [1, 2], "to": [3, 4], "steps": [[1, 2]], "total_kamas": 0, "total_time_s": 0})",
       "invalid type: integer `1`, expected an array of length 2"},
      {R"([[1, 2], [3, 4], [], 0])", "invalid length 4, expected struct TransportConnection with 6 elements"},
      {R"([[1, 2], [3, 4], [], 0, 0, null, 1])", "invalid length 7, expected fewer elements in array"},
      {R"("route")", R"(invalid type: string "route", expected struct TransportConnection)"},
      {"null", "invalid type: null, expected struct TransportConnection"},
  });
}

// Points and arrivals are tested together because an arrival may hold a point in its `poi` member.
TEST(RecordsTransport, PointAndArrival) {
  // `coords` is the only required member of the object. The array form is stricter: `["zaap", [4,
  // -18]]` is refused although `hint_id` and `name` are optional, and null has to fill the gap. In
  // the output `hint_id` stands between `coords` and `name` whatever the input order.
  expect_cases<TransportPoint>({
      // hint_id is left out when none, type and name are null.
      {R"({"coords": [4, -18]})", R"(ok {"type":null,"coords":[4,-18],"name":null})"},
      {R"({"name": "Astrub", "hint_id": 12, "coords": [4, -18], "type": "zaap"})",
       R"(ok {"type":"zaap","coords":[4,-18],"hint_id":12,"name":"Astrub"})"},
      {R"(["zaap", [4, -18], 12, null])", R"(ok {"type":"zaap","coords":[4,-18],"hint_id":12,"name":null})"},
      {R"(["zaap", [4, -18]])", "invalid length 2, expected struct TransportPoint with 4 elements"},
      {R"(["zaap", [4, -18], null, null, 1])", "invalid length 5, expected fewer elements in array"},
      {R"({"coords": [4, -18], "hint_id": 1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"coords": [4, -18], "hint_id": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"coords": null})", "invalid type: null, expected an array of length 2"},
      {R"({"coords": [4, -18], "name": "a", "name": "b"})", "duplicate field `name`"},
      {R"({"type": "zaap"})", "missing field `coords`"},
  });
  // An absent `poi` is written as null and, in the array form, null must hold its place in front
  // of `dest`. `world` is required and is an i64, unlike the i32 `world_map` of a step.
  expect_cases<TransportArrival>({
      {R"({"dest": [1, 2], "world": 1})", R"(ok {"poi":null,"dest":[1,2],"world":1})"},
      {R"([null, [1, 2], 1])", R"(ok {"poi":null,"dest":[1,2],"world":1})"},
      {R"({"poi": {"coords": [0, 0], "type": "zaap"}, "dest": [1, 2], "world": -1})",
       R"(ok {"poi":{"type":"zaap","coords":[0,0],"name":null},"dest":[1,2],"world":-1})"},
      {R"({"dest": [1, 2]})", "missing field `world`"},
      {R"({"dest": [1, 2], "world": null})", "invalid type: null, expected i64"},
      {R"({"dest": [1, 2], "world": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"dest": [1, 2], "world": 1, "world": 1})", "duplicate field `world`"},
      {R"([null, [1, 2]])", "invalid length 2, expected struct TransportArrival with 3 elements"},
      {R"([null, [1, 2], 1, 1])", "invalid length 4, expected fewer elements in array"},
  });
}

// A leg end has no tag, so the first shape that fits decides and members belonging to other shapes
// are dropped: `{"map": 5, "bank": [1, 2]}` becomes a map. A shape that fails to read is passed
// over without an error, so with `"map": "5"` the same object becomes a bank. `poi` likewise wins
// over `arrival`, even when `arrival` is written first. Changing the order of the attempts would
// change the meaning of inputs that fit several shapes.
TEST(RecordsTransport, LegEndTriesTheShapesInOrder) {
  // The detailed reasons are lost here: a repeated `map`, a number out of range and a position
  // with three elements all end in the same text. Coordinates need their `world`, so `{"coords":
  // [1, 2]}` alone matches nothing.
  expect_cases<TransportLegEnd>({
      {R"({"map": 88})", R"(ok {"map":88})"},
      {R"({"map": -3})", R"(ok {"map":-3})"},
      {R"({"map": 5, "bank": [1, 2]})", R"(ok {"map":5})"},
      {R"({"map": "5", "bank": [1, 2]})", R"(ok {"bank":[1,2]})"},
      {R"({"map": 12, "coords": [1, 2], "world": 3})", R"(ok {"map":12})"},
      {R"({"world": 1, "coords": [1, 2]})", R"(ok {"coords":[1,2],"world":1})"},
      {R"({"poi": {"coords": [4, -18]}})", R"(ok {"poi":{"type":null,"coords":[4,-18],"name":null}})"},
      {R"({"poi": ["zaap", [4, -18], 12, null]})", R"(ok {"poi":{"type":"zaap","coords":[4,-18],"hint_id":12,"name":null}})"},
      {R"({"arrival": {"dest": [1, 2], "world": 1}, "poi": {"coords": [0, 0]}})",
       R"(ok {"poi":{"type":null,"coords":[0,0],"name":null}})"},
      {R"({"arrival": {"dest": [1, 2], "world": 1}})", R"(ok {"arrival":{"poi":null,"dest":[1,2],"world":1}})"},
      {R"({"arrival": [null, [1, 2], 1]})", R"(ok {"arrival":{"poi":null,"dest":[1,2],"world":1}})"},
      // Nothing fits: one message whatever made each shape fail.
      {R"({"map": "5"})", kNoVariant},
      {R"({"map": 5.5})", kNoVariant},
      {R"({"map": null})", kNoVariant},
      {R"({"map": 9223372036854775808})", kNoVariant},
      {R"({"map": 1, "map": 2})", kNoVariant},
      {R"({"coords": [1, 2]})", kNoVariant},
      {R"({"bank": [1, 2, 3]})", kNoVariant},
      {R"({"poi": ["zaap", [4, -18]]})", kNoVariant},
      {R"({"poi": null})", kNoVariant},
      {R"({"arrival": {"dest": [1, 2]}})", kNoVariant},
      {"{}", kNoVariant},
      {"[1, 2]", kNoVariant},
      {"5", kNoVariant},
      {"null", kNoVariant},
  });
}

// Ends are converted while the object is walked, and absent members are looked for afterwards. So
// `{"to": {"map": "x"}}` reports the bad `to`, not the missing `from`. A null end counts as
// present and fails to match a shape, which gives a different message from leaving it out. Unknown
// members are dropped inside an end as well, as with `note`.
TEST(RecordsTransport, Leg) {
  expect_cases<TransportLeg>({
      {R"({"from": {"map": 88}, "to": {"bank": [-31, -56]}})", R"(ok {"from":{"map":88},"to":{"bank":[-31,-56]}})"},
      {R"({"to": {"map": 2}, "extra": 1, "from": {"coords": [1, 2], "world": 1, "note": "x"}})",
       R"(ok {"from":{"coords":[1,2],"world":1},"to":{"map":2}})"},
      {R"([{"map": 1}, {"map": 2}])", R"(ok {"from":{"map":1},"to":{"map":2}})"},
      {R"({"from": {"map": 1}})", "missing field `to`"},
      {"{}", "missing field `from`"},
      {R"({"to": {"map": "x"}})", kNoVariant},
      {R"({"from": {"map": 1}, "to": null})", kNoVariant},
      {R"({"from": {"map": 1}, "from": {"map": 2}, "to": {"map": 3}})", "duplicate field `from`"},
      {"[]", "invalid length 0, expected struct TransportLeg with 2 elements"},
      {R"([{"map": 1}])", "invalid length 1, expected struct TransportLeg with 2 elements"},
      {R"([{"map": 1}, {"map": 2}, {"map": 3}])", "invalid length 3, expected fewer elements in array"},
      {R"("leg")", R"(invalid type: string "leg", expected struct TransportLeg)"},
  });
}

// `direction` is written as null when none, while `x` and `y` are left out, and independently: the
// array with null for `x` and 2 for `y` writes `y` alone. All five positions are needed in the
// array form. The id is text, so the number `1` is refused, and the coordinates are limited to
// i32.
TEST(RecordsTransport, PathStep) {
  expect_cases<PathStep>({
      {R"({"id": "123", "transit": false})", R"(ok {"direction":null,"transit":false,"id":"123"})"},
      {R"({"y": -4, "x": 3, "id": "1", "transit": true, "direction": "top"})",
       R"(ok {"direction":"top","transit":true,"id":"1","x":3,"y":-4})"},
      {R"(["left", true, "1", null, 2])", R"(ok {"direction":"left","transit":true,"id":"1","y":2})"},
      {R"(["left", true, "1"])", "invalid length 3, expected struct PathStep with 5 elements"},
      {R"(["left", true, "1", 1, 2, 3])", "invalid length 6, expected fewer elements in array"},
      {R"({"id": "1"})", "missing field `transit`"},
      {R"({"id": "1", "transit": null})", "invalid type: null, expected a boolean"},
      {R"({"id": 1, "transit": true})", "invalid type: integer `1`, expected a string"},
      {R"({"id": "1", "transit": true, "x": 2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"id": "1", "transit": true, "x": 1.5})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"id": "1", "id": "2", "transit": true})", "duplicate field `id`"},
  });
}

// The list readers work on values from `parse_keep` and accept both forms of an element. They
// throw on the first bad element and do not return the good ones before it.
TEST(RecordsTransport, ListReaders) {
  // The first leg is an object and the second an array; the results are compared as typed ends, so
  // the chosen shape is checked as well.
  EXPECT_EQ(read_transport_legs(parse_keep(R"([{"from": {"map": 1}, "to": {"map": 2}}, [{"map": 3}, {"bank": [0, 0]}]])")),
            (std::vector<TransportLeg>{{LegEndMap{1}, LegEndMap{2}}, {LegEndMap{3}, LegEndBank{{0, 0}}}}));
  // The nesting is list, passage, position: one passage with two positions and neither optional
  // member.
  EXPECT_EQ(read_transport_passages(parse_keep("[[[1, 2], [1, 3]]]")),
            (std::vector<TransportPassage>{{{1, 2}, {1, 3}, std::nullopt, std::nullopt}}));
  EXPECT_TRUE(read_transport_steps(parse_keep("[]")).empty());

  // A value that is not a list fails against the sequence; in the next check the list is fine and
  // the same string fails against the leg.
  EXPECT_EQ(reason_of([] { read_transport_legs(parse_keep(R"("x")")); }),
            R"(invalid type: string "x", expected a sequence)");
  EXPECT_EQ(reason_of([] { read_transport_legs(parse_keep(R"(["x"])")); }),
            R"(invalid type: string "x", expected struct TransportLeg)");
  // The second leg has an empty object as its `to`, which fits no shape, so the message is the
  // general one and says nothing of the position in the list.
  EXPECT_EQ(reason_of([] {
              read_transport_legs(parse_keep(R"([{"from": {"map": 1}, "to": {"map": 2}}, {"from": {"map": 1}, "to": {}}])"));
            }),
            kNoVariant);
  EXPECT_EQ(reason_of([] { read_transport_steps(parse_keep("[true]")); }),
            "invalid type: boolean `true`, expected struct TransportStep");
  // This is one passage holding a single position, hence length 1, not a list of bare positions.
  EXPECT_EQ(reason_of([] { read_transport_passages(parse_keep("[[[1, 2]]]")); }),
            "invalid length 1, expected struct TransportPassage with 4 elements");
}

// Here the records are built in code, so the output is checked without relying on the readers. The
// smaller writers add named members to an object that the caller owns.
TEST(RecordsTransport, Writers) {
  // The values are positional: after the time come no waypoints, world map 1, and none for the
  // last four members. A member added to the struct in the middle would shift them.
  TransportStep step{{1, 2}, {3, 4}, "zaap", 10, 1.5, std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt};
  const TransportConnection connection{{1, 2}, {3, 4}, {step}, 10, 1.5, std::nullopt};
  // The nested step shows both treatments of none at once: `waypoints` appears as null while
  // `passages` is missing altogether.
  EXPECT_EQ(serialize_transport_connection(connection),
            R"({"from":[1,2],"to":[3,4],"steps":[{"from":[1,2],"to":[3,4],"type":"zaap","cost_kamas":10,)"
            R"("cost_time_s":1.5,"waypoints":null,"world_map":1,"to_world_map":null,"world_name":null,"gate_name":null}],)"
            R"("total_kamas":10,"total_time_s":1.5,"unreachable":null})");

  // There is no hint id, so `hint_id` must not appear wherever this point is written below,
  // including inside the arrival.
  const TransportPoint point{"zaap", {4, -18}, std::nullopt, "Astrub"};
  const TransportArrival arrival{point, {1, 2}, 1};
  // Starts without members; the calls below add theirs one after another, and the expected text
  // depends on that order.
  json::Value object;
  serialize_transport_point_entry(object, "poi", point);
  serialize_transport_arrival_entry(object, "arrival", arrival);
  // The member name is chosen by the caller and the value is the leg end itself. Coordinates put
  // `coords` and `world` directly in that value, with no wrapper naming the shape.
  serialize_transport_leg_end_entry(object, "from", LegEndCoords{{1, 2}, 3});
  // None still adds the member, with null as its value.
  serialize_field_waypoints(object, std::nullopt);
  // The passage has a condition but no cost, so `conditioned` is written and `cost_kamas` is left
  // out.
  serialize_field_passages(object, {TransportPassage{{0, 0}, {0, 1}, true, std::nullopt}});
  EXPECT_EQ(json::to_compact(object),
            R"({"poi":{"type":"zaap","coords":[4,-18],"name":"Astrub"},)"
            R"("arrival":{"poi":{"type":"zaap","coords":[4,-18],"name":"Astrub"},"dest":[1,2],"world":1},)"
            R"("from":{"coords":[1,2],"world":3},"waypoints":null,"passages":[{"from":[0,0],"to":[0,1],"conditioned":true}]})");

  // A point and an arrival are each wrapped in a member naming their shape, `poi` or `arrival`.
  // That name is what lets the reader tell them apart, and the arrival carries a `poi` of its own
  // one level deeper, where it does not take part in the choice.
  EXPECT_EQ(json::to_compact(serialize_transport_legs({{LegEndPoint{point}, LegEndArrival{arrival}}})),
            R"([{"from":{"poi":{"type":"zaap","coords":[4,-18],"name":"Astrub"}},)"
            R"("to":{"arrival":{"poi":{"type":"zaap","coords":[4,-18],"name":"Astrub"},"dest":[1,2],"world":1}}}])");
}

}  // namespace
}  // namespace pm::records
