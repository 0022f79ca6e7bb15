#pragma once
// Makes OpenSSL's random source fail in this process while alive: every draw, or only the draws
// of one size (to reach a particular draw after others succeeded). Restores the default on exit.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include <cstddef>
#include <optional>

namespace pm::test {

class FailingRandom {
 public:
  explicit FailingRandom(std::optional<int> only_size = std::nullopt) {
    only_size_ = only_size;
    method_ = *RAND_OpenSSL();
    method_.bytes = [](unsigned char* buf, int num) -> int {
      if (!only_size_ || *only_size_ == num) return 0;
      return RAND_OpenSSL()->bytes(buf, num);
    };
    RAND_set_rand_method(&method_);
  }
  ~FailingRandom() { RAND_set_rand_method(nullptr); }
  FailingRandom(const FailingRandom&) = delete;
  FailingRandom& operator=(const FailingRandom&) = delete;

 private:
  static inline std::optional<int> only_size_;
  RAND_METHOD method_{};
};

}  // namespace pm::test
