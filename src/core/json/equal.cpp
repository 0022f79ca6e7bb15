/*
 * Compares two values recursively and stops at the first difference. Numbers go first, because a
 * signed and an unsigned integer have different type tags yet may be equal; past that point
 * differing types settle the answer.
 */
#include "core/json/equal.hpp"

namespace pm::json {
namespace {

bool is_integer(const Value& v) { return v.is_number_integer(); }  // signed or unsigned

bool same_integer(const Value& a, const Value& b) {
  const bool a_unsigned = a.is_number_unsigned(), b_unsigned = b.is_number_unsigned();
  if (a_unsigned && b_unsigned) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
  if (!a_unsigned && !b_unsigned) return a.get<std::int64_t>() == b.get<std::int64_t>();
  const Value& u = a_unsigned ? a : b;
  const Value& s = a_unsigned ? b : a;
  const auto sv = s.get<std::int64_t>();
  // The sign is tested before the cast, since -1 would otherwise turn into 18446744073709551615
  // and match that unsigned value.
  return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
}

}  // namespace

bool deep_equal(const Value& a, const Value& b) {
  if (a.is_number() && b.is_number()) {
    if (is_integer(a) != is_integer(b)) return false;
    if (is_integer(a)) return same_integer(a, b);
    // Plain floating-point comparison: 0.0 equals -0.0, and NaN equals nothing, itself included.
    return a.get<double>() == b.get<double>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // With unique keys, equal sizes and every key of `a` found in `b` leave no room for an extra
    // member in `b`.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !deep_equal(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!deep_equal(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

}  // namespace pm::json
