#pragma once
// Endless pseudo-random bytes (incompressible) for the report encryption, counting what was
// taken: the tests and the memory benchmark check that a source past the limit stops being read.
#include <cstdint>
#include <random>

#include "system/report_crypto.hpp"

namespace pm::test {

class NoiseSource final : public system::ByteSource {
 public:
  Result<std::size_t> read(char* buffer, std::size_t capacity) override {
    for (std::size_t i = 0; i < capacity; ++i) buffer[i] = static_cast<char>(rng_());
    taken += capacity;
    return capacity;
  }
  std::uint64_t taken = 0;

 private:
  std::mt19937 rng_{42};
};

}  // namespace pm::test
