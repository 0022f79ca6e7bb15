#pragma once
// The `request` argument of `sequence_editor_request`: one of six operations, named by the
// text of its "op" member (object form, anywhere among the members) or by the first element
// (array form); the other members or elements are the operation's fields. The operations are
// read as buffered content, so an array longer than the operation reads "invalid length <n>,
// expected <N> elements in sequence".
//
// Written form: "op" first, then the operation's fields in declared order; a none is null
// except `place` of the editor graph, which is left out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/value.hpp"
#include "records/table.hpp"

namespace pm::records {

struct SequenceEditorStep {
  std::int64_t map = 0;
  std::optional<std::string> direction;  // the edge the walk leaves by; any text
  bool operator==(const SequenceEditorStep&) const = default;
};

// Walking graph of a world, or of the enclosed place that the map `place` belongs to.
struct EditorGraph {
  std::int64_t world = 0;
  std::optional<std::int64_t> place;
  bool operator==(const EditorGraph&) const = default;
};

struct JudgeChain {
  std::vector<SequenceEditorStep> steps;
  bool closed = false;
  bool operator==(const JudgeChain&) const = default;
};

struct LoopReturn {
  std::vector<SequenceEditorStep> steps;
  bool operator==(const LoopReturn&) const = default;
};

struct OptimizeTour {
  std::vector<std::int64_t> targets;
  std::int64_t start = 0;
  std::vector<std::int64_t> current;
  bool close = false;
  bool operator==(const OptimizeTour&) const = default;
};

// `chains` and `scale_chains` elements are kept unread, as received.
struct CircuitOrder {
  std::vector<json::Value> chains;
  std::vector<std::vector<std::int64_t>> candidates;
  std::string strategy;
  std::vector<json::Value> scale_chains;
  bool operator==(const CircuitOrder&) const = default;
};

struct ZaapTour {
  std::int64_t start = 0;
  std::int64_t level = 0;
  std::optional<std::int64_t> kamas;  // the array form must hold it, null or not
  std::vector<std::int64_t> discovered;
  std::string strategy;
  bool include_dangerous = false;
  std::optional<std::vector<std::int64_t>> order;
  std::optional<std::vector<std::int64_t>> targets;
  std::optional<bool> subscribed;
  bool operator==(const ZaapTour&) const = default;
};

// Alternatives in the order of their "op" texts.
struct SequenceEditorRequest
    : std::variant<EditorGraph, JudgeChain, LoopReturn, OptimizeTour, CircuitOrder, ZaapTour> {
  using variant::variant;
};

// "editor_graph", "judge_chain", "loop_return", "optimize_tour", "circuit_order", "zaap_tour".
std::string_view sequence_editor_op(const SequenceEditorRequest& request);

json::Value serialize_sequence_editor_request(const SequenceEditorRequest& request);
// The written form without "op": what the transport worker receives beside the operation.
json::Value sequence_editor_fields(const SequenceEditorRequest& request);

// Each element of an array as a step (object or array form).
std::vector<SequenceEditorStep> read_sequence_editor_steps(const json::Value& value);

// Field a member key names, compared exactly; `ignored` for any other key.
enum class CircuitOrderField { chains, candidates, strategy, scale_chains, ignored };
enum class OptimizeTourField { targets, start, current, close, ignored };
enum class ZaapTourField {
  start, level, kamas, discovered, strategy, include_dangerous, order, targets, subscribed, ignored
};
CircuitOrderField circuit_order_field(std::string_view key);
OptimizeTourField optimize_tour_field(std::string_view key);
ZaapTourField zaap_tour_field(std::string_view key);

}  // namespace pm::records

PM_RECORDS_DECLARE_TABLE(pm::records::SequenceEditorStep);
PM_RECORDS_DECLARE_TABLE(pm::records::EditorGraph);
PM_RECORDS_DECLARE_TABLE(pm::records::JudgeChain);
PM_RECORDS_DECLARE_TABLE(pm::records::LoopReturn);
PM_RECORDS_DECLARE_TABLE(pm::records::OptimizeTour);
PM_RECORDS_DECLARE_TABLE(pm::records::CircuitOrder);
PM_RECORDS_DECLARE_TABLE(pm::records::ZaapTour);

namespace pm::json {

// Internally tagged by "op"; anything but an object or an array is "invalid type: <found>,
// expected internally tagged enum SequenceEditorRequest".
template <>
struct Codec<records::SequenceEditorRequest> {
  static records::SequenceEditorRequest read(const Value& v);
  static Value write(const records::SequenceEditorRequest& request);
  static std::string expected() { return "internally tagged enum SequenceEditorRequest"; }
};

}  // namespace pm::json
