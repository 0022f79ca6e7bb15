#include "records/cloud_copy.hpp"

#include <utility>

using pm::json::InArray;
using pm::json::Record;
using namespace pm::records;

namespace {

Record<ScheduleEntry> schedule_table(bool buffered_slots) {
  using T = ScheduleEntry;
  Record<T> r("ScheduleEntry");
  r.required("id", &T::id)
      .required("entityType", &T::entityType)
      .required("enabled", &T::enabled)
      .optional("days", &T::days)
      .optional("startTime", &T::startTime)
      .optional("endTime", &T::endTime);
  if (buffered_slots) {
    // Inside a dungeon schedule the members were set aside first, so slots read buffered.
    r.custom("slots", &T::slots, [](const pm::json::Value& v) { return read_slot_entries(v); },
             [](const std::vector<SlotEntry>& s) { return pm::json::write(s); });
  } else {
    r.required("slots", &T::slots);
  }
  return r;
}

const Record<ScheduleEntry>& dungeon_schedule_table() {
  static const auto t = schedule_table(true);
  return t;
}

}  // namespace

const Record<StepEntry>& pm::json::RecordOf<StepEntry>::table() {
  using T = StepEntry;
  static const auto t = std::move(Record<T>("StepEntry")
                                      .required("mapId", &T::mapId)
                                      .required("stepOrder", &T::stepOrder)
                                      .optional("direction", &T::direction)
                                      .optional("actions", &T::actions));
  return t;
}

const Record<ScheduleEntry>& pm::json::RecordOf<ScheduleEntry>::table() {
  static const auto t = schedule_table(false);
  return t;
}

const Record<SequenceEntry>& pm::json::RecordOf<SequenceEntry>::table() {
  using T = SequenceEntry;
  static const auto t = std::move(Record<T>("SequenceEntry")
                                      .required("sequenceId", &T::sequenceId)
                                      .required("name", &T::name)
                                      .optional("description", &T::description)
                                      .required("isDefault", &T::isDefault)
                                      .required("steps", &T::steps)
                                      .with_default("schedules", &T::schedules));
  return t;
}

const Record<SequencesBlob>& pm::json::RecordOf<SequencesBlob>::table() {
  static const auto t = std::move(Record<SequencesBlob>("SequencesBlob").required("sequences", &SequencesBlob::sequences));
  return t;
}

const Record<ItemEntry>& pm::json::RecordOf<ItemEntry>::table() {
  using T = ItemEntry;
  static const auto t = std::move(Record<T>("ItemEntry")
                                      .required("sequenceId", &T::sequenceId)
                                      .required("itemOrder", &T::itemOrder)
                                      .required("repeatCount", &T::repeatCount));
  return t;
}

const Record<CircuitEntry>& pm::json::RecordOf<CircuitEntry>::table() {
  using T = CircuitEntry;
  using pm::json::WhenNone;
  static const auto t = std::move(Record<T>("CircuitEntry")
                                      .required("circuitId", &T::circuitId)
                                      .required("name", &T::name)
                                      .optional("description", &T::description)
                                      .optional("bankStrategy", &T::bankStrategy)
                                      .optional("bankCoords", &T::bankCoords)
                                      .required("isDefault", &T::isDefault)
                                      .optional("transportExclusions", &T::transportExclusions)
                                      .optional("extraBlocks", &T::extraBlocks)
                                      .optional("blocks", &T::blocks)
                                      .optional("loopClosed", &T::loopClosed)
                                      .optional("createdAt", &T::createdAt, WhenNone::Null, InArray::MayEnd)
                                      .optional("updatedAt", &T::updatedAt, WhenNone::Null, InArray::MayEnd)
                                      .required("items", &T::items)
                                      .required("schedules", &T::schedules));
  return t;
}

const Record<CircuitsBlob>& pm::json::RecordOf<CircuitsBlob>::table() {
  using T = CircuitsBlob;
  static const auto t = std::move(
      Record<T>("CircuitsBlob")
          .required("circuits", &T::circuits)
          .optional("dungeonSchedules", &T::dungeonSchedules, pm::json::WhenNone::Omit, InArray::MayEnd));
  return t;
}

DungeonScheduleEntry pm::json::Codec<DungeonScheduleEntry>::read(const Value& v) {
  if (!v.is_object()) fail(msg::invalid_type(v, expected()));
  DungeonScheduleEntry out;
  bool seen = false;
  Value rest(Value::value_t::object);
  auto& aside = static_cast<Value::object_t::Container&>(rest.get_ref<Value::object_t&>());
  for (const auto& [key, value] : v.get_ref<const Value::object_t&>()) {
    if (key == "circuitId") {
      if (seen) fail(msg::duplicate_field("circuitId"));
      out.circuitId = Codec<std::string>::read(value);
      seen = true;
    } else {
      aside.emplace_back(key, value);
    }
  }
  if (!seen) fail(msg::missing_field("circuitId"));
  out.schedule = dungeon_schedule_table().read(rest);
  return out;
}

pm::json::Value pm::json::Codec<DungeonScheduleEntry>::write(const DungeonScheduleEntry& e) {
  Value out(Value::value_t::object);
  auto& members = static_cast<Value::object_t::Container&>(out.get_ref<Value::object_t&>());
  members.emplace_back("circuitId", Value(e.circuitId));
  const Value schedule = json::write(e.schedule);
  for (const auto& m : static_cast<const Value::object_t::Container&>(schedule.get_ref<const Value::object_t&>()))
    members.emplace_back(m);
  return out;
}
