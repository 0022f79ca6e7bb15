#pragma once
// One time slot of a schedule (circuits, sequences, dungeons), as the web UI and the cloud
// copies exchange it. Times and days are taken as given.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "records/table.hpp"

namespace pm::records {

struct SlotEntry {
  std::string id;
  std::string startTime;  // "HH:MM" from the web UI, not checked here
  std::string endTime;
  std::int64_t day = 0;   // 0 Monday ... 6 Sunday, not checked here
  bool operator==(const SlotEntry&) const = default;
};

// The `slots` of a schedule read from buffered members (dungeon schedules): an array, each
// element a slot; a slot array longer than four reads "invalid length <n>, expected 4
// elements in sequence". Elsewhere read<std::vector<SlotEntry>> gives the plain wording.
std::vector<SlotEntry> read_slot_entries(const json::Value& value);

// {"id", "startTime", "endTime", "day"} in that order.
json::Value write_slot_entry(const SlotEntry& slot);

// Index (0 to 3) of the slot member a key names; none for a key to skip.
std::optional<std::size_t> slot_entry_field(std::string_view key);
// Index (0 to 6) of the schedule member a key names (id, entityType, enabled, days, startTime,
// endTime, slots); none for a key to skip.
std::optional<std::size_t> schedule_entry_field(std::string_view key);

}  // namespace pm::records

PM_RECORDS_DECLARE_TABLE(pm::records::SlotEntry);
