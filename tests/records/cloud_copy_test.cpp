/*
 * Pins how the cloud copy records read and write: tables of JSON text go through expect_cases,
 * which compares the compact result or the reader's reason exactly. Steps and schedules are tried
 * alone first, then within sequences and circuits, then within the blobs that hold those. Records
 * come as objects or as arrays, and the cases fix what may be left out in each form. The last test
 * takes one filled blob through reading and writing and back.
 */
#include "records/cloud_copy.hpp"

#include <gtest/gtest.h>

#include "core/json/write.hpp"
#include "records/cases.hpp"

namespace pm::records {
namespace {

using testing::expect_cases;
using testing::parse_keep;

// Already in written form, compact, in field order and with its nulls spelled out, so it serves as
// input and as expected output. It must begin with a brace directly followed by a member, because
// the dungeon cases cut that brace off and put circuitId in front.
const std::string kSchedule =
    R"({"id":"sc1","entityType":"sequence","enabled":true,"days":"[1,3]","startTime":null,"endTime":null,)"
    R"("slots":[{"id":"s1","startTime":"08:00","endTime":"09:00","day":1}]})";

// direction and actions may be left out of an object, but an array must carry all four values,
// with null for nothing, so [7, 2] is refused. The two large stepOrder values fail differently:
// 9223372036854775808 still parses as an integer and is out of range for i64, while
// 18446744073709551616 is past the unsigned 64-bit limit, turns into a floating point and is
// refused for its type.
TEST(RecordsCloudCopy, StepEntry) {
  expect_cases<StepEntry>({
      {R"({"mapId":5,"stepOrder":1,"direction":"left","actions":"[]"})",
       R"(ok {"mapId":5,"stepOrder":1,"direction":"left","actions":"[]"})"},
      {R"({"stepOrder":-2,"mapId":-9223372036854775808,"x":[1]})",
       R"(ok {"mapId":-9223372036854775808,"stepOrder":-2,"direction":null,"actions":null})"},
      {"[7, 2, null, null]", R"(ok {"mapId":7,"stepOrder":2,"direction":null,"actions":null})"},
      {"[7, 2]", "invalid length 2, expected struct StepEntry with 4 elements"},
      {"{}", "missing field `mapId`"},
      {R"({"mapId":"5"})", R"(invalid type: string "5", expected i64)"},
      {R"({"mapId":12.0,"stepOrder":1})", "invalid type: floating point `12.0`, expected i64"},
      {R"({"mapId":1,"stepOrder":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"mapId":1,"stepOrder":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected i64"},
      {"[1, 2, null, null, 5]", "invalid length 5, expected fewer elements in array"},
      {"[1]", "invalid length 1, expected struct StepEntry with 4 elements"},
      {R"({"mapId":1,"stepOrder":2,"direction":3})", "invalid type: integer `3`, expected a string"},
      {"true", "invalid type: boolean `true`, expected struct StepEntry"},
  });
}

// days holds its list as text, so "[1,3]" in quotes is read and a real [1,3] is refused. slots has
// no default: null is refused too, and an array of six values stops just before it, at position 7.
TEST(RecordsCloudCopy, ScheduleEntry) {
  expect_cases<ScheduleEntry>({
      {kSchedule, "ok " + kSchedule},
      {R"({"id":"a","entityType":"any","enabled":false,"slots":[]})",
       R"(ok {"id":"a","entityType":"any","enabled":false,"days":null,"startTime":null,"endTime":null,"slots":[]})"},
      {R"({"id":"a","entityType":"c","enabled":true,"days":[1,3],"slots":[]})",
       "invalid type: sequence, expected a string"},
      {R"({"id":"a","entityType":"c","enabled":1,"slots":[]})", "invalid type: integer `1`, expected a boolean"},
      {R"({"id":"a","entityType":"c","enabled":true})", "missing field `slots`"},
      {R"({"id":"a","entityType":"c","enabled":true,"slots":null})", "invalid type: null, expected a sequence"},
      {R"(["a","c",true,null,null,null])", "invalid length 6, expected struct ScheduleEntry with 7 elements"},
  });
}

TEST(RecordsCloudCopy, SequenceEntryAndBlob) {
  // Expected both for an object without schedules and for an array of five values: in either form
  // schedules becomes an empty list when left out, though an explicit null is refused.
  const std::string empty =
      R"(ok {"sequenceId":"q","name":"n","description":null,"isDefault":false,"steps":[],"schedules":[]})";
  // An error inside a step surfaces in the step's own words, "missing field `mapId`", with nothing
  // added about the sequence or the step it came from.
  expect_cases<SequenceEntry>({
      {R"({"sequenceId":"q","name":"n","isDefault":false,"steps":[]})", empty},
      {R"(["q","n",null,false,[]])", empty},
      {R"({"sequenceId":"q","name":"n","isDefault":false,"steps":[],"schedules":null})",
       "invalid type: null, expected a sequence"},
      {R"({"sequenceid":"q","name":"n","isDefault":false,"steps":[]})", "missing field `sequenceId`"},
      {R"({"sequenceId":"q","name":"n","isDefault":1,"steps":[]})", "invalid type: integer `1`, expected a boolean"},
      {R"({"sequenceId":"q","name":"n","isDefault":true,"steps":[{}]})", "missing field `mapId`"},
      {R"(["q","n",null,false])", "invalid length 4, expected struct SequenceEntry with 6 elements"},
  });
  expect_cases<SequencesBlob>({
      {R"({"sequences":[]})", R"(ok {"sequences":[]})"},
      {"[]", "invalid length 0, expected struct SequencesBlob with 1 element"},
      {"{}", "missing field `sequences`"},
      {R"({"sequences":null})", "invalid type: null, expected a sequence"},
  });
}

TEST(RecordsCloudCopy, CircuitEntry) {
  const std::string bare = R"(ok {"circuitId":"c","name":"n","description":null,"bankStrategy":null,)"
                           R"("bankCoords":null,"isDefault":false,"transportExclusions":null,"extraBlocks":null,)"
                           R"("blocks":null,"loopClosed":null,"createdAt":null,"updatedAt":null,"items":[],"schedules":[]})";
  // Ten values end after loopClosed. createdAt and updatedAt, positions 11 and 12, are passed
  // over, so the first gap that counts is items at 13 and the length reported is 12. schedules is
  // required in the array here, unlike in SequenceEntry, so thirteen values are refused as well.
  // blocks is text: its inner quotes are escaped again on writing, and a real list is refused.
  expect_cases<CircuitEntry>({
      {R"({"circuitId":"c","name":"n","isDefault":false,"items":[],"schedules":[]})", bare},
      {R"(["c","n",null,null,null,false,null,null,null,null,null,null,[],[]])", bare},
      {R"({"circuitId":"c","name":"n","isDefault":false,"loopClosed":true,"blocks":"[{\"type\":\"sequence\"}]",)"
       R"("items":[{"sequenceId":"q","itemOrder":1,"repeatCount":-1}],"schedules":[]})",
       R"(ok {"circuitId":"c","name":"n","description":null,"bankStrategy":null,"bankCoords":null,"isDefault":false,)"
       R"("transportExclusions":null,"extraBlocks":null,"blocks":"[{\"type\":\"sequence\"}]","loopClosed":true,)"
       R"("createdAt":null,"updatedAt":null,"items":[{"sequenceId":"q","itemOrder":1,"repeatCount":-1}],"schedules":[]})"},
      {R"({"circuitId":"c","name":"n","isDefault":false,"blocks":[],"items":[],"schedules":[]})",
       "invalid type: sequence, expected a string"},
      {R"({"circuitId":"c","isDefault":false,"schedules":[]})", "missing field `name`"},
      {R"(["c","n",null,null,null,false,null,null,null,null])",
       "invalid length 12, expected struct CircuitEntry with 14 elements"},
      {R"(["c","n",null,null,null,false,null,null,null,null,null,null,[]])",
       "invalid length 13, expected struct CircuitEntry with 14 elements"},
  });
  // repeatCount is required and takes the whole i64 range: the largest value passes here, and -1
  // passes in the circuit case above.
  expect_cases<ItemEntry>({
      {R"(["q",1,9223372036854775807])", R"(ok {"sequenceId":"q","itemOrder":1,"repeatCount":9223372036854775807})"},
      {R"({"sequenceId":"q","itemOrder":1})", "missing field `repeatCount`"},
      {R"(["q",1])", "invalid length 2, expected struct ItemEntry with 3 elements"},
  });
}

TEST(RecordsCloudCopy, CircuitsBlobAndDungeonSchedules) {
  // Cutting the first brace and putting circuitId ahead gives one flat object,
  // {"circuitId":"c","id":"sc1",...}, with no schedule nested inside. This is also the order in
  // which it is written.
  const std::string dungeon = R"({"circuitId":"c",)" + kSchedule.substr(1);
  // Left out or null, dungeonSchedules is dropped from the output, while [] is written as [], so
  // nothing and empty stay apart. A dungeon entry must be an object, though its slots may be
  // arrays. With a bad enabled and no circuitId, the missing circuitId is what gets reported. A
  // slot with five values is refused in other words than a StepEntry with too many.
  expect_cases<CircuitsBlob>({
      {R"({"circuits":[]})", R"(ok {"circuits":[]})"},
      {R"({"circuits":[],"dungeonSchedules":null})", R"(ok {"circuits":[]})"},
      {R"({"circuits":[],"dungeonSchedules":[]})", R"(ok {"circuits":[],"dungeonSchedules":[]})"},
      {"[[]]", R"(ok {"circuits":[]})"},
      {R"({"circuits":[],"dungeonSchedules":[)" + dungeon + "]}",
       R"(ok {"circuits":[],"dungeonSchedules":[)" + dungeon + "]}"},
      // Keys of no record sit among the schedule's and are skipped; slots may be arrays.
      {R"({"circuits":[],"dungeonSchedules":[{"extra":1,"id":"d","entityType":"dungeon","enabled":false,)"
       R"("circuitId":"c","slots":[["s","1","2",3]]}]})",
       R"(ok {"circuits":[],"dungeonSchedules":[{"circuitId":"c","id":"d","entityType":"dungeon","enabled":false,)"
       R"("days":null,"startTime":null,"endTime":null,"slots":[{"id":"s","startTime":"1","endTime":"2","day":3}]}]})"},
      {R"({"circuits":[],"dungeonSchedules":[{"enabled":"x","entityType":"dungeon"}]})", "missing field `circuitId`"},
      {R"({"circuits":[],"dungeonSchedules":[{"circuitId":"c","id":"d","entityType":"dungeon","enabled":true}]})",
       "missing field `slots`"},
      {R"({"circuits":[],"dungeonSchedules":[["c","d"]]})",
       "invalid type: sequence, expected struct DungeonScheduleEntry"},
      {R"({"circuits":[],"dungeonSchedules":[{"circuitId":"c","id":"d","entityType":"x","enabled":true,)"
       R"("slots":[["s","1","2",3,4]]}]})",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"circuits":[],"dungeonSchedules":[{"circuitId":"c","circuitId":"e"}]})", "duplicate field `circuitId`"},
      {"{}", "missing field `circuits`"},
  });
}

TEST(RecordsCloudCopy, LoadSaveLoadGivesTheSameDocument) {
  // Must be exactly what the writer gives, with fields in order, no spaces and no optional member
  // left out, since it is compared as text. The two timestamps, one with a space and one with a T,
  // have to come back as they were given.
  const std::string text =
      R"({"circuits":[{"circuitId":"c","name":"n","description":"d","bankStrategy":"s","bankCoords":"[1,2]",)"
      R"("isDefault":false,"transportExclusions":"[]","extraBlocks":"{}","blocks":"[]","loopClosed":false,)"
      R"("createdAt":"2024-01-01 10:00:00","updatedAt":"2024-01-02T10:00:00","items":[],"schedules":[)" +
      kSchedule + R"(]}],"dungeonSchedules":[{"circuitId":"c",)" + kSchedule.substr(1) + "]}";
  const auto blob = json::read<CircuitsBlob>(parse_keep(text));
  EXPECT_EQ(json::to_compact(json::write(blob)), text);
  // Reads the written value directly, without text in between, and compares whole records.
  EXPECT_EQ(json::read<CircuitsBlob>(json::write(blob)), blob);
}

}  // namespace
}  // namespace pm::records
