#include "core/time/timings.hpp"

namespace pm::time {

const Timings& Timings::defaults() {
  static const Timings t{};
  return t;
}

}  // namespace pm::time
