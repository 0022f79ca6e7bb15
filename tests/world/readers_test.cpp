// The pure readers: comma lists, integer pairs, dungeon blocks, harvest activities, placement.
#include "world/readers.hpp"

#include <gtest/gtest.h>

namespace pm::world {
namespace {

using Ints = std::vector<std::int64_t>;
using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Each piece is trimmed, then kept only if the whole of it is a signed decimal that fits in 64
// bits. In "3, 5,,x,7" the empty piece and x drop out while 3, 5 and 7 stay in order. A number one
// past INT64_MAX is dropped, not clamped, and both halves of "4,4" stay.
TEST(SplitOptionalCommaList, KeepsThePiecesThatParse) {
  const struct {
    std::optional<std::string> text;
    Ints want;
  } cases[] = {
      {std::nullopt, {}},
      {"", {}},
      {"3, 5,,x,7", {3, 5, 7}},
      {" -2 ", {-2}},
      {"\t+4\xE3\x80\x80", {4}},  // tab and ideographic space trimmed
      {"\xC2\xA0" "8", {8}},      // no-break space
      {"12345678901234567890", {}},
      {"-9223372036854775808,9223372036854775807,9223372036854775808", {INT64_MIN, INT64_MAX}},
      {"4,4", {4, 4}},
      {"+,-,1a,--1,+-1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_optional_comma_list(c.text), c.want) << c.text.value_or("<none>");
}

// Nothing is trimmed here: " donjon" keeps its space and "a,,b" gives an empty middle piece. An
// absent or empty text still gives no pieces at all, not one empty piece.
TEST(SplitTextList, KeepsEveryPieceUnchanged) {
  EXPECT_EQ(split_text_list(std::nullopt), std::vector<std::string>{});
  EXPECT_EQ(split_text_list(""), std::vector<std::string>{});
  EXPECT_EQ(split_text_list("quete, donjon"), (std::vector<std::string>{"quete", " donjon"}));
  EXPECT_EQ(split_text_list("a,,b"), (std::vector<std::string>{"a", "", "b"}));
}

// Spaces are refused, and one bad side loses the whole pair: the right side of
// "1:99999999999999999999" overflows, so the left 1 is not returned either.
TEST(ParseIntegerPair, BothSidesMustBeDecimals) {
  using P = std::optional<std::pair<std::int64_t, std::int64_t>>;
  const struct {
    std::string text;
    P want;
  } cases[] = {{"3:40", P{{3, 40}}}, {"-2:+7", P{{-2, 7}}}, {"3:", {}},   {":4", {}},  {"3", {}},
               {"+:4", {}},          {"3:4:5", {}},          {"3 :4", {}}, {"a:1", {}}, {"1:99999999999999999999", {}}};
  for (const auto& c : cases) EXPECT_EQ(parse_integer_pair(c.text), c.want) << c.text;
}

// Pieces follow the strict pair rules, without the trimming of the integer list, so "5: 6" is
// dropped for its space. A bad piece does not stop the reading of those after it, as 7:-8 shows.
TEST(SplitCommaList, ReadsGradeLevelPairs) {
  EXPECT_EQ(split_comma_list("1:10,2:20"), (Pairs{{1, 10}, {2, 20}}));
  EXPECT_EQ(split_comma_list("1:10,,x:3,4:,5: 6,7:-8"), (Pairs{{1, 10}, {7, -8}}));
  EXPECT_EQ(split_comma_list("+3:4"), (Pairs{{3, 4}}));
  EXPECT_EQ(split_comma_list("1:2:3"), Pairs{});
  EXPECT_EQ(split_comma_list(""), Pairs{});
}

// Wraps inner in depth arrays: depth 2 around x gives [[x]]. The depth must not be negative,
// because the cast would turn it into a huge length.
std::string nested(int depth, const std::string& inner) {
  return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

// Only direct elements of a top-level array count, the type must match in case, and the id must be
// written as an integer: 12.0, "12" and 1e2 are skipped one by one. Text that cannot be read as a
// whole loses everything. One outer bracket plus 126 inner ones makes 127 levels and dungeon 2 is
// found; with 200 inner ones even that shallow dungeon is lost.
TEST(DungeonIdsFromBlocks, EachDungeonOnceInFirstOrder) {
  const struct {
    std::optional<std::string> text;
    Ints want;
  } cases[] = {
      {R"([{"type":"dungeon","dungeonId":12},{"type":"sequence","source":"s1"},{"type":"dungeon","dungeonId":12},)"
       R"({"type":"dungeon","dungeonId":-4}])",
       {12, -4}},
      {R"([{"type":"Dungeon","dungeonId":3},{"type":"dungeon","dungeonId":12.0},{"type":"dungeon","dungeonId":"12"}])",
       {}},
      {R"({"type":"dungeon","dungeonId":3})", {}},
      {std::nullopt, {}},
      {"", {}},
      {R"([{"type":"dungeon","dungeonId":3}]x)", {}},
      {R"([{"type":"dungeon","dungeonId":9223372036854775808},{"type":"dungeon","dungeonId":-9223372036854775808}])",
       {INT64_MIN}},
      {R"([{"type":"dungeon"},5,null,{"type":"dungeon","dungeonId":1e2},{"type":"dungeon","dungeonId":7}])", {7}},
      // 128 levels are read; a block nested 200 levels deep makes the text unreadable.
      {nested(127, R"({"type":"dungeon","dungeonId":1})"), {}},
      {"[" + nested(126, "") + R"(,{"type":"dungeon","dungeonId":2}])", {2}},
      {"[" + nested(200, "") + R"(,{"type":"dungeon","dungeonId":2}])", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(dungeon_ids_from_blocks(c.text), c.want) << c.text.value_or("<none>").substr(0, 80);
}

// The answer falls back to true for absent, unreadable or non-array text. Only the literal false
// counts, so 0 and null leave harvesting on, and one disabled entry outweighs an enabled one
// beside it.
TEST(HarvestEnabledInActivities, OnlyAHarvestWithEnabledFalseTurnsItOff) {
  const struct {
    std::optional<std::string> text;
    bool want;
  } cases[] = {
      {std::nullopt, true},
      {"[]", true},
      {R"([{"name":"harvest","enabled":true}])", true},
      {R"([{"name":"harvest"}])", true},
      {R"([{"name":"fight","enabled":false}])", true},
      {R"([{"name":"harvest","enabled":false}])", false},
      {R"([{"name":"harvest","enabled":true},{"name":"harvest","enabled":false}])", false},
      {R"([{"name":"harvest","enabled":0}])", true},
      {R"([{"name":"harvest","enabled":null},{"name":"Harvest","enabled":false}])", true},
      {R"({"name":"harvest","enabled":false})", true},
      {"not json", true},
      {"[" + nested(200, "") + R"(,{"name":"harvest","enabled":false}])", true},
  };
  for (const auto& c : cases) EXPECT_EQ(harvest_enabled_in_activities(c.text), c.want) << c.text.value_or("<none>").substr(0, 80);
}

// An absent level reads as 0 in the result but is not the same as a given 0: with a reference, the
// absent one yields no cell and sets the last flag, while the given 0 places Cell{4, 5}. A single
// absent coordinate also yields no cell. The real flag decides which of the two cell fields is
// filled.
TEST(SequenceStepPlacement, PlacesTheStepCell) {
  const auto off = std::optional<std::string>(R"([{"name":"harvest","enabled":false}])");
  const struct {
    std::optional<std::int32_t> x, y;
    bool has_reference, real;
    std::optional<std::int64_t> level;
    StepPlacement want;
  } cases[] = {
      {4, -2, false, true, std::nullopt, {std::nullopt, 0, Cell{4, -2}, std::nullopt, true, false}},
      {0, 0, false, false, 1, {std::nullopt, 1, std::nullopt, Cell{0, 0}, true, false}},
      {4, 5, true, true, std::nullopt, {std::nullopt, 0, std::nullopt, std::nullopt, true, true}},
      {4, 5, true, true, 0, {std::nullopt, 0, Cell{4, 5}, std::nullopt, true, false}},
      {4, std::nullopt, false, true, 2, {std::nullopt, 2, std::nullopt, std::nullopt, true, true}},
      {std::nullopt, 3, false, true, std::nullopt, {std::nullopt, 0, std::nullopt, std::nullopt, true, true}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sequence_step_placement(std::nullopt, std::nullopt, c.x, c.y, c.has_reference, c.real, c.level), c.want);
  // The table leaves direction and activities absent, so this call covers both.
  const auto p = sequence_step_placement("left", off, 1, 1, false, true, std::nullopt);
  EXPECT_EQ(p.direction, "left");
  EXPECT_FALSE(p.harvest);
}

}  // namespace
}  // namespace pm::world
