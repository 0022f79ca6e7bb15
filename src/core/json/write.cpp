/*
 * Both forms come from the value's own dump; a negative indent puts everything on one line.
 */
#include "core/json/write.hpp"

namespace pm::json {

std::string to_compact(const Value& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Value::error_handler_t::replace);
}

std::string to_pretty(const Value& value) {
  return value.dump(2, ' ', /*ensure_ascii=*/false, Value::error_handler_t::replace);
}

}  // namespace pm::json
