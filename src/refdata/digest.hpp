#pragma once
// SHA-256 over a stream of bytes, written as 64 lower-case hexadecimal digits.
#include <memory>
#include <string>
#include <string_view>

namespace pm::refdata {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  std::string hex();  // finishes the digest

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::string sha256_hex(std::string_view bytes);

}  // namespace pm::refdata
