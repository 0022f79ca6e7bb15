/*
 * Builds the new overrides in two passes. The first splits the old entries: those of other actions
 * are kept, while those of an action in `bindings` give up only their ids. The second appends
 * fresh entries for each action whose key has a control name, spending the collected ids first.
 * The overrides document is JSON text held inside the "value" member, so it is parsed at the start
 * and turned back into text at the end.
 */
#include "dofus/binding_overrides.hpp"

#include <openssl/rand.h>

#include <deque>
#include <fmt/format.h>
#include <map>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "dofus/bindings.hpp"

namespace pm::dofus {

namespace {

// Number of "DontShowBinding" entries written after the real paths; with one modifier and a key,
// an action gets 1 + 1 + 5 = 7 entries.
constexpr int kHiddenEntries = 5;

// The way back from the modifier names that decode_binding_paths produces. Its table folds left
// and right variants together, so a binding read from "rightMeta" is written as "leftMeta".
std::optional<std::string_view> modifier_control(std::string_view modifier) {
  if (modifier == "alt") return "alt";
  if (modifier == "ctrl") return "ctrl";
  if (modifier == "meta") return "leftMeta";
  if (modifier == "shift") return "shift";
  return std::nullopt;
}

// Returning the whole parsed document keeps its members other than "bindings". A value that is
// absent, not text or not a JSON object gives a new document with an empty list.
json::Value starting_document(const json::Value& current) {
  if (current.is_object()) {
    auto value = current.find("value");
    if (value != current.end() && value->is_string())
      if (auto doc = json::try_parse(value->get_ref<const std::string&>()); doc && doc->is_object()) return *doc;
  }
  json::Value doc(json::Value::value_t::object);
  doc["bindings"] = json::Value::array();
  return doc;
}

json::Value entry(const std::string& action, std::string id, std::string path) {
  json::Value e(json::Value::value_t::object);
  e["action"] = action;
  e["id"] = std::move(id);
  e["path"] = std::move(path);
  // This and the next member hold the text "null", not a JSON null.
  e["interactions"] = "null";
  e["processors"] = "null";
  return e;
}

}  // namespace

bool system_random_bytes(unsigned char* buffer, std::size_t size) {
  // RAND_bytes reports success with 1 only; 0 and -1 both count as failure.
  return RAND_bytes(buffer, static_cast<int>(size)) == 1;
}

Result<std::string> random_uuid_v4(const RandomBytes& random) {
  unsigned char b[16];
  if (!random(b, sizeof b)) return fail("aucun octet aléatoire pour un identifiant de raccourci");
  // The high four bits become the version and the top two bits of byte 8 the variant: 0xFF turns
  // into 0x4F here and into 0xBF there.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, which gives groups of 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

Result<json::Value> build_binding_overrides(const json::Value& current, const data::BindingMap& bindings,
                                            const RandomBytes& random) {
  json::Value doc = starting_document(current);
  std::map<std::string, std::deque<std::string>> remembered;
  // Creates an empty queue for each action, so that the lookup below recognises an action to
  // replace even when none of its old entries has an id.
  for (const auto& [action, _] : bindings) remembered[action];

  json::Value kept = json::Value::array();
  auto old = doc.find("bindings");
  if (old != doc.end() && old->is_array()) {
    for (auto& e : *old) {
      std::string action;
      if (e.is_object())
        if (auto a = e.find("action"); a != e.end() && a->is_string()) action = a->get<std::string>();
      // An entry that is no object or has no text action is looked up under the empty name, and so
      // is kept unless `bindings` has that name.
      auto mine = remembered.find(action);
      if (mine == remembered.end()) {
        kept.push_back(std::move(e));
        continue;
      }
      if (auto id = e.find("id"); id != e.end() && id->is_string()) mine->second.push_back(id->get<std::string>());
    }
  }

  for (const auto& [action, binding] : bindings) {
    auto control = control_name_for_code(binding.code);
    if (!control) continue;  // its old entries stay removed
    std::vector<std::string> paths;
    for (const auto& m : binding.modifiers)
      if (auto c = modifier_control(m)) paths.push_back("<Keyboard>/" + std::string(*c));
    paths.push_back("<Keyboard>/" + *control);
    for (int i = 0; i < kHiddenEntries; ++i) paths.emplace_back("DontShowBinding");
    auto& ids = remembered[action];
    // Ids are taken in their old order. With three old ids and a key without modifiers, the first
    // three of the six entries reuse them and the other three get new ones; surplus ids are
    // dropped.
    for (auto& path : paths) {
      std::string id;
      if (!ids.empty()) {
        id = std::move(ids.front());
        ids.pop_front();
      } else {
        auto fresh = random_uuid_v4(random);
        if (!fresh.ok()) return fail(fresh.error());
        id = std::move(fresh.value());
      }
      kept.push_back(entry(action, std::move(id), std::move(path)));
    }
  }
  doc["bindings"] = std::move(kept);

  std::string text;
  try {
    text = json::to_compact(doc);
  } catch (...) {
    text = R"({"bindings":[]})";
  }
  json::Value out(json::Value::value_t::object);
  out["value"] = std::move(text);
  return out;
}

}  // namespace pm::dofus
