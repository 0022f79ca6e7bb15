#pragma once
// The application's managed states: one object per type, registered once, looked up by type.
// The registry is locked only for the moment of a registration or a lookup; each state guards
// its own data.
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace pm::runtime {

class StateRegistry {
 public:
  // Registers `state` under its type; a second value of the same type is refused.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::unique_lock lock(mutex_);
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)), std::move(state));
    if (!inserted) throw std::logic_error(std::string("state already managed: ") + typeid(T).name());
  }
  template <class T, class... A>
  std::shared_ptr<T> emplace(A&&... args) {
    auto state = std::make_shared<T>(std::forward<A>(args)...);
    manage<T>(state);
    return state;
  }

  // The state of type T, or null when none is registered.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::shared_lock lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace pm::runtime
