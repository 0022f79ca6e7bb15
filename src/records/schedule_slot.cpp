/*
 * Reads and writes schedule slots and maps member keys to indexes. Two tables with the same fields
 * exist because slots from buffered members word the error for overlong arrays differently.
 */
#include "records/schedule_slot.hpp"

#include <algorithm>
#include <array>

using pm::json::Record;
using pm::records::SlotEntry;

namespace {

// Returned by value, so that each of the two tables owns its record and the buffered one can
// change its counting without touching the other.
Record<SlotEntry> slot_table() {
  using T = SlotEntry;
  return std::move(Record<T>("SlotEntry")
                       .required("id", &T::id)
                       .required("startTime", &T::startTime)
                       .required("endTime", &T::endTime)
                       .required("day", &T::day));
}

const Record<SlotEntry>& buffered_slot_table() {
  static const auto t = std::move(slot_table().counts_excess_in_sequence());
  return t;
}

}  // namespace

const Record<SlotEntry>& pm::json::RecordOf<SlotEntry>::table() {
  static const auto t = slot_table();
  return t;
}

namespace pm::records {

// Loops by hand because json::read would go through the plain table of RecordOf and lose the
// buffered wording.
std::vector<SlotEntry> read_slot_entries(const json::Value& value) {
  if (!value.is_array()) json::fail(json::msg::invalid_type(value, "a sequence"));
  std::vector<SlotEntry> out;
  for (const auto& element : value.get_ref<const json::Value::array_t&>())
    out.push_back(buffered_slot_table().read(element));
  return out;
}

json::Value write_slot_entry(const SlotEntry& slot) { return json::write(slot); }

std::optional<std::size_t> slot_entry_field(std::string_view key) {
  const auto& keys = json::RecordOf<SlotEntry>::table().keys();
  const auto it = std::find(keys.begin(), keys.end(), key);
  if (it == keys.end()) return std::nullopt;
  // The index follows the order of the calls in slot_table.
  return static_cast<std::size_t>(it - keys.begin());
}

std::optional<std::size_t> schedule_entry_field(std::string_view key) {
  // Indexes differ from those of a slot: "startTime" is 4 here but 1 in slot_entry_field.
  static constexpr std::array<std::string_view, 7> kKeys = {"id",        "entityType", "enabled", "days",
                                                            "startTime", "endTime",    "slots"};
  const auto it = std::find(kKeys.begin(), kKeys.end(), key);
  if (it == kKeys.end()) return std::nullopt;
  return static_cast<std::size_t>(it - kKeys.begin());
}

}  // namespace pm::records
