#pragma once
// Route and transport records: what the bot's route computations answer (connections, their
// steps and passages, map-by-map paths) and the legs the web UI asks connections for. Read
// from the bot's output or the web UI's JSON, written back to the web UI or handed to the bot.
//
// Written forms: every record is an object in field order. A none is null, except `passages`
// of a step, `cost_kamas` of a passage, `hint_id` of a point and `x`/`y` of a path step, which
// are left out. A leg end is the object of its own shape's keys, with no tag.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/record.hpp"
#include "records/table.hpp"
#include "core/json/value.hpp"

namespace pm::records {

// Game-world coordinates [x, y] of a map.
struct MapPos {
  std::int32_t x = 0, y = 0;
  bool operator==(const MapPos&) const = default;
};

struct TransportPassage {
  MapPos from, to;
  std::optional<bool> conditioned;
  std::optional<std::int64_t> cost_kamas;
  bool operator==(const TransportPassage&) const = default;
};

struct TransportStep {
  MapPos from, to;
  std::string type;  // kind of move, as the bot names it
  std::int32_t cost_kamas = 0;
  double cost_time_s = 0;
  std::optional<std::vector<MapPos>> waypoints;
  std::int32_t world_map = 1;
  std::optional<std::int32_t> to_world_map;
  std::optional<json::Value> world_name;  // held as the bot sent it
  std::optional<json::Value> gate_name;
  std::optional<std::vector<TransportPassage>> passages;
  bool operator==(const TransportStep&) const = default;
};

struct TransportConnection {
  MapPos from, to;
  std::vector<TransportStep> steps;
  std::int32_t total_kamas = 0;
  double total_time_s = 0;
  std::optional<bool> unreachable;
  bool operator==(const TransportConnection&) const = default;
};

struct TransportPoint {
  std::optional<std::string> type;
  MapPos coords;
  std::optional<std::int64_t> hint_id;
  std::optional<std::string> name;
  bool operator==(const TransportPoint&) const = default;
};

struct TransportArrival {
  std::optional<TransportPoint> poi;
  MapPos dest;
  std::int64_t world = 0;
  bool operator==(const TransportArrival&) const = default;
};

// The five shapes of a leg end, tried in this order when reading.
struct LegEndMap {
  std::int64_t map = 0;
  bool operator==(const LegEndMap&) const = default;
};
struct LegEndBank {
  MapPos bank;
  bool operator==(const LegEndBank&) const = default;
};
struct LegEndCoords {
  MapPos coords;
  std::int64_t world = 0;
  bool operator==(const LegEndCoords&) const = default;
};
struct LegEndPoint {
  TransportPoint poi;
  bool operator==(const LegEndPoint&) const = default;
};
struct LegEndArrival {
  TransportArrival arrival;
  bool operator==(const LegEndArrival&) const = default;
};

struct TransportLegEnd : std::variant<LegEndMap, LegEndBank, LegEndCoords, LegEndPoint, LegEndArrival> {
  using variant::variant;
};

struct TransportLeg {
  TransportLegEnd from, to;
  bool operator==(const TransportLeg&) const = default;
};

// One map of a path computed by the bot.
struct PathStep {
  std::optional<std::string> direction;
  bool transit = false;
  std::string id;  // map id
  std::optional<std::int32_t> x, y;
  bool operator==(const PathStep&) const = default;
};

// --- list readers: an array, each element by its record's object or array form; the first
// failing element ends the reading ---
std::vector<TransportStep> read_transport_steps(const json::Value& value);
std::vector<TransportPassage> read_transport_passages(const json::Value& value);
std::vector<TransportLeg> read_transport_legs(const json::Value& value);

// --- writers ---
// Compact JSON text of a connection, steps included.
std::string serialize_transport_connection(const TransportConnection& connection);
json::Value serialize_transport_step(const TransportStep& step);
json::Value serialize_transport_passage(const TransportPassage& passage);
json::Value serialize_transport_leg(const TransportLeg& leg);
json::Value serialize_transport_leg_end(const TransportLegEnd& end);
json::Value serialize_transport_point(const TransportPoint& point);
json::Value serialize_transport_arrival(const TransportArrival& arrival);
// The legs handed to the bot: an array of {"from": end, "to": end}.
json::Value serialize_transport_legs(const std::vector<TransportLeg>& legs);

// Member writers: add one member `key` to the object being built (`object` must be an object
// or null). The waypoints member is null when none; the passages member is for a step that has
// passages (its caller leaves the key out otherwise).
void serialize_transport_point_entry(json::Value& object, const std::string& key, const TransportPoint& point);
void serialize_transport_leg_end_entry(json::Value& object, const std::string& key, const TransportLegEnd& end);
void serialize_transport_arrival_entry(json::Value& object, const std::string& key, const TransportArrival& arrival);
void serialize_field_waypoints(json::Value& object, const std::optional<std::vector<MapPos>>& waypoints);
void serialize_field_passages(json::Value& object, const std::vector<TransportPassage>& passages);

}  // namespace pm::records

namespace pm::json {

// [x, y]: exactly two signed 32-bit integers.
template <>
struct Codec<records::MapPos> {
  static records::MapPos read(const Value& v);
  static Value write(const records::MapPos& p) { return Value::array({p.x, p.y}); }
  static void write_text(TextWriter& w, const records::MapPos& p) { w.begin_array().integer(p.x).integer(p.y).end_array(); }
  static std::string expected() { return "an array of length 2"; }
};

// Untagged: the first shape whose own members read gives the end; none reading is
// "data did not match any variant of untagged enum TransportLegEnd".
template <>
struct Codec<records::TransportLegEnd> {
  static records::TransportLegEnd read(const Value& v);
  static Value write(const records::TransportLegEnd& end);
  static void write_text(TextWriter& w, const records::TransportLegEnd& end);
  static std::string expected() { return "untagged enum TransportLegEnd"; }
};

}  // namespace pm::json

PM_RECORDS_DECLARE_TABLE(pm::records::TransportPassage);
PM_RECORDS_DECLARE_TABLE(pm::records::TransportStep);
PM_RECORDS_DECLARE_TABLE(pm::records::TransportConnection);
PM_RECORDS_DECLARE_TABLE(pm::records::TransportPoint);
PM_RECORDS_DECLARE_TABLE(pm::records::TransportArrival);
PM_RECORDS_DECLARE_TABLE(pm::records::LegEndMap);
PM_RECORDS_DECLARE_TABLE(pm::records::LegEndBank);
PM_RECORDS_DECLARE_TABLE(pm::records::LegEndCoords);
PM_RECORDS_DECLARE_TABLE(pm::records::LegEndPoint);
PM_RECORDS_DECLARE_TABLE(pm::records::LegEndArrival);
PM_RECORDS_DECLARE_TABLE(pm::records::TransportLeg);
PM_RECORDS_DECLARE_TABLE(pm::records::PathStep);
