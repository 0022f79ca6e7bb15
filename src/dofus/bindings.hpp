#pragma once
// Key bindings between the game's input-system overrides (control paths such as
// "<Keyboard>/leftCtrl" attached to actions) and the page's BindingDescriptor (a web key code,
// modifiers and a label). No state, no input or output.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "data/config.hpp"

namespace pm::dofus {

using ActionPaths = std::map<std::string, std::vector<std::string>>;

// The `bindingOverrides` setting ({"value": "<JSON text>"}) → action → its control paths, in
// the order found; empty when the setting cannot be read. "DontShowBinding" paths are left out
// (the action stays, with fewer paths).
ActionPaths decode_binding_overrides(const json::Value& setting);

struct DecodedPaths {
  std::vector<std::string> modifiers;  // "ctrl", "shift", "alt", "meta", in order, repeats kept
  std::optional<std::string> code;     // the last key of the list
  std::string displayKey;
};
DecodedPaths decode_binding_paths(const std::vector<std::string>& paths);

// One descriptor per action that has a key; actions of modifiers only are dropped.
data::BindingMap collect_decoded_bindings(const ActionPaths& actions);

// Modifiers sorted by byte value, then the code, joined with "+" ("ctrl+shift+KeyA").
std::string binding_chord(std::vector<std::string> modifiers, const std::optional<std::string>& code);
// The chord of decoded paths; none without a code and without a modifier.
std::optional<std::string> binding_paths_chord(const std::vector<std::string>& paths);

// The game's control name of a key code ("KeyQ" → "q", "Equal" → "equals"); none for modifiers
// and codes outside the table.
std::optional<std::string> control_name_for_code(std::string_view code);

json::Value serialize_binding_descriptor(const data::BindingDescriptor& descriptor);

}  // namespace pm::dofus
