/*
 * Decides which earlier events a new one replaces, so that replaying the kept list redraws the run
 * without stale steps. record chooses a rule by event name, removes superseded entries through
 * drop_if and appends the new one at the end; a name without a rule returns early. The rules
 * compare payload fields with member_or_null and replay_equal, so an absent field and a null one
 * behave alike.
 */
#include "bot/replay.hpp"

#include <algorithm>

#include "bot/process.hpp"

namespace pm::bot {

namespace {

// The JSON classes of the rules: unsigned and negative integers and doubles never mix.
enum class NumClass { Unsigned, Signed, Float, None };
// A non-negative number stored as signed counts as Unsigned, so 7 equals 7 however each was
// stored. The unsigned test comes first so that values beyond the int64 range are not read through
// int64.
NumClass num_class(const json::Value& v) {
  if (v.is_number_unsigned()) return NumClass::Unsigned;
  if (v.is_number_integer()) return v.get<std::int64_t>() >= 0 ? NumClass::Unsigned : NumClass::Signed;
  if (v.is_number_float()) return NumClass::Float;
  return NumClass::None;
}

bool is_true(const json::Value& v) { return v.is_boolean() && v.get<bool>(); }
bool is_unsigned_zero(const json::Value& v) {
  return num_class(v) == NumClass::Unsigned && (v.is_number_unsigned() ? v.get<std::uint64_t>() == 0 : v.get<std::int64_t>() == 0);
}

}  // namespace

// Returns a reference into `object` or to a shared static null, so `object` must outlive the
// result; don't pass a temporary and keep the reference.
const json::Value& member_or_null(const json::Value& object, std::string_view key) {
  static const json::Value null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(std::string(key));
  return it == object.end() ? null_value : *it;
}

bool replay_equal(const json::Value& a, const json::Value& b) {
  const NumClass ca = num_class(a), cb = num_class(b);
  if (ca != NumClass::None || cb != NumClass::None) {
    if (ca != cb) return false;
    switch (ca) {
      case NumClass::Unsigned:
        return a.get<std::uint64_t>() == b.get<std::uint64_t>();
      case NumClass::Signed:
        return a.get<std::int64_t>() == b.get<std::int64_t>();
      default:
        return a.get<double>() == b.get<double>();
    }
  }
  // Numbers are settled above, so from here on differing types mean unequal values.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!replay_equal(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    // The first pass treats keys missing from b as null; the second needs to look only at keys a
    // lacks, which must be null. So {"x":1} equals {"x":1,"y":null}.
    for (const auto& [k, v] : a.items())
      if (!replay_equal(v, member_or_null(b, k))) return false;
    for (const auto& [k, v] : b.items())
      if (!a.contains(k) && !v.is_null()) return false;
    return true;
  }
  return a == b;
}

template <class Pred>
void ReplayBuffer::drop_if(Pred pred) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), pred), entries_.end());
}

void ReplayBuffer::drop_interrupted() {
  drop_if([](const Entry& e) { return e.name == "interrupted"; });
}

// Entries are dropped before the payload is copied in, so `payload` must not refer to an entry of
// this buffer.
void ReplayBuffer::record(std::string_view name, const json::Value& payload) {
  if (name == "interrupted") {
    drop_interrupted();
  } else if (name == "hunt_state") {
    const json::Value& hunt = member_or_null(payload, "huntId");
    for (const Entry& e : entries_) {
      if (e.name != "hunt_state") continue;
      if (!replay_equal(member_or_null(e.payload, "huntId"), hunt)) {
        // A different huntId means a new hunt: everything named "hunt_…" goes, rewards and walks
        // included. The break is required, because erasing invalidates the iterators of the loop
        // around it.
        drop_if([](const Entry& x) { return x.name.rfind("hunt_", 0) == 0; });
        break;
      }
    }
    const json::Value& step = member_or_null(payload, "step");
    // Within one hunt a single entry per step remains: after steps 1, 2 and 2 again, the list
    // holds 1 and the newer 2.
    drop_if([&](const Entry& x) {
      return x.name == "hunt_state" && replay_equal(member_or_null(x.payload, "step"), step);
    });
  } else if (name == "fight_journal") {
    // A finished fight needs no replay, so its pieces are removed, matched by both run and
    // generation.
    if (is_true(member_or_null(payload, "done"))) {
      const json::Value& run = member_or_null(payload, "run");
      const json::Value& gen = member_or_null(payload, "generation");
      drop_if([&](const Entry& x) {
        return x.name == "fight_journal" && replay_equal(member_or_null(x.payload, "run"), run) &&
               replay_equal(member_or_null(x.payload, "generation"), gen);
      });
      return;  // the finishing message itself is not kept
    }
    // A start of 0 opens a new journal and clears the earlier pieces; any other start, or none, is
    // appended to them.
    if (is_unsigned_zero(member_or_null(payload, "start")))
      drop_if([](const Entry& x) { return x.name == "fight_journal"; });
  } else if (name == "launch_step" || name == "session_stats" || name == "hunt_reward" || name == "hunt_day_done" ||
             name == "hunt_walked" || name == "dungeon_state" || name == "zaap_tour_state") {
    drop_if([&](const Entry& x) { return x.name == name; });
  } else {
    return;
  }
  entries_.push_back(Entry{std::string(name), payload});
}

std::vector<ReplayEntry> ReplayBuffer::snapshot() const {
  std::vector<ReplayEntry> out;
  out.reserve(entries_.size());
  for (const Entry& e : entries_) out.push_back(ReplayEntry{e.name, e.payload});
  return out;
}

}  // namespace pm::bot
