/*
 * Searches the whole reference for each entry and stops at the first match, so the order of the
 * reference has no effect. Missing members are read as null, which lets entries of an unexpected
 * shape be compared without throwing.
 */
#include "dofus/panels.hpp"

#include <cmath>
#include <optional>

#include "core/json/equal.hpp"

namespace pm::dofus {

namespace {

// The result refers into `v` or to the static null, so `v` must outlive it.
const json::Value& member(const json::Value& v, const char* key) {
  static const json::Value kNull;
  if (!v.is_object()) return kNull;
  auto it = v.find(key);
  return it == v.end() ? kNull : *it;
}

std::optional<double> coordinate(const json::Value& entry, const char* axis) {
  const auto& c = member(member(entry, "Item2"), axis);
  if (!c.is_number()) return std::nullopt;
  return c.get<double>();
}

// A coordinate that is missing or not a number never matches, even when both sides lack it. 10 and
// 11 are close enough, 10 and 11.5 are not.
bool close_enough(const json::Value& e, const json::Value& r, const char* axis) {
  auto a = coordinate(e, axis), b = coordinate(r, axis);
  return a && b && std::fabs(*a - *b) <= 1.0;
}

bool matches(const json::Value& e, const json::Value& r) {
  for (const char* key : {"Item1", "Item3", "Item4"})
    if (!json::deep_equal(member(e, key), member(r, key))) return false;
  return close_enough(e, r, "x") && close_enough(e, r, "y");
}

}  // namespace

std::vector<std::string> moved_panels(const json::Value& entries, const json::Value& reference) {
  std::vector<std::string> out;
  if (!entries.is_array()) return out;
  for (const auto& e : entries) {
    bool matched = false;
    // A reference that is not an array matches nothing, so each entry with a text name is
    // reported.
    if (reference.is_array())
      for (const auto& r : reference)
        if ((matched = matches(e, r))) break;
    const auto& name = member(e, "Item1");
    if (!matched && name.is_string()) out.push_back(name.get<std::string>());
  }
  return out;
}

}  // namespace pm::dofus
