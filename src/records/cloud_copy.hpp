#pragma once
// The two documents of the account's cloud copy, as the page uploads and hands them back:
// SequencesBlob (sequences with their steps and schedules) and CircuitsBlob (circuits with
// their items and schedules, plus the dungeon schedules). Texts holding JSON (`blocks`,
// `days`) travel as they are stored, never parsed here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/schedule_slot.hpp"
#include "records/table.hpp"

namespace pm::records {

struct StepEntry {
  std::int64_t mapId = 0;
  std::int64_t stepOrder = 0;
  std::optional<std::string> direction;
  std::optional<std::string> actions;
  bool operator==(const StepEntry&) const = default;
};

struct ScheduleEntry {
  std::string id;
  std::string entityType;  // "circuit", "sequence" or "dungeon"; any text is taken
  bool enabled = false;
  std::optional<std::string> days;  // JSON text of the day numbers
  std::optional<std::string> startTime;
  std::optional<std::string> endTime;
  std::vector<SlotEntry> slots;
  bool operator==(const ScheduleEntry&) const = default;
};

struct SequenceEntry {
  std::string sequenceId;
  std::string name;
  std::optional<std::string> description;
  bool isDefault = false;
  std::vector<StepEntry> steps;
  std::vector<ScheduleEntry> schedules;
  bool operator==(const SequenceEntry&) const = default;
};

struct SequencesBlob {
  std::vector<SequenceEntry> sequences;
  bool operator==(const SequencesBlob&) const = default;
};

struct ItemEntry {
  std::string sequenceId;
  std::int64_t itemOrder = 0;
  std::int64_t repeatCount = 0;
  bool operator==(const ItemEntry&) const = default;
};

struct CircuitEntry {
  std::string circuitId;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> bankStrategy;
  std::optional<std::string> bankCoords;
  bool isDefault = false;
  std::optional<std::string> transportExclusions;
  std::optional<std::string> extraBlocks;
  std::optional<std::string> blocks;  // JSON text of the block list
  std::optional<bool> loopClosed;
  std::optional<std::string> createdAt;
  std::optional<std::string> updatedAt;
  std::vector<ItemEntry> items;
  std::vector<ScheduleEntry> schedules;
  bool operator==(const CircuitEntry&) const = default;
};

// A schedule of entity type "dungeon", written flat: `circuitId` then the schedule's keys.
// Object form only; `circuitId` is checked before anything of the schedule.
struct DungeonScheduleEntry {
  std::string circuitId;
  ScheduleEntry schedule;
  bool operator==(const DungeonScheduleEntry&) const = default;
};

struct CircuitsBlob {
  std::vector<CircuitEntry> circuits;
  std::optional<std::vector<DungeonScheduleEntry>> dungeonSchedules;  // left out when none
  bool operator==(const CircuitsBlob&) const = default;
};

}  // namespace pm::records

PM_RECORDS_DECLARE_TABLE(pm::records::StepEntry);
PM_RECORDS_DECLARE_TABLE(pm::records::ScheduleEntry);
PM_RECORDS_DECLARE_TABLE(pm::records::SequenceEntry);
PM_RECORDS_DECLARE_TABLE(pm::records::SequencesBlob);
PM_RECORDS_DECLARE_TABLE(pm::records::ItemEntry);
PM_RECORDS_DECLARE_TABLE(pm::records::CircuitEntry);
PM_RECORDS_DECLARE_TABLE(pm::records::CircuitsBlob);

template <>
struct pm::json::Codec<pm::records::DungeonScheduleEntry> {
  static pm::records::DungeonScheduleEntry read(const pm::json::Value& v);
  static pm::json::Value write(const pm::records::DungeonScheduleEntry& e);
  static std::string expected() { return "struct DungeonScheduleEntry"; }
};
