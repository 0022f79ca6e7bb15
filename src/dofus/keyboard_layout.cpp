/*
 * Asks the platform layer for the text of each key's scan code, keeps what can serve as a label,
 * and tells the layout family from one separate probe key. The result is a KeyboardLayoutInfo,
 * which another function turns into JSON. The record table names the JSON members that make up a
 * KeyPosition.
 */
#include "dofus/keyboard_layout.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/text/utf8.hpp"

namespace pm::json {

const Record<dofus::KeyPosition>& RecordOf<dofus::KeyPosition>::table() {
  // Built once, on the first call; the returned reference stays valid afterwards.
  static const auto t = Record<dofus::KeyPosition>("KeyPosition")
                            .required("code", &dofus::KeyPosition::code)
                            .required("windowsScan", &dofus::KeyPosition::windowsScan)
                            .required("macosKey", &dofus::KeyPosition::macosKey);
  return t;
}

}  // namespace pm::json

namespace pm::dofus {

namespace {

// The code points of valid UTF-8 text.
std::vector<UChar32> code_points(const std::string& text) {
  std::vector<UChar32> out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // U8_NEXT moves `i` past the sequence and gives a negative value for malformed bytes, which
    // become U+FFFD. A text that is not empty therefore gives at least one code point.
    out.push_back(c < 0 ? 0xFFFD : c);
  }
  return out;
}

std::optional<std::string> family_of(const std::optional<std::string>& probe) {
  if (!probe || probe->empty()) return std::nullopt;
  // front() relies on the test for empty text above. Lower-casing makes "A" and "a" tell the same
  // family.
  const UChar32 first = u_tolower(code_points(*probe).front());
  if (first == 'q') return "qwerty";
  if (first == 'a') return "azerty";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> printable_key_text(const std::string& text) {
  if (text.empty()) return std::nullopt;
  bool all_space = true;
  for (UChar32 c : code_points(text)) {
    // One control character rejects the whole text, so a key that types a tab gets no name.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::nullopt;
    all_space = all_space && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
  }
  // White space only matters when there is nothing else: " a" is accepted and returned with its
  // space.
  if (all_space) return std::nullopt;
  return text;
}

KeyboardLayoutInfo read_keyboard_layout(const std::vector<KeyPosition>& keys, const platform::KeyboardLayout* layout) {
  auto text_of = [&](std::uint32_t scan) -> std::optional<std::string> {
    if (!layout) return std::nullopt;
    return platform::scan_code_text(scan, *layout);
  };
  KeyboardLayoutInfo out;
  for (const auto& key : keys) {
    auto text = text_of(key.windowsScan);
    if (!text) continue;
    // A key without a usable label is left out of `names` instead of getting an empty entry. If
    // two keys share a code, the later usable text replaces the earlier one.
    if (auto printable = printable_key_text(*text)) out.names[key.code] = *printable;
  }
  // Asked for apart from `keys`, so the family does not depend on the list holding this key.
  out.family = family_of(text_of(kProbeScanCode));
  return out;
}

json::Value keyboard_layout_json(const KeyboardLayoutInfo& info) {
  json::Value out(json::Value::value_t::object);
  out["family"] = info.family ? json::Value(*info.family) : json::Value();
  json::Value names(json::Value::value_t::object);
  for (const auto& [code, text] : info.names) names[code] = text;
  out["names"] = std::move(names);
  return out;
}

}  // namespace pm::dofus
