/*
 * Reads and writes the transport data: positions, leg ends, steps, connections, points and path
 * steps. Most types are described by a field table, while MapPos and TransportLegEnd have
 * hand-written codecs, the first for its [x, y] form and the second because a leg end carries no
 * tag and is recognised by its members. The tables also settle how a none is written, as null or
 * by leaving the member out. The functions at the end wrap the engine for callers that hold a JSON
 * value or build an object member by member.
 */
#include "records/transport.hpp"

#include "core/json/write.hpp"

namespace pm::json {

using records::MapPos;
using records::TransportLegEnd;

// Takes exactly two 32-bit integers. The elements are read in turn and the length is judged along
// the way, so the first problem from the left is the one reported: a lone text fails on its kind,
// while [5] reads x and then fails with length 1.
MapPos Codec<MapPos>::read(const Value& v) {
  if (!v.is_array()) fail(msg::invalid_type(v, expected()));
  const auto& arr = v.get_ref<const Value::array_t&>();
  if (arr.empty()) fail(msg::invalid_length(0, expected()));
  MapPos p;
  p.x = json::read<std::int32_t>(arr[0]);
  if (arr.size() < 2) fail(msg::invalid_length(1, expected()));
  p.y = json::read<std::int32_t>(arr[1]);
  // The excess is looked at last, after both numbers were read; [1, 2, 3] reports length 3.
  if (arr.size() > 2) fail(msg::invalid_length(arr.size(), "fewer elements in array"));
  return p;
}

namespace {

// Tries one alternative and tells whether it fitted. `out` is assigned after a full read, so a
// failed try leaves it as it was for the next one.
template <class Shape>
bool try_shape(const Value& v, TransportLegEnd& out) {
  // A cheap test that rules out shapes early. Passing it is no promise, since a member's content
  // may still fail, hence the catch below.
  if (!RecordOf<Shape>::table().could_read(v)) return false;  // would fail: no exception needed
  try {
    out = json::read<Shape>(v);
    return true;
  } catch (const ReadError&) {
    return false;  // the reasons of the shapes tried are not reported
  }
}

}  // namespace

TransportLegEnd Codec<TransportLegEnd>::read(const Value& v) {
  TransportLegEnd out;
  // The order is the rule: the first shape that reads wins, and || stops there. A value holding
  // just `coords` and `world` fails the first two shapes, which require `map` and `bank`, and
  // becomes a LegEndCoords. A new shape whose members overlap with another's has to be placed with
  // this in mind.
  if (try_shape<records::LegEndMap>(v, out) || try_shape<records::LegEndBank>(v, out) ||
      try_shape<records::LegEndCoords>(v, out) || try_shape<records::LegEndPoint>(v, out) ||
      try_shape<records::LegEndArrival>(v, out))
    return out;
  fail("data did not match any variant of untagged enum TransportLegEnd");
}

// No tag is written; a reader finds the shape again from its member names, which must therefore
// stay distinct.
Value Codec<TransportLegEnd>::write(const TransportLegEnd& end) {
  return std::visit([](const auto& shape) { return json::write(shape); }, end);
}

// The text counterpart of `write`: the held shape goes to the writer without a Value being built
// here.
void Codec<TransportLegEnd>::write_text(TextWriter& w, const TransportLegEnd& end) {
  std::visit([&w](const auto& shape) { json::write_into(w, shape); }, end);
}

}  // namespace pm::json

using pm::json::InArray;
using pm::json::Record;
using pm::json::WhenNone;
using namespace pm::records;

const Record<TransportPassage>& pm::json::RecordOf<TransportPassage>::table() {
  using T = TransportPassage;
  // The two optionals differ when written: with neither set, the output has "conditioned": null
  // and no `cost_kamas` at all.
  static const auto t = Record<T>("TransportPassage")
                            .required("from", &T::from)
                            .required("to", &T::to)
                            .optional("conditioned", &T::conditioned, WhenNone::Null, InArray::MayEnd)
                            .optional("cost_kamas", &T::cost_kamas, WhenNone::Omit, InArray::MayEnd);
  return t;
}

const Record<TransportStep>& pm::json::RecordOf<TransportStep>::table() {
  using T = TransportStep;
  // A step with nothing but its five required members reads with `world_map` 1. Written back, it
  // shows that 1 and null for the unset optionals, except `passages`, which is left out. In array
  // form the order of the calls fixes the positions, so new fields belong at the end.
  static const auto t = Record<T>("TransportStep")
                            .required("from", &T::from)
                            .required("to", &T::to)
                            .required("type", &T::type)
                            .required("cost_kamas", &T::cost_kamas)
                            .required("cost_time_s", &T::cost_time_s)
                            .optional("waypoints", &T::waypoints, WhenNone::Null, InArray::MayEnd)
                            .with_default("world_map", &T::world_map, 1)
                            .optional("to_world_map", &T::to_world_map, WhenNone::Null, InArray::MayEnd)
                            .optional("world_name", &T::world_name, WhenNone::Null, InArray::MayEnd)
                            .optional("gate_name", &T::gate_name, WhenNone::Null, InArray::MayEnd)
                            .optional("passages", &T::passages, WhenNone::Omit, InArray::MayEnd);
  return t;
}

const Record<TransportConnection>& pm::json::RecordOf<TransportConnection>::table() {
  using T = TransportConnection;
  static const auto t = Record<T>("TransportConnection")
                            .required("from", &T::from)
                            .required("to", &T::to)
                            .required("steps", &T::steps)
                            .required("total_kamas", &T::total_kamas)
                            .required("total_time_s", &T::total_time_s)
                            .optional("unreachable", &T::unreachable, WhenNone::Null, InArray::MayEnd);
  return t;
}

const Record<TransportPoint>& pm::json::RecordOf<TransportPoint>::table() {
  using T = TransportPoint;
  // None of the optionals may be cut from the array form, which is [type, coords, hint_id, name]
  // with null for a none. In object form an unset `hint_id` disappears while `type` and `name` are
  // written as null.
  static const auto t = Record<T>("TransportPoint")
                            .optional("type", &T::type)
                            .required("coords", &T::coords)
                            .optional("hint_id", &T::hint_id, WhenNone::Omit)
                            .optional("name", &T::name);
  return t;
}

const Record<TransportArrival>& pm::json::RecordOf<TransportArrival>::table() {
  using T = TransportArrival;
  // `poi` comes first though optional, so an array without one starts with null.
  static const auto t = Record<T>("TransportArrival")
                            .optional("poi", &T::poi)
                            .required("dest", &T::dest)
                            .required("world", &T::world);
  return t;
}

// Each shape reads only an object, and only its own members.
const Record<LegEndMap>& pm::json::RecordOf<LegEndMap>::table() {
  // object_only matters for telling the shapes apart: `map`, `bank`, `poi` and `arrival` are each
  // the sole field of their shape, so a one-element array could otherwise pass for whichever of
  // them is tried first.
  static const auto t = Record<LegEndMap>("LegEndMap").object_only().required("map", &LegEndMap::map);
  return t;
}

const Record<LegEndBank>& pm::json::RecordOf<LegEndBank>::table() {
  static const auto t = Record<LegEndBank>("LegEndBank").object_only().required("bank", &LegEndBank::bank);
  return t;
}

const Record<LegEndCoords>& pm::json::RecordOf<LegEndCoords>::table() {
  static const auto t = Record<LegEndCoords>("LegEndCoords")
                            .object_only()
                            .required("coords", &LegEndCoords::coords)
                            .required("world", &LegEndCoords::world);
  return t;
}

const Record<LegEndPoint>& pm::json::RecordOf<LegEndPoint>::table() {
  static const auto t = Record<LegEndPoint>("LegEndPoint").object_only().required("poi", &LegEndPoint::poi);
  return t;
}

const Record<LegEndArrival>& pm::json::RecordOf<LegEndArrival>::table() {
  static const auto t =
      Record<LegEndArrival>("LegEndArrival").object_only().required("arrival", &LegEndArrival::arrival);
  return t;
}

const Record<TransportLeg>& pm::json::RecordOf<TransportLeg>::table() {
  static const auto t = Record<TransportLeg>("TransportLeg")
                            .required("from", &TransportLeg::from)
                            .required("to", &TransportLeg::to);
  return t;
}

const Record<PathStep>& pm::json::RecordOf<PathStep>::table() {
  using T = PathStep;
  // `x` and `y` are left out independently of each other when unset, whereas an unset `direction`
  // is written as null.
  static const auto t = Record<T>("PathStep")
                            .optional("direction", &T::direction)
                            .required("transit", &T::transit)
                            .required("id", &T::id)
                            .optional("x", &T::x, WhenNone::Omit)
                            .optional("y", &T::y, WhenNone::Omit);
  return t;
}

namespace pm::records {

// This reader and the two after it are all or nothing: one element that fails ends the call with
// an error and no partial list.
std::vector<TransportStep> read_transport_steps(const json::Value& value) {
  return json::read<std::vector<TransportStep>>(value);
}

std::vector<TransportPassage> read_transport_passages(const json::Value& value) {
  return json::read<std::vector<TransportPassage>>(value);
}

std::vector<TransportLeg> read_transport_legs(const json::Value& value) {
  return json::read<std::vector<TransportLeg>>(value);
}

// Gives finished text, unlike the functions below, which return a Value to be placed in a larger
// document.
std::string serialize_transport_connection(const TransportConnection& connection) {
  return json::to_compact(connection);
}

json::Value serialize_transport_step(const TransportStep& step) { return json::write(step); }
json::Value serialize_transport_passage(const TransportPassage& passage) { return json::write(passage); }
json::Value serialize_transport_leg(const TransportLeg& leg) { return json::write(leg); }
json::Value serialize_transport_leg_end(const TransportLegEnd& end) { return json::write(end); }
json::Value serialize_transport_point(const TransportPoint& point) { return json::write(point); }
json::Value serialize_transport_arrival(const TransportArrival& arrival) { return json::write(arrival); }
json::Value serialize_transport_legs(const std::vector<TransportLeg>& legs) { return json::write(legs); }

void serialize_transport_point_entry(json::Value& object, const std::string& key, const TransportPoint& point) {
  // Sets one member of an object under construction. A key already there is overwritten, a null
  // `object` turns into an object, and any other kind makes operator[] throw. The other entry
  // functions below work the same way.
  object[key] = json::write(point);
}

void serialize_transport_leg_end_entry(json::Value& object, const std::string& key, const TransportLegEnd& end) {
  object[key] = json::write(end);
}

void serialize_transport_arrival_entry(json::Value& object, const std::string& key,
                                       const TransportArrival& arrival) {
  object[key] = json::write(arrival);
}

// The key is set even when there are no waypoints, in line with the step table, which keeps that
// member.
void serialize_field_waypoints(json::Value& object, const std::optional<std::vector<MapPos>>& waypoints) {
  object["waypoints"] = json::write(waypoints);
}

// Takes a plain list, so an empty one is written as an empty array. The step table omits unset
// passages; a caller wanting that has to skip this call.
void serialize_field_passages(json::Value& object, const std::vector<TransportPassage>& passages) {
  object["passages"] = json::write(passages);
}

}  // namespace pm::records
