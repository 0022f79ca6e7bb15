/*
 * Covers the SaleHouseOptions record and the list readers declared beside it. The first test runs
 * input texts through the shared case table, and the second calls the list readers on values from
 * `parse_keep`, checking failures by their message. Number limits get the most attention, because
 * the lists and amounts mix 32-bit and 64-bit unsigned values.
 */
#include "records/sale_house.hpp"

#include <gtest/gtest.h>

#include "records/cases.hpp"

namespace pm::records {
namespace {

using testing::expect_cases;
using testing::parse_keep;
using testing::reason_of;

// `kind` is the one required member and is free text, as `anything` is accepted. An integer out of
// range is an invalid value, but a floating-point number is an invalid type even when whole: `1e2`
// is refused as `100.0`.
TEST(RecordsSaleHouse, Reader) {
  // Expected output when `kind` alone is given, in either form: lists empty, numbers 0, `pricing`
  // an empty string.
  const std::string souls =
      R"(ok {"kind":"souls","excludedItemIds":[],"lotSizes":[],"marketFloor":0,"pricing":"","markup":0})";
  expect_cases<SaleHouseOptions>({
      {R"({"kind": "souls"})", souls},
      {R"(["souls"])", souls},
      {R"(["souls", [12], [1, 10], 50, "fast", 20])",
       R"(ok {"kind":"souls","excludedItemIds":[12],"lotSizes":[1,10],"marketFloor":50,"pricing":"fast","markup":20})"},
      {R"({"kind": "anything", "pricing": "anything", "unknownKey": [1, 2]})",
       R"(ok {"kind":"anything","excludedItemIds":[],"lotSizes":[],"marketFloor":0,"pricing":"anything","markup":0})"},
      {R"({"kind": "souls", "excludedItemIds": [18446744073709551615]})",
       R"(ok {"kind":"souls","excludedItemIds":[18446744073709551615],"lotSizes":[],"marketFloor":0,"pricing":"","markup":0})"},
      {"{}", "missing field `kind`"},
      {R"({"kind": null})", "invalid type: null, expected a string"},
      {R"({"kind": "souls", "kind": "souls"})", "duplicate field `kind`"},
      {"[]", "invalid length 0, expected struct SaleHouseOptions with 6 elements"},
      {R"(["souls", [], [], 0, "", 0, 1])", "invalid length 7, expected fewer elements in array"},
      {R"({"kind": "souls", "markup": -5})", "invalid value: integer `-5`, expected u32"},
      {R"({"kind": "souls", "markup": 12.5})", "invalid type: floating point `12.5`, expected u32"},
      {R"({"kind": "souls", "marketFloor": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind": "souls", "marketFloor": 1e2})", "invalid type: floating point `100.0`, expected u32"},
      {R"({"kind": "souls", "excludedItemIds": [-1]})", "invalid value: integer `-1`, expected u64"},
      {R"({"kind": "souls", "excludedItemIds": [2.5]})", "invalid type: floating point `2.5`, expected u64"},
      {R"({"kind": "souls", "lotSizes": null})", "invalid type: null, expected a sequence"},
      {R"({"kind": "souls", "lotSizes": [1, "10"]})", R"(invalid type: string "10", expected u32)"},
      {R"({"kind": "souls", "pricing": 3})", "invalid type: integer `3`, expected a string"},
      {R"("souls")", R"(invalid type: string "souls", expected struct SaleHouseOptions)"},
  });
}

TEST(RecordsSaleHouse, ListReaders) {
  EXPECT_EQ(read_sale_house_list(parse_keep(R"([{"kind": "consumables"}, ["souls", [3]]])")),
            (std::vector<SaleHouseOptions>{{"consumables", {}, {}, 0, "", 0}, {"souls", {3}, {}, 0, "", 0}}));
  // 4294967295 is the largest 32-bit unsigned value; 4294967296 below is the first one refused.
  EXPECT_EQ(read_u32_list(parse_keep("[4294967295, 0]")), (std::vector<std::uint32_t>{4294967295u, 0}));
  // The largest 64-bit unsigned value must come through exactly, which a signed integer or a
  // double could not hold.
  EXPECT_EQ(read_u64_list(parse_keep("[18446744073709551615]")), (std::vector<std::uint64_t>{18446744073709551615u}));

  // One bad element fails the whole list, even after a good one, and the message carries no index.
  EXPECT_EQ(reason_of([] { read_sale_house_list(parse_keep(R"([{"kind": "souls"}, "x"])")); }),
            R"(invalid type: string "x", expected struct SaleHouseOptions)");
  // A single record is not taken as a list of one.
  EXPECT_EQ(reason_of([] { read_sale_house_list(parse_keep(R"({"kind": "souls"})")); }),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(reason_of([] { read_u32_list(parse_keep("[1, 4294967296]")); }),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(reason_of([] { read_u64_list(parse_keep("[-1]")); }), "invalid value: integer `-1`, expected u64");
}

}  // namespace
}  // namespace pm::records
