#pragma once
// Deep equality of JSON values: objects member by member whatever their order, arrays element
// by element, numbers by kind and value (an integer never equals a floating-point number, unlike
// the value type's own ==), everything else by value.
#include "core/json/value.hpp"

namespace pm::json {

bool deep_equal(const Value& a, const Value& b);

}  // namespace pm::json
