/*
 * Checks reading, writing and member lookup for schedule slots. SlotEntry goes through the case
 * table from plain text, then as a list from values kept by `parse_keep`, and the two routes word
 * one error differently. The last test covers the writer and the functions that turn a member name
 * into its position.
 */
#include "records/schedule_slot.hpp"

#include <gtest/gtest.h>

#include "core/json/write.hpp"
#include "records/cases.hpp"

namespace pm::records {
namespace {

using testing::expect_cases;
using testing::parse_keep;
using testing::reason_of;

// Times are plain strings and are not checked: `later` and an empty text pass, and `day` may be
// negative. Only the shape and the i64 range of `day` can fail.
TEST(RecordsScheduleSlot, Reader) {
  // The same result is expected from ordered members, shuffled members with an unknown one, and
  // the array form.
  const std::string slot = R"(ok {"id":"slot_1","startTime":"08:00","endTime":"10:30","day":2})";
  expect_cases<SlotEntry>({
      {R"({"id": "slot_1", "startTime": "08:00", "endTime": "10:30", "day": 2})", slot},
      {R"({"day": 2, "note": {}, "endTime": "10:30", "startTime": "08:00", "id": "slot_1"})", slot},
      {R"(["slot_1", "08:00", "10:30", 2])", slot},
      {R"({"id": "a", "startTime": "later", "endTime": "", "day": -1})",
       R"(ok {"id":"a","startTime":"later","endTime":"","day":-1})"},
      {R"({"id": "a", "startTime": "08:00", "endTime": "09:00"})", "missing field `day`"},
      {"{}", "missing field `id`"},
      {R"({"id": "a", "startTime": "08:00", "endTime": "09:00", "day": 1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"id": "a", "startTime": "08:00", "endTime": "09:00", "day": "1"})", R"(invalid type: string "1", expected i64)"},
      {R"({"id": "a", "startTime": "08:00", "endTime": "09:00", "day": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id": null, "startTime": "08:00", "endTime": "09:00", "day": 1})", "invalid type: null, expected a string"},
      {R"({"id": "a", "id": "b", "startTime": "08:00", "endTime": "09:00", "day": 1})", "duplicate field `id`"},
      {R"(["a", "08:00", "09:00"])", "invalid length 3, expected struct SlotEntry with 4 elements"},
      {R"(["a", "08:00", "09:00", 1, 2])", "invalid length 5, expected fewer elements in array"},
      {"3", "invalid type: integer `3`, expected struct SlotEntry"},
  });
}

TEST(RecordsScheduleSlot, BufferedSlotList) {
  EXPECT_EQ(read_slot_entries(parse_keep(R"([["a", "08:00", "09:00", 1], {"id": "b", "startTime": "1", "endTime": "2", "day": 0}])")),
            (std::vector<SlotEntry>{{"a", "08:00", "09:00", 1}, {"b", "1", "2", 0}}));
  // In a buffered list, a slot that is too long is reported as `expected 4 elements in sequence`;
  // read straight from text, the same slot gives `expected fewer elements in array`.
  EXPECT_EQ(reason_of([] { read_slot_entries(parse_keep(R"([["a", "08:00", "09:00", 1, 2]])")); }),
            "invalid length 5, expected 4 elements in sequence");
  // A slot that is too short gives the same message on both routes.
  EXPECT_EQ(reason_of([] { read_slot_entries(parse_keep(R"([["a", "08:00", "09:00"]])")); }),
            "invalid length 3, expected struct SlotEntry with 4 elements");
  EXPECT_EQ(reason_of([] { read_slot_entries(parse_keep("null")); }), "invalid type: null, expected a sequence");
  EXPECT_EQ(reason_of([] { read_slot_entries(parse_keep(R"([{"id": "a"}])")); }), "missing field `startTime`");
}

TEST(RecordsScheduleSlot, WriterAndMemberNames) {
  EXPECT_EQ(json::to_compact(write_slot_entry({"s", "00:00", "24:00", 6})),
            R"({"id":"s","startTime":"00:00","endTime":"24:00","day":6})");
  // The result is the zero-based position in declared order: id 0, startTime 1, endTime 2, day 3.
  // Matching is case-sensitive, and an unknown name gives no position.
  EXPECT_EQ(slot_entry_field("day"), 3u);
  EXPECT_EQ(slot_entry_field("Day"), std::nullopt);
  EXPECT_EQ(schedule_entry_field("id"), 0u);
  // Positions here belong to the schedule entry, a separate numbering from that of the slot,
  // although `id` is 0 in both.
  EXPECT_EQ(schedule_entry_field("slots"), 6u);
  EXPECT_EQ(schedule_entry_field("circuitId"), std::nullopt);
}

}  // namespace
}  // namespace pm::records
