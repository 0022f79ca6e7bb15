#pragma once
// The two schedule tables of topology.db, circuit_schedules and circuit_schedule_slots: created
// when missing, and tables of older layouts (one time window per schedule; slots without a day
// of their own) brought to the current one in place.
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "core/time/clock.hpp"

namespace pm::route_store {

// On the current layout this only probes and writes nothing. Otherwise the whole conversion
// (tables, legacy windows into slots, the day column with each old slot copied to the days of
// its schedule, entity_type, user_id) runs once, under one savepoint: inside the caller's
// transaction when it holds one, else inside a BEGIN IMMEDIATE of its own, the layout probed
// again once the write lock is held. Any failure undoes the whole conversion and is answered;
// the next call starts over. `clock` names the slots the conversion makes.
Result<void> ensure_schedule_tables(sql::Database& db, const time::Clock& clock);

}  // namespace pm::route_store
