#pragma once
// What each key position of the web UI types under the user's keyboard layout, and whether that
// layout is of the AZERTY or the QWERTY family (told by the key right of Tab).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/record.hpp"
#include "platform/keyboard.hpp"

namespace pm::dofus {

struct KeyPosition {
  std::string code;            // the web UI's position code ("KeyQ")
  std::uint32_t windowsScan = 0;
  std::uint16_t macosKey = 0;  // read, not used here
};

struct KeyboardLayoutInfo {
  std::optional<std::string> family;  // "azerty", "qwerty" or none
  std::map<std::string, std::string> names;
};

inline constexpr std::uint32_t kProbeScanCode = 16;

// None for an empty text, one holding a control character, or one made only of white space.
std::optional<std::string> printable_key_text(const std::string& text);

// `layout` none (no display): every text absent, family none, no names.
KeyboardLayoutInfo read_keyboard_layout(const std::vector<KeyPosition>& keys, const platform::KeyboardLayout* layout);
// {"family": text or null, "names": {code: text}} (names in code order)
json::Value keyboard_layout_json(const KeyboardLayoutInfo& info);

}  // namespace pm::dofus

namespace pm::json {
template <>
struct RecordOf<dofus::KeyPosition> {
  static const Record<dofus::KeyPosition>& table();
};
}  // namespace pm::json
