#pragma once
// Backend objects the page holds by a number (`rid`): a checked update, a downloaded package.
// The "resources" plug-in's "close" {rid} frees one; plug-ins keep theirs in the app's table.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace pm::shell {

class ResourceTable {
 public:
  template <class T>
  std::uint32_t add(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    const auto rid = next_++;
    entries_.emplace(rid, Entry{std::type_index(typeid(T)), std::move(value)});
    return rid;
  }

  // The resource when it exists and is a T; null otherwise.
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.type != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(it->second.value);
  }

  // Frees the resource (once its last user lets go of it); false when there is none.
  bool close(std::uint32_t rid) {
    std::lock_guard lock(mutex_);
    return entries_.erase(rid) != 0;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Entry> entries_;
  std::uint32_t next_ = 1;
};

// The app's table, made on first use.
std::shared_ptr<ResourceTable> resources_of(App& app);

// "resources": close {rid} -> null; "resource id <rid> is invalid" for an unknown one.
void register_resources_plugin(PluginRegistry& registry, App& app);

}  // namespace pm::shell
