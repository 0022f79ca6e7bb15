#pragma once
// The replay buffer: for the current run, the latest events of the sticky kinds in their order
// of arrival, so that a page that opens while the bot runs can rebuild the picture. Not locked
// here: its owner holds one mutex for a whole rule.
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace pm::bot {

struct ReplayEntry;  // process.hpp

// JSON equality of the buffer's rules: same class and value, a missing key counts as null,
// numbers only within one class (1 and 1.0 differ, as do 7 and -7 of other classes).
bool replay_equal(const json::Value& a, const json::Value& b);
// Member `key` of `object`, null when missing (or when `object` is no object).
const json::Value& member_or_null(const json::Value& object, std::string_view key);

class ReplayBuffer {
 public:
  // Applies the rule of `name` for an arriving message ("interrupted" takes the built payload
  // with "replayed" already added). Names that are not sticky change nothing.
  void record(std::string_view name, const json::Value& payload);
  // What "resumed" does: every "interrupted" entry goes.
  void drop_interrupted();
  void clear() { entries_.clear(); }
  std::vector<ReplayEntry> snapshot() const;
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string name;
    json::Value payload;
  };
  template <class Pred>
  void drop_if(Pred pred);
  std::vector<Entry> entries_;
};

}  // namespace pm::bot
