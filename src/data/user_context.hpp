#pragma once
// The signed-in account (managed state `UserContext`): every piece of user data is filed under
// its id. Held in memory only; empty until the page signs someone in.
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace pm::data {

class UserContext {
 public:
  // A copy of the current account id; none when nobody is signed in.
  std::optional<std::string> current_user_id() const {
    std::lock_guard lock(mutex_);
    return id_;
  }

  // Replaces the id exactly as given (no trimming, no check); none signs out.
  void set_current_user_id(std::optional<std::string> id) {
    std::lock_guard lock(mutex_);
    id_ = std::move(id);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> id_;
};

}  // namespace pm::data
