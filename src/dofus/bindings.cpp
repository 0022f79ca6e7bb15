/*
 * Translates key bindings from the game's control paths to web key codes, and key codes back to
 * control names. Decoding goes in steps: the setting becomes a list of paths per action, and each
 * list becomes modifiers, a code and a label, from which descriptors or chords are made. Both
 * directions read the same table of named keys, so a key added there is known to both. Input of an
 * unexpected shape is skipped or gives an empty result rather than an error.
 */
#include "dofus/bindings.hpp"

#include <algorithm>
#include <array>

#include "core/json/parse.hpp"
#include "core/json/record.hpp"

namespace pm::dofus {

namespace {

constexpr std::string_view kKeyboardPrefix = "<Keyboard>/";

struct NamedKey {
  std::string_view control, code, display;
};
// Searched by control when decoding and by code when going back, so both columns must stay free of
// duplicates: a search stops at the first match.
constexpr std::array<NamedKey, 15> kNamedKeys{{
    {"period", "Period", "."},          {"comma", "Comma", ","},
    {"minus", "Minus", "-"},            {"equals", "Equal", "="},
    {"semicolon", "Semicolon", ";"},    {"quote", "Quote", "'"},
    {"backquote", "Backquote", "`"},    {"leftBracket", "BracketLeft", "["},
    {"rightBracket", "BracketRight", "]"}, {"backslash", "Backslash", "\\"},
    {"slash", "Slash", "/"},            {"space", "Space", " "},
    {"enter", "Enter", "⏎"},            {"tab", "Tab", "⇥"},
    {"escape", "Escape", "⎋"},
}};

struct NamedModifier {
  std::string_view control, modifier;
};
// Left, right and plain variants fold into one modifier, so the side is lost: "leftCtrl" with
// "rightCtrl" decodes to "ctrl" twice.
constexpr std::array<NamedModifier, 14> kModifiers{{
    {"ctrl", "ctrl"}, {"leftCtrl", "ctrl"}, {"rightCtrl", "ctrl"},
    {"shift", "shift"}, {"leftShift", "shift"}, {"rightShift", "shift"},
    {"alt", "alt"}, {"leftAlt", "alt"}, {"rightAlt", "alt"},
    {"cmd", "meta"}, {"leftMeta", "meta"}, {"rightMeta", "meta"}, {"leftCommand", "meta"}, {"rightCommand", "meta"},
}};

// These helpers compare plain ASCII ranges, so the locale has no influence and bytes of multi-byte
// characters never match.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

ActionPaths decode_binding_overrides(const json::Value& setting) {
  ActionPaths out;
  if (!setting.is_object()) return out;
  auto value = setting.find("value");
  if (value == setting.end() || !value->is_string()) return out;
  auto doc = json::try_parse(value->get_ref<const std::string&>());
  if (!doc || !doc->is_object()) return out;
  auto bindings = doc->find("bindings");
  if (bindings == doc->end() || !bindings->is_array()) return out;
  for (const auto& b : *bindings) {
    if (!b.is_object()) continue;
    auto action = b.find("action");
    if (action == b.end() || !action->is_string() || action->get_ref<const std::string&>().empty()) continue;
    // The list is created before the path is looked at, which is what keeps an action whose paths
    // are all hidden. Several entries for one action add to the same list.
    auto& paths = out[action->get<std::string>()];
    auto path = b.find("path");
    if (path != b.end() && path->is_string()) {
      const auto& p = path->get_ref<const std::string&>();
      if (!p.empty() && p != "DontShowBinding") paths.push_back(p);
    }
  }
  return out;
}

DecodedPaths decode_binding_paths(const std::vector<std::string>& paths) {
  DecodedPaths out;
  for (const std::string& path : paths) {
    std::string_view name = path;
    // The prefix is optional: "leftCtrl" and "<Keyboard>/leftCtrl" decode alike. A path with
    // another prefix stays whole and ends up as the code in the last branch.
    if (name.starts_with(kKeyboardPrefix)) name.remove_prefix(kKeyboardPrefix.size());
    auto modifier = std::find_if(kModifiers.begin(), kModifiers.end(), [&](const auto& m) { return m.control == name; });
    // Modifiers must be tested first, or their names would reach the last branch and be taken for
    // the key.
    if (modifier != kModifiers.end()) {
      out.modifiers.emplace_back(modifier->modifier);
      continue;
    }
    // The code is upper-cased but the label keeps the case of the path: "<Keyboard>/a" gives
    // "KeyA" with the label "a". Each later key overwrites both, so the paths of a and then b
    // leave "KeyB".
    if (name.size() == 1 && ascii_letter(name[0])) {
      out.code = std::string("Key") + upper(name[0]);
      out.displayKey = std::string(name);
    } else if (name.size() == 1 && ascii_digit(name[0])) {
      out.code = std::string("Digit") + name[0];
      out.displayKey = std::string(name);
    } else if (auto key = std::find_if(kNamedKeys.begin(), kNamedKeys.end(), [&](const auto& k) { return k.control == name; });
               key != kNamedKeys.end()) {
      out.code = std::string(key->code);
      out.displayKey = std::string(key->display);
    } else {
      out.code = std::string(name);  // passed through, the empty name included
      out.displayKey = std::string(name);
    }
  }
  return out;
}

data::BindingMap collect_decoded_bindings(const ActionPaths& actions) {
  data::BindingMap out;
  for (const auto& [action, paths] : actions) {
    auto d = decode_binding_paths(paths);
    if (!d.code) continue;
    out.emplace(action, data::BindingDescriptor{*d.code, std::move(d.modifiers), std::move(d.displayKey)});
  }
  return out;
}

// Sorting makes the chord independent of the order in which modifiers were listed. The code is
// added after the sort so that it comes last; repeated modifiers stay, as in "ctrl+ctrl+KeyA", and
// without a code the result is just the modifiers.
std::string binding_chord(std::vector<std::string> modifiers, const std::optional<std::string>& code) {
  std::stable_sort(modifiers.begin(), modifiers.end());
  if (code) modifiers.push_back(*code);
  std::string out;
  for (std::size_t i = 0; i < modifiers.size(); ++i) {
    if (i) out.push_back('+');
    out += modifiers[i];
  }
  return out;
}

std::optional<std::string> binding_paths_chord(const std::vector<std::string>& paths) {
  auto d = decode_binding_paths(paths);
  // A code that is present but empty still counts: the lone path "<Keyboard>/" answers an empty
  // chord, not none.
  if (!d.code && d.modifiers.empty()) return std::nullopt;
  return binding_chord(std::move(d.modifiers), d.code);
}

// The exact lengths keep longer codes with the same start out of the first two rules; "Digit5"
// gives "5". A name that decoding merely passed through, such as "f5", finds no match here, and
// build_binding_overrides then writes no entries for its action.
std::optional<std::string> control_name_for_code(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && ascii_letter(code[3])) return std::string(1, lower(code[3]));
  if (code.size() == 6 && code.starts_with("Digit") && ascii_digit(code[5])) return std::string(1, code[5]);
  for (const auto& k : kNamedKeys)
    if (k.code == code) return std::string(k.control);
  return std::nullopt;
}

json::Value serialize_binding_descriptor(const data::BindingDescriptor& descriptor) { return json::write(descriptor); }

}  // namespace pm::dofus
