/*
 * Works out, in memory and without touching a file, what a recorded game file should contain once
 * the player's values are back. restored_document goes through the recorded members: one recorded
 * as absent is removed, "savedPresets" and "zaapSelectionData" are merged, and the others are
 * overwritten. The merges use the reference object to tell the bot's entries from the player's.
 * The result is then compared with the document as read, so the caller can skip a needless write.
 */
#include "dofus/restored_document.hpp"

#include <cstdint>
#include <limits>
#include <set>

#include "core/json/equal.hpp"
#include "dofus/capture.hpp"
#include "dofus/snapshots.hpp"

namespace pm::dofus {

namespace {

// A single null that lives for the whole run, so member can return a reference to it and lookups
// can be chained through missing or non-object levels.
const json::Value& null_value() {
  static const json::Value null;
  return null;
}

const json::Value& member(const json::Value& v, const char* key) {
  if (!v.is_object()) return null_value();
  auto it = v.find(key);
  return it == v.end() ? null_value() : *it;
}

// Gives none for a non-integer and for an unsigned value above the int64 maximum, which would
// otherwise turn negative in the cast.
std::optional<std::int64_t> signed_integer(const json::Value& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  return std::nullopt;
}

std::optional<std::string> preset_name(const json::Value& preset) {
  const auto& n = member(preset, "presetName");
  if (!n.is_string()) return std::nullopt;
  return n.get<std::string>();
}

// Presets are told apart by name. If the bot's list has A, the file now holds A and B, and the
// record holds A and C, the result is B from the file, then the recorded A. C stays out because
// the player removed it meanwhile.
json::Value restored_saved_presets(const json::Value& recorded, const json::Value& document,
                                   const std::map<std::string, json::Value>& uids, const json::Value& reference) {
  std::set<std::string> bot_names;
  if (const auto& list = member(member(reference, "savedPresets"), "value"); list.is_array())
    for (const auto& p : list)
      if (auto name = preset_name(p)) bot_names.insert(*name);

  json::Value presets = json::Value::array();
  if (const auto& current = member(member(document, "savedPresets"), "value"); current.is_array())
    for (const auto& p : current)
      if (auto name = preset_name(p); name && !bot_names.contains(*name)) presets.push_back(p);
  if (const auto& record = member(recorded, "value"); record.is_array())
    for (const auto& p : record)
      if (auto name = preset_name(p); name && bot_names.contains(*name)) presets.push_back(p);

  // Recorded uids are handed out first, so that a number chosen in the second loop cannot collide
  // with one of them. Each preset here passed the name test above, which is what allows
  // preset_name to be dereferenced.
  std::set<std::int64_t> used;
  for (auto& p : presets) {
    auto it = uids.find(*preset_name(p));
    if (it == uids.end()) continue;
    p["uid"] = it->second;
    if (auto uid = signed_integer(it->second)) used.insert(*uid);
  }
  for (auto& p : presets) {
    if (uids.contains(*preset_name(p))) continue;
    // A preset without a recorded uid keeps its own if it is not negative and still free;
    // otherwise it takes the lowest free number. With 0 and 1 used, a preset carrying 1 becomes 2.
    if (auto uid = signed_integer(member(p, "uid")); uid && *uid >= 0 && !used.contains(*uid)) {
      used.insert(*uid);
      continue;
    }
    std::int64_t next = 0;
    while (used.contains(next)) ++next;
    used.insert(next);
    p["uid"] = next;
  }

  // Only "value" is replaced; other members of "savedPresets" stay as the file has them.
  const auto& saved = member(document, "savedPresets");
  json::Value out = saved.is_object() ? saved : json::Value(json::Value::value_t::object);
  out["value"] = std::move(presets);
  return out;
}

// Starts from the file's current selection, or the record if the file has none, and touches only
// the options named in the reference. With "showUnknownZaap" in the reference but not in the
// record, {"showUnknownZaap":false,"z":1} becomes {"z":1}.
json::Value restored_zaap_selection(const json::Value& recorded, const json::Value& document, const json::Value& reference) {
  json::Value base = document.is_object() && document.contains("zaapSelectionData") ? document["zaapSelectionData"] : recorded;
  const auto& keys = member(member(reference, "zaapSelectionData"), "value");
  const auto& options = member(recorded, "value");
  if (!keys.is_object() || !base.is_object() || !member(base, "value").is_object()) return base;
  json::Value& value = base["value"];
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    if (options.is_object() && options.contains(it.key())) value[it.key()] = options[it.key()];
    else remove_member_last_into_place(value, it.key());
  }
  return base;
}

std::optional<json::Value> member_of(const json::Value& document, const std::string& key) {
  auto it = document.find(key);
  if (it == document.end()) return std::nullopt;
  return *it;
}

// Looks at recorded members only. "selectedTabIndex" alone does not justify a rewrite, though it
// is restored when another member does. A member present on one side only counts as a difference,
// except where bindings_equivalent accepts it.
bool restored_differs(const json::Value& before, const json::Value& after, const FileProfile& profile) {
  for (const auto& [key, recorded] : profile.player) {
    (void)recorded;
    if (key == "selectedTabIndex") continue;
    const auto a = member_of(before, key), b = member_of(after, key);
    if (!a && !b) continue;
    if (a && b && json::deep_equal(*a, *b)) continue;
    if (key == "bindingOverrides" && bindings_equivalent(a, b)) continue;
    return true;
  }
  return false;
}

}  // namespace

// Removing b from {a,b,c,d} gives {a,d,c}. When the key is itself the last member, a plain erase
// is enough.
void remove_member_last_into_place(json::Value& object, const std::string& key) {
  if (!object.is_object()) return;
  auto it = object.find(key);
  if (it == object.end()) return;
  if (std::next(it) == object.end()) {
    object.erase(it);
    return;
  }
  const std::string last_key = std::prev(object.end()).key();
  json::Value last_value = std::move(*std::prev(object.end()));
  json::Value rebuilt(json::Value::value_t::object);
  for (auto m = object.begin(); m != object.end(); ++m) {
    // The last member's value was moved out above, so it must be skipped here and placed only at
    // the removed key's position.
    if (m.key() == last_key) continue;
    if (m.key() == key) rebuilt[last_key] = std::move(last_value);
    else rebuilt[m.key()] = std::move(*m);
  }
  object = std::move(rebuilt);
}

json::Value recommended_reference() {
  json::Value out(json::Value::value_t::object);
  // The patches are laid over each other in this order; a member found in several takes the value
  // of the last.
  for (const auto& patch : {shared_settings_patch(), account_settings_patch(), account_widgets_patch(),
                            fight_presets_patch(), saved_presets_patch()})
    for (auto it = patch.begin(); it != patch.end(); ++it) out[it.key()] = it.value();
  return out;
}

RestoredDocument restored_document(const json::Value& document, const FileProfile& profile, const json::Value& reference) {
  RestoredDocument out{document, false};
  json::Value& doc = out.document;
  // Anything but an object is replaced by an empty one, so that members can be set below. The
  // merges still read the untouched document.
  if (!doc.is_object()) doc = json::Value(json::Value::value_t::object);
  for (const auto& [key, recorded] : profile.player) {
    if (!recorded) remove_member_last_into_place(doc, key);
    else if (key == "savedPresets") doc[key] = restored_saved_presets(*recorded, document, profile.presetUids, reference);
    else if (key == "zaapSelectionData") doc[key] = restored_zaap_selection(*recorded, document, reference);
    else doc[key] = *recorded;
  }
  out.differs = restored_differs(document, doc, profile);
  return out;
}

}  // namespace pm::dofus
