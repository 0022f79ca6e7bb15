#pragma once
// The one JSON value type of the program: members keep the order in which they were read or
// inserted.
#include <nlohmann/json.hpp>

namespace pm::json {

using Value = nlohmann::ordered_json;

}  // namespace pm::json
