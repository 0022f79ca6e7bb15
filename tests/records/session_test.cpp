/*
 * Follows session data from stored JSON to the record sent out, and checks the hunt clues kept
 * with a session. SessionJson is read with snake_case names; `session_info` adds an id and
 * produces the camelCase form, turning coordinates into text. `read_session_json` and
 * `read_session_hunt_clues` take raw text directly.
 */
#include "records/session.hpp"

#include <gtest/gtest.h>

#include "records/cases.hpp"

namespace pm::records {
namespace {

using testing::expect_cases;
using testing::reason_of;

// `current_coords` may be absent from an object but needs its place in an array: `["A", "b"]` is
// refused and `["A", "b", null]` is read. Both coordinates are i32, so 2147483648, one above the
// maximum, fails. Other members, such as `pid`, are ignored.
TEST(RecordsSession, SessionJson) {
  expect_cases<SessionJson>({
      {R"({"name": "A", "source_file": "b"})", R"(ok {"name":"A","source_file":"b","current_coords":null})"},
      {R"({"current_coords": [3, -7], "source_file": "b", "name": "A", "pid": 12})",
       R"(ok {"name":"A","source_file":"b","current_coords":[3,-7]})"},
      {R"(["A", "b", null])", R"(ok {"name":"A","source_file":"b","current_coords":null})"},
      {R"({"source_file": "b"})", "missing field `name`"},
      {R"({"name": "A"})", "missing field `source_file`"},
      {R"({"name": null, "source_file": "b"})", "invalid type: null, expected a string"},
      {R"({"name": "A", "name": "A", "source_file": "b"})", "duplicate field `name`"},
      {R"({"name": "A", "source_file": "b", "current_coords": [3]})", "invalid length 1, expected an array of length 2"},
      {R"({"name": "A", "source_file": "b", "current_coords": [3, 1.5]})",
       "invalid type: floating point `1.5`, expected i32"},
      {R"({"name": "A", "source_file": "b", "current_coords": [3, 2147483648]})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"(["A", "b"])", "invalid length 2, expected struct SessionJson with 3 elements"},
      {R"(["A", "b", null, 1])", "invalid length 4, expected fewer elements in array"},
  });
}

TEST(RecordsSession, SessionInfoFromTheFile) {
  // The id comes from the caller, not from the JSON.
  EXPECT_EQ(serialize_session_info(session_info("s1", read_session_json(R"({"name": "A", "source_file": "b"})"))),
            R"({"id":"s1","name":"A","sourceFile":"b","currentCoords":null})");
  // The coordinates become one string with a space after the comma, `"[3, -7]"`, not a JSON array.
  // Anything that parses this text back depends on that spacing.
  EXPECT_EQ(serialize_session_info(session_info("s2", read_session_json(R"({"name": "A", "source_file": "b", "current_coords": [3, -7]})"))),
            R"({"id":"s2","name":"A","sourceFile":"b","currentCoords":"[3, -7]"})");
  EXPECT_EQ(session_info("s3", read_session_json(R"({"name": "A", "source_file": "b", "current_coords": null})")).currentCoords,
            std::nullopt);
  EXPECT_EQ(reason_of([] { read_session_json(R"({"name": "A"})"); }), "missing field `source_file`");
  // The object itself is complete; the comma after it makes the text invalid JSON, which raises
  // `json::ParseError` and not a message about a member.
  EXPECT_THROW(read_session_json(R"({"name": "A", "source_file": "b"},)"), json::ParseError);
}

// No member is required in an object: `direction` and `step` fall back to 0, the other numbers to
// null. Those two refuse an explicit null. The array form needs all seven positions, `unknown`
// included, so six elements fail.
TEST(RecordsSession, HuntClues) {
  expect_cases<SessionHuntClue>({
      // `unknown` is written only when true.
      {"{}", R"(ok {"nameId":null,"poiId":null,"direction":0,"x":null,"y":null,"step":0})"},
      {R"({"unknown": true, "step": 3, "y": -1, "x": 4, "direction": 2, "poiId": 9, "nameId": 8})",
       R"(ok {"nameId":8,"poiId":9,"direction":2,"x":4,"y":-1,"step":3,"unknown":true})"},
      {R"({"unknown": false, "nameId": null})", R"(ok {"nameId":null,"poiId":null,"direction":0,"x":null,"y":null,"step":0})"},
      {R"([1, 2, 3, 4, 5, 6, true])", R"(ok {"nameId":1,"poiId":2,"direction":3,"x":4,"y":5,"step":6,"unknown":true})"},
      {R"({"direction": null})", "invalid type: null, expected i64"},
      {R"({"unknown": null})", "invalid type: null, expected a boolean"},
      {R"({"step": 1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"nameId": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"x": 1, "x": 2})", "duplicate field `x`"},
      {R"([1, 2, 3, 4, 5, 6, true, 8])", "invalid length 8, expected fewer elements in array"},
      {R"([1, 2, 3, 4, 5, 6])", "invalid length 6, expected struct SessionHuntClue with 7 elements"},
  });
  EXPECT_EQ(read_session_hunt_clues(R"([{}, {"unknown": true}])").size(), 2u);
  // A good first clue does not save the list when the second is bad.
  EXPECT_EQ(reason_of([] { read_session_hunt_clues(R"([{}, {"x": "1"}])"); }), R"(invalid type: string "1", expected i64)");
}

}  // namespace
}  // namespace pm::records
