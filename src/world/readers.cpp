/*
 * Two small toolkits do the work here. The comma-list readers cut text with for_each_piece and
 * turn pieces into numbers with parse_decimal_i64, directly or through parse_integer_pair. The
 * JSON readers go through parse_strict and check the kind of a value before reading it. Bad pieces
 * or blocks are skipped one by one, so the rest of a list survives. No state is shared, so the
 * functions can be called in any order.
 */
#include "world/readers.hpp"

#include <charconv>
#include <limits>

#include "core/json/parse.hpp"

namespace pm::world {
namespace {

// The Unicode White_Space code points, as UTF-8.
constexpr std::string_view kWhiteSpace[] = {
    "\t", "\n", "\v", "\f", "\r", " ", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

std::string_view trim_unicode_space(std::string_view s) {
  bool changed = true;
  // One pass tries the list in order, so mixed spaces can need several. For " \t5" the first pass
  // removes the space after the tab was already tried, the second removes the tab, and the third
  // changes nothing and ends the loop.
  while (changed && !s.empty()) {
    changed = false;
    for (auto ws : kWhiteSpace) {
      if (s.starts_with(ws)) {
        s.remove_prefix(ws.size());
        changed = true;
      }
      if (s.ends_with(ws)) {
        s.remove_suffix(ws.size());
        changed = true;
      }
    }
  }
  return s;
}

// Calls f once per piece, so n commas give n + 1 calls: "1,,2" gives "1", "" and "2". Empty text
// still gives one empty piece, and a trailing comma gives an empty last one. The views point into
// text.
template <class F>
void for_each_piece(std::string_view text, F&& f) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    f(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return;
    start = comma + 1;
  }
}

std::optional<json::Value> parse_strict(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return json::try_parse(*text);
}

// An integer JSON number that fits a signed 64-bit value.
std::optional<std::int64_t> json_i64(const json::Value& v) {
  // Tested before the signed case, so that a number above 9223372036854775807 gives none instead
  // of turning negative in the cast.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
  bool negative = false;
  // Takes off one sign at most. A second one, as in "+-5", stays in the text and fails the digit
  // test.
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // Accumulate towards the negative side so that the smallest value fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    const int d = c - '0';
    // Tells whether value * 10 - d would still fit, without computing it. With value at
    // -922337203685477580, digit 8 gives the limit -922337203685477580 and passes, reaching the
    // minimum exactly. Digit 9 gives the limit -922337203685477579, so the text is refused before
    // the signed multiplication could overflow.
    if (value < (kMin + d) / 10) return std::nullopt;
    value = value * 10 - d;
  }
  if (negative) return value;
  // "9223372036854775808" without a minus ends here: its negation does not fit, while the same
  // digits after "-" were returned just above.
  if (value == kMin) return std::nullopt;
  return -value;
}

std::vector<std::int64_t> split_optional_comma_list(const std::optional<std::string>& text) {
  std::vector<std::int64_t> out;
  if (!text) return out;
  // Trimming comes first because parse_decimal_i64 refuses spaces: " 12 ,x,12" gives 12 and 12.
  // Empty text needs no test of its own, since its single empty piece does not parse.
  for_each_piece(*text, [&](std::string_view piece) {
    if (auto v = parse_decimal_i64(trim_unicode_space(piece))) out.push_back(*v);
  });
  return out;
}

std::vector<std::string> split_text_list(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  // Without the empty test, for_each_piece would deliver one empty piece and the result would be a
  // list holding "".
  if (!text || text->empty()) return out;
  for_each_piece(*text, [&](std::string_view piece) { out.emplace_back(piece); });
  return out;
}

std::optional<std::pair<std::int64_t, std::int64_t>> parse_integer_pair(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // A second colon lands in the right part and fails the digit test there, so "1:2:3" is no pair,
  // while "-1:+2" gives (-1, 2).
  auto a = parse_decimal_i64(text.substr(0, colon));
  auto b = parse_decimal_i64(text.substr(colon + 1));
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

std::vector<std::pair<std::int64_t, std::int64_t>> split_comma_list(std::string_view text) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  if (text.empty()) return out;
  for_each_piece(text, [&](std::string_view piece) {
    if (auto p = parse_integer_pair(piece)) out.push_back(*p);
  });
  return out;
}

std::vector<std::int64_t> dungeon_ids_from_blocks(const std::optional<std::string>& blocks) {
  std::vector<std::int64_t> out;
  auto value = parse_strict(blocks);
  if (!value || !value->is_array()) return out;
  for (const auto& block : *value) {
    if (!block.is_object()) continue;
    auto type = block.find("type");
    // The order of the tests matters: the member must exist before it is looked at, and be a
    // string before get_ref reads it as one.
    if (type == block.end() || !type->is_string() || type->get_ref<const std::string&>() != "dungeon") continue;
    auto id_member = block.find("dungeonId");
    if (id_member == block.end()) continue;
    auto id = json_i64(*id_member);
    if (!id) continue;
    // A linear search keeps first-appearance order without a second container. Ids 7, 3, 7 give 7,
    // 3.
    bool seen = false;
    for (auto existing : out) seen = seen || existing == *id;
    if (!seen) out.push_back(*id);
  }
  return out;
}

bool harvest_enabled_in_activities(const std::optional<std::string>& actions) {
  auto value = parse_strict(actions);
  if (!value || !value->is_array()) return true;
  for (const auto& activity : *value) {
    if (!activity.is_object()) continue;
    auto name = activity.find("name");
    if (name == activity.end() || !name->is_string() || name->get_ref<const std::string&>() != "harvest") continue;
    auto enabled = activity.find("enabled");
    // A real JSON false is needed: a missing "enabled", 0 or "false" leaves harvesting on. The
    // loop goes on after an enabled "harvest" entry, so a later disabled one still counts.
    if (enabled != activity.end() && enabled->is_boolean() && !enabled->get<bool>()) return false;
  }
  return true;
}

StepPlacement sequence_step_placement(std::optional<std::string> direction, const std::optional<std::string>& actions,
                                      std::optional<std::int32_t> x, std::optional<std::int32_t> y, bool has_reference,
                                      bool real_position, std::optional<std::int64_t> level) {
  StepPlacement p;
  p.direction = std::move(direction);
  p.level = level.value_or(0);
  p.harvest = harvest_enabled_in_activities(actions);
  const bool referenced_without_level = has_reference && !level;
  // A missing level matters just when the step has a reference; otherwise it reads as 0. An
  // unresolved step keeps its direction, level and harvest flag but has neither cell, while a
  // resolved one has exactly one of the two.
  if (!x || !y || referenced_without_level) {
    p.unresolved = true;
    return p;
  }
  (real_position ? p.real_cell : p.unreal_cell) = Cell{*x, *y};
  return p;
}

}  // namespace pm::world
