/*
 * Compares the JSON reader and writer of FileProfile with expected text. Each case pairs an input
 * with either `ok` plus the record written back or the exact error message, so one table pins both
 * directions. The last test calls the writer directly on built values.
 */
#include "records/file_profile.hpp"

#include <gtest/gtest.h>

#include "core/json/write.hpp"
#include "records/cases.hpp"

namespace pm::records {
namespace {

using testing::expect_cases;

// `existed` has no default, while the two maps fall back to empty. The array form may stop early
// for the same reason: `[true]` is read, `[]` is refused. Absent and null differ, since `"player":
// null` is an error.
TEST(RecordsFileProfile, Reader) {
  expect_cases<FileProfile>({
      {R"({"existed": true})", R"(ok {"existed":true,"player":{},"presetUids":{}})"},
      // Maps come out in key order, values whole.
      {R"({"existed": false, "player": {"b": 1, "a": [true]}, "other": 5})",
       R"(ok {"existed":false,"player":{"a":[true],"b":1},"presetUids":{}})"},
      {R"({"presetUids": {"z": null, "y": {"k": 1.5}}, "existed": true})",
       R"(ok {"existed":true,"player":{},"presetUids":{"y":{"k":1.5},"z":null}})"},
      {"[true]", R"(ok {"existed":true,"player":{},"presetUids":{}})"},
      {R"([false, {"x": "y"}, {}])", R"(ok {"existed":false,"player":{"x":"y"},"presetUids":{}})"},
      {R"({"player": {}})", "missing field `existed`"},
      {R"({"existed": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"existed": null})", "invalid type: null, expected a boolean"},
      {R"({"existed": true, "presetUids": []})", "invalid type: sequence, expected a map"},
      {R"({"existed": true, "player": null})", "invalid type: null, expected a map"},
      {R"({"existed": true, "existed": false})", "duplicate field `existed`"},
      {"[]", "invalid length 0, expected struct FileProfile with 3 elements"},
      {R"([true, {}, {}, 4])", "invalid length 4, expected fewer elements in array"},
      {R"("x")", R"(invalid type: string "x", expected struct FileProfile)"},
  });
}

// A value-initialised profile still writes its empty maps, so readers of the output need not test
// for absent members.
TEST(RecordsFileProfile, WriterAlwaysHasTheThreeMembers) {
  EXPECT_EQ(json::to_compact(write_file_profile({})), R"({"existed":false,"player":{},"presetUids":{}})");
  // `b` is given before `a`, yet `a` is written first.
  EXPECT_EQ(json::to_compact(write_file_profile({true, {{"b", 2}, {"a", "x"}}, {{"p", 1}}})),
            R"({"existed":true,"player":{"a":"x","b":2},"presetUids":{"p":1}})");
}

}  // namespace
}  // namespace pm::records
