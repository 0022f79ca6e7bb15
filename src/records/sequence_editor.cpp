/*
 * Reads and writes the sequence editor request, a variant chosen by the text under "op". Reading
 * first settles the operation and sets the other members or elements aside, then gives them to the
 * table of the chosen operation; writing puts "op" in front of what that table writes. Operation
 * texts, variant alternatives and the cases of read_operation are tied together by position alone,
 * and so are the field enums and the tables' keys.
 */
#include "records/sequence_editor.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>

using pm::json::InArray;
using pm::json::Record;
using pm::json::Value;
using pm::json::WhenNone;
using namespace pm::records;

namespace {

using Members = Value::object_t::Container;

// The position is the link to the variant: "loop_return" stands at 2, as LoopReturn does among the
// alternatives and in the switch of read_operation. A new operation has to take the same place in
// the three lists.
constexpr std::array<std::string_view, 6> kOps = {"editor_graph",  "judge_chain",   "loop_return",
                                                   "optimize_tour", "circuit_order", "zaap_tour"};

// Operations and steps are read from kept (buffered) members and elements.
template <class T>
Record<T> operation(std::string_view variant) {
  // Switches the counting on before the caller adds fields, so that the six operation tables share
  // the wording for overlong arrays.
  return std::move(Record<T>(fmt::format("variant SequenceEditorRequest::{}", variant)).counts_excess_in_sequence());
}

// Gives the index of the operation in kOps. The comparison is exact, and an unknown text fails
// with the full list of accepted ones.
std::size_t read_op(const Value& v) {
  if (!v.is_string()) pm::json::fail(pm::json::msg::invalid_type(v, "variant identifier"));
  const auto& text = v.get_ref<const std::string&>();
  const auto it = std::find(kOps.begin(), kOps.end(), text);
  if (it == kOps.end())
    pm::json::fail(fmt::format("unknown variant `{}`, expected one of `{}`", text, fmt::join(kOps, "`, `")));
  return static_cast<std::size_t>(it - kOps.begin());
}

// `op` has to come from read_op, which keeps it within 0 to 5; the default case therefore stands
// for 5, and a seventh operation without its own case would be read as a ZaapTour.
SequenceEditorRequest read_operation(std::size_t op, const Value& kept) {
  using pm::json::read;
  switch (op) {
    case 0: return read<EditorGraph>(kept);
    case 1: return read<JudgeChain>(kept);
    case 2: return read<LoopReturn>(kept);
    case 3: return read<OptimizeTour>(kept);
    case 4: return read<CircuitOrder>(kept);
    default: return read<ZaapTour>(kept);
  }
}

// Casts the position of the key in the table to the enumerator of the same value: "kamas" is third
// in the ZaapTour table, so it gives 2, ZaapTourField::kamas. Reordering a table without its enum
// would silently return wrong fields; `ignored` has to stay outside the positions in use.
template <class Enum>
Enum field_of(const std::vector<std::string>& keys, std::string_view key) {
  const auto it = std::find(keys.begin(), keys.end(), key);
  return it == keys.end() ? Enum::ignored : static_cast<Enum>(it - keys.begin());
}

}  // namespace

const Record<SequenceEditorStep>& pm::json::RecordOf<SequenceEditorStep>::table() {
  // `direction` has no MayEnd, so a step in array form is [map, null] when it has none.
  static const auto t = std::move(Record<SequenceEditorStep>("SequenceEditorStep")
                                      .counts_excess_in_sequence()
                                      .required("map", &SequenceEditorStep::map)
                                      .optional("direction", &SequenceEditorStep::direction));
  return t;
}

const Record<EditorGraph>& pm::json::RecordOf<EditorGraph>::table() {
  static const auto t = std::move(operation<EditorGraph>("EditorGraph")
                                      .required("world", &EditorGraph::world)
                                      .optional("place", &EditorGraph::place, WhenNone::Omit, InArray::MayEnd));
  return t;
}

const Record<JudgeChain>& pm::json::RecordOf<JudgeChain>::table() {
  static const auto t = std::move(
      operation<JudgeChain>("JudgeChain").required("steps", &JudgeChain::steps).required("closed", &JudgeChain::closed));
  return t;
}

const Record<LoopReturn>& pm::json::RecordOf<LoopReturn>::table() {
  static const auto t = std::move(operation<LoopReturn>("LoopReturn").required("steps", &LoopReturn::steps));
  return t;
}

const Record<OptimizeTour>& pm::json::RecordOf<OptimizeTour>::table() {
  using T = OptimizeTour;
  static const auto t = std::move(operation<T>("OptimizeTour")
                                      .required("targets", &T::targets)
                                      .required("start", &T::start)
                                      .required("current", &T::current)
                                      .with_default("close", &T::close));
  return t;
}

const Record<CircuitOrder>& pm::json::RecordOf<CircuitOrder>::table() {
  using T = CircuitOrder;
  static const auto t = std::move(operation<T>("CircuitOrder")
                                      .required("chains", &T::chains)
                                      .required("candidates", &T::candidates)
                                      .required("strategy", &T::strategy)
                                      .with_default("scale_chains", &T::scale_chains));
  return t;
}

const Record<ZaapTour>& pm::json::RecordOf<ZaapTour>::table() {
  using T = ZaapTour;
  // `kamas` sits between required fields, so moving it would shift the array positions of those
  // after it as well as the values of ZaapTourField. The three closing optionals may be cut off
  // from the end of an array, but a later one can't be given without the earlier ones: `targets`
  // alone needs null in the place of `order`.
  static const auto t = std::move(operation<T>("ZaapTour")
                                      .required("start", &T::start)
                                      .required("level", &T::level)
                                      .optional("kamas", &T::kamas)
                                      .required("discovered", &T::discovered)
                                      .required("strategy", &T::strategy)
                                      .with_default("include_dangerous", &T::include_dangerous)
                                      .optional("order", &T::order, WhenNone::Null, InArray::MayEnd)
                                      .optional("targets", &T::targets, WhenNone::Null, InArray::MayEnd)
                                      .optional("subscribed", &T::subscribed, WhenNone::Null, InArray::MayEnd));
  return t;
}

SequenceEditorRequest pm::json::Codec<SequenceEditorRequest>::read(const Value& v) {
  // "op" may come after the fields it governs, so nothing can be read into a struct until the
  // whole object has been walked. An unknown or repeated "op" is thus reported ahead of any error
  // in the fields.
  if (v.is_object()) {
    std::optional<std::size_t> op;
    Value kept(Value::value_t::object);
    // Appends through the underlying container, which does no key lookup and keeps the members in
    // the order received.
    auto& members = static_cast<Members&>(kept.get_ref<Value::object_t&>());
    for (const auto& [key, value] : v.get_ref<const Value::object_t&>()) {
      if (key != "op") {
        members.emplace_back(key, value);  // repeated keys stay, for the operation to refuse
        continue;
      }
      // Checked before the value is read, so a second "op" is a duplicate even if its text is
      // unknown.
      if (op) fail(msg::duplicate_field("op"));
      op = read_op(value);
    }
    if (!op) fail(msg::missing_field("op"));
    return read_operation(*op, kept);
  }
  if (v.is_array()) {
    const auto& elements = v.get_ref<const Value::array_t&>();
    if (elements.empty()) fail(msg::missing_field("op"));
    const std::size_t op = read_op(elements.front());
    // Drops the operation name, so the fields count from zero again: ["loop_return", steps] leaves
    // [steps], which fits the single field of LoopReturn.
    return read_operation(op, Value::array_t(elements.begin() + 1, elements.end()));
  }
  fail(msg::invalid_type(v, expected()));
}

Value pm::json::Codec<SequenceEditorRequest>::write(const SequenceEditorRequest& request) {
  Value out(Value::value_t::object);
  auto& members = static_cast<Members&>(out.get_ref<Value::object_t&>());
  members.emplace_back("op", std::string(sequence_editor_op(request)));
  // A local object whose values can be moved out; the keys are copied.
  Value fields = sequence_editor_fields(request);
  for (auto& [key, value] : static_cast<Members&>(fields.get_ref<Value::object_t&>()))
    members.emplace_back(key, std::move(value));
  return out;
}

namespace pm::records {

std::string_view sequence_editor_op(const SequenceEditorRequest& request) { return kOps[request.index()]; }

Value serialize_sequence_editor_request(const SequenceEditorRequest& request) { return json::write(request); }

Value sequence_editor_fields(const SequenceEditorRequest& request) {
  // Visits the alternative held, whose own table then decides the members and their order.
  return std::visit([](const auto& op) { return json::write(op); }, request);
}

std::vector<SequenceEditorStep> read_sequence_editor_steps(const Value& value) {
  return json::read<std::vector<SequenceEditorStep>>(value);
}

CircuitOrderField circuit_order_field(std::string_view key) {
  return field_of<CircuitOrderField>(json::RecordOf<CircuitOrder>::table().keys(), key);
}

OptimizeTourField optimize_tour_field(std::string_view key) {
  return field_of<OptimizeTourField>(json::RecordOf<OptimizeTour>::table().keys(), key);
}

ZaapTourField zaap_tour_field(std::string_view key) {
  return field_of<ZaapTourField>(json::RecordOf<ZaapTour>::table().keys(), key);
}

}  // namespace pm::records
