/*
 * Exercises SequenceEditorRequest, a tagged union whose `op` member selects one of six operations.
 * The case tables cover the tag first, then the members of each operation, as objects and as
 * arrays whose first element is the tag. The closing tests check the written forms, with and
 * without `op`, the step list reader and the member matchers. Since the tag may stand anywhere in
 * an object, members met before it must be kept until the operation is known.
 */
#include "records/sequence_editor.hpp"

#include <gtest/gtest.h>

#include "core/json/write.hpp"
#include "records/cases.hpp"

namespace pm::records {
namespace {

using testing::expect_cases;
using testing::parse_keep;

// The names are case-sensitive and their order is part of the message. Adding an operation changes
// this text and the `nope` case below, which spells out the same list.
constexpr const char* kUnknownOp =
    "unknown variant `Editor_Graph`, expected one of `editor_graph`, `judge_chain`, `loop_return`, "
    "`optimize_tour`, `circuit_order`, `zaap_tour`";

// An unknown tag wins over a bad member even when the member comes first: `{"world": "x", "op":
// "nope"}` complains about `nope`, not about `"x"`. An empty array is reported as a missing `op`,
// not as a wrong length. A tag that is not text is told apart from an unknown one: `3` gives
// `expected variant identifier`.
TEST(RecordsSequenceEditor, Tag) {
  expect_cases<SequenceEditorRequest>({
      {R"({"world": 5, "op": "editor_graph"})", R"(ok {"op":"editor_graph","world":5})"},
      {"{}", "missing field `op`"},
      {"[]", "missing field `op`"},
      {R"({"world": 1})", "missing field `op`"},
      {R"({"op": "Editor_Graph"})", kUnknownOp},
      {R"(["Editor_Graph", 1])", kUnknownOp},
      {R"({"op": 3})", "invalid type: integer `3`, expected variant identifier"},
      {R"({"op": null})", "invalid type: null, expected variant identifier"},
      {"[3]", "invalid type: integer `3`, expected variant identifier"},
      // The tag is read where it stands; the operation's members after the walk.
      {R"({"world": "x", "op": "nope"})",
       "unknown variant `nope`, expected one of `editor_graph`, `judge_chain`, `loop_return`, `optimize_tour`, "
       "`circuit_order`, `zaap_tour`"},
      {R"({"op": "editor_graph", "op": "editor_graph", "world": 1})", "duplicate field `op`"},
      {R"({"op": "editor_graph", "world": 1, "world": 2})", "duplicate field `world`"},
      {R"("editor_graph")", R"(invalid type: string "editor_graph", expected internally tagged enum SequenceEditorRequest)"},
      {"null", "invalid type: null, expected internally tagged enum SequenceEditorRequest"},
  });
}

// Lengths in the array form are counted after the tag is taken off: `["editor_graph"]` has length
// 0, and `["editor_graph", 1, 7, 8]` has length 3 against the 2 expected. `place` may be absent,
// null or left off the end of the array, all with the same result. `2e3` is refused for an i64
// although it is a whole number.
TEST(RecordsSequenceEditor, EditorGraph) {
  expect_cases<SequenceEditorRequest>({
      // `place` is left out when none.
      {R"({"op": "editor_graph", "world": 1})", R"(ok {"op":"editor_graph","world":1})"},
      {R"({"op": "editor_graph", "world": 1, "place": null})", R"(ok {"op":"editor_graph","world":1})"},
      {R"(["editor_graph", 1])", R"(ok {"op":"editor_graph","world":1})"},
      {R"({"place": 7, "world": 1, "op": "editor_graph"})", R"(ok {"op":"editor_graph","world":1,"place":7})"},
      {R"(["editor_graph", 1, 7])", R"(ok {"op":"editor_graph","world":1,"place":7})"},
      {R"(["editor_graph"])", "invalid length 0, expected struct variant SequenceEditorRequest::EditorGraph with 2 elements"},
      {R"(["editor_graph", 1, 7, 8])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"op": "editor_graph"})", "missing field `world`"},
      {R"({"op": "editor_graph", "world": null})", "invalid type: null, expected i64"},
      {R"({"op": "editor_graph", "world": 1, "place": 2e3})", "invalid type: floating point `2000.0`, expected i64"},
  });
}

// A step without a direction is written with `"direction":null`, unlike `place` above, which is
// left out. Its array form still needs both positions, so `[5]` is refused and `[5, null]` is the
// way to say none. Directions are free text: `top` and `north` both pass. An unknown member such
// as `extra` is ignored in an object, but a surplus array element is an error, because it has no
// name to skip it by.
TEST(RecordsSequenceEditor, StepsJudgeChainAndLoopReturn) {
  expect_cases<SequenceEditorRequest>({
      {R"({"op": "judge_chain", "steps": [{"map": 5}], "closed": false})",
       R"(ok {"op":"judge_chain","steps":[{"map":5,"direction":null}],"closed":false})"},
      {R"({"steps": [[5, "top"], {"direction": "north", "map": 6}], "op": "judge_chain", "closed": true})",
       R"(ok {"op":"judge_chain","steps":[{"map":5,"direction":"top"},{"map":6,"direction":"north"}],"closed":true})"},
      {R"(["judge_chain", [], true])", R"(ok {"op":"judge_chain","steps":[],"closed":true})"},
      {R"({"op": "judge_chain", "steps": []})", "missing field `closed`"},
      {R"({"op": "judge_chain", "closed": true})", "missing field `steps`"},
      {R"({"op": "judge_chain", "steps": [], "closed": null})", "invalid type: null, expected a boolean"},
      {R"(["judge_chain", []])", "invalid length 1, expected struct variant SequenceEditorRequest::JudgeChain with 2 elements"},
      {R"({"op": "judge_chain", "steps": [[5]], "closed": true})",
       "invalid length 1, expected struct SequenceEditorStep with 2 elements"},
      {R"({"op": "judge_chain", "steps": [[5, null, 1]], "closed": true})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"op": "judge_chain", "steps": [5], "closed": true})", "invalid type: integer `5`, expected struct SequenceEditorStep"},
      {R"({"op": "judge_chain", "steps": [{"direction": "top"}], "closed": true})", "missing field `map`"},
      {R"({"op": "judge_chain", "steps": [{"map": 5, "map": 6}], "closed": true})", "duplicate field `map`"},
      {R"({"op": "judge_chain", "steps": [{"map": 5, "direction": 1}], "closed": true})",
       "invalid type: integer `1`, expected a string"},
      {R"({"op": "loop_return", "steps": [], "extra": null})", R"(ok {"op":"loop_return","steps":[]})"},
      {R"({"op": "loop_return", "steps": [{"map": 5}]})", R"(ok {"op":"loop_return","steps":[{"map":5,"direction":null}]})"},
      {R"(["loop_return", [], 1])", "invalid length 2, expected 1 element in sequence"},
      {R"(["loop_return"])", "invalid length 0, expected struct variant SequenceEditorRequest::LoopReturn with 1 element"},
      {R"({"op": "loop_return", "steps": null})", "invalid type: null, expected a sequence"},
  });
}

// Absent members are reported one at a time in declared order: `targets`, then `start`, then
// `current`. `close` falls back to false, and the array form may stop before it. In
// `circuit_order`, `chains` takes elements of mixed types without checking them, while
// `candidates` must be a list of lists, so `[0]` fails. `scale_chains` defaults to an empty list
// and is written as `[]`, not null. `strategy` is text even when it looks like a number.
TEST(RecordsSequenceEditor, OptimizeTourAndCircuitOrder) {
  expect_cases<SequenceEditorRequest>({
      {R"({"op": "optimize_tour"})", "missing field `targets`"},
      {R"({"op": "optimize_tour", "targets": [1]})", "missing field `start`"},
      {R"({"op": "optimize_tour", "targets": [1], "start": 1})", "missing field `current`"},
      {R"({"op": "optimize_tour", "targets": [1], "start": 1, "current": []})",
       R"(ok {"op":"optimize_tour","targets":[1],"start":1,"current":[],"close":false})"},
      {R"(["optimize_tour", [1], -3, [2, 1], true])",
       R"(ok {"op":"optimize_tour","targets":[1],"start":-3,"current":[2,1],"close":true})"},
      {R"(["optimize_tour", [1], 1, []])", R"(ok {"op":"optimize_tour","targets":[1],"start":1,"current":[],"close":false})"},
      {R"(["optimize_tour", [1], 1])", "invalid length 2, expected struct variant SequenceEditorRequest::OptimizeTour with 4 elements"},
      {R"({"op": "optimize_tour", "targets": [1], "start": 1.5, "current": []})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"op": "optimize_tour", "targets": [1], "start": 9223372036854775808, "current": []})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"op": "optimize_tour", "targets": [1], "start": true, "current": []})",
       "invalid type: boolean `true`, expected i64"},
      // Chains are kept as received, floating-point numbers included.
      {R"({"op": "circuit_order", "chains": [null, 3, {"from": 1}, 2e3], "candidates": [[0, 2]], "strategy": "0"})",
       R"(ok {"op":"circuit_order","chains":[null,3,{"from":1},2000.0],"candidates":[[0,2]],"strategy":"0","scale_chains":[]})"},
      {R"(["circuit_order", [], [], "3", [{"to": 2}]])",
       R"(ok {"op":"circuit_order","chains":[],"candidates":[],"strategy":"3","scale_chains":[{"to":2}]})"},
      {R"({"op": "circuit_order", "chains": [], "candidates": [], "strategy": 0})",
       "invalid type: integer `0`, expected a string"},
      {R"({"op": "circuit_order", "chains": [], "candidates": [0], "strategy": "0"})",
       "invalid type: integer `0`, expected a sequence"},
      {R"({"op": "circuit_order", "candidates": [], "strategy": "0"})", "missing field `chains`"},
      {R"(["circuit_order", [], []])", "invalid length 2, expected struct variant SequenceEditorRequest::CircuitOrder with 4 elements"},
      {R"(["circuit_order", [], [], "0", [], 5])", "invalid length 5, expected 4 elements in sequence"},
  });
}

// `kamas` is optional in an object, but in an array its position must be filled because required
// values follow it: `["zaap_tour", 1, 50]` fails with length 2, and null stands for none. After
// `strategy` the remaining positions may be left off. `include_dangerous` has a default yet
// refuses null, whereas `order` and `subscribed` accept it. A `kamas` of 0 stays 0 and is not
// merged with none.
TEST(RecordsSequenceEditor, ZaapTour) {
  // Expected text shared by three inputs: the shortest object, the shortest array, and an object
  // that spells out some nulls.
  const std::string minimal =
      R"(ok {"op":"zaap_tour","start":1,"level":50,"kamas":null,"discovered":[],"strategy":"6",)"
      R"("include_dangerous":false,"order":null,"targets":null,"subscribed":null})";
  expect_cases<SequenceEditorRequest>({
      {R"({"op": "zaap_tour", "start": 1, "level": 50, "discovered": [], "strategy": "6"})", minimal},
      {R"(["zaap_tour", 1, 50, null, [], "6"])", minimal},
      {R"({"op": "zaap_tour", "start": 1, "level": 50, "discovered": [], "strategy": "6", "subscribed": null, "order": null})",
       minimal},
      {R"(["zaap_tour", 1, 50, 0, [3], "3", true, [3, 4], null, true])",
       R"(ok {"op":"zaap_tour","start":1,"level":50,"kamas":0,"discovered":[3],"strategy":"3",)"
       R"("include_dangerous":true,"order":[3,4],"targets":null,"subscribed":true})"},
      {R"(["zaap_tour", 1, 50])", "invalid length 2, expected struct variant SequenceEditorRequest::ZaapTour with 9 elements"},
      {R"(["zaap_tour", 1, 50, null, [], "6", true, null, null, null, 1])", "invalid length 10, expected 9 elements in sequence"},
      {R"({"op": "zaap_tour", "start": 1, "level": 50, "strategy": "6"})", "missing field `discovered`"},
      {R"({"op": "zaap_tour", "level": 50, "discovered": [], "strategy": "6"})", "missing field `start`"},
      {R"({"op": "zaap_tour", "start": 1, "level": 50, "discovered": [], "strategy": "6", "include_dangerous": null})",
       "invalid type: null, expected a boolean"},
      {R"({"op": "zaap_tour", "start": 1, "level": 50, "discovered": null, "strategy": "6"})",
       "invalid type: null, expected a sequence"},
      {R"({"op": "zaap_tour", "start": 1, "level": 50, "kamas": 9223372036854775808, "discovered": [], "strategy": "6"})",
       "invalid value: integer `9223372036854775808`, expected i64"},
  });
}

// Three views of one request are compared: the operation name alone, the full object with `op`
// first, and the members without `op`.
TEST(RecordsSequenceEditor, WrittenForms) {
  // The values are positional, so `order` is none and `targets` holds 9. `subscribed` is set to
  // false, which is written as false and must not turn into null.
  const SequenceEditorRequest tour = ZaapTour{1, 200, 5, {}, "fast", false, std::nullopt, std::vector<std::int64_t>{9}, false};
  EXPECT_EQ(sequence_editor_op(tour), "zaap_tour");
  EXPECT_EQ(json::to_compact(serialize_sequence_editor_request(tour)),
            R"({"op":"zaap_tour","start":1,"level":200,"kamas":5,"discovered":[],"strategy":"fast",)"
            R"("include_dangerous":false,"order":null,"targets":[9],"subscribed":false})");
  // What the transport worker receives beside the operation's text.
  EXPECT_EQ(json::to_compact(sequence_editor_fields(tour)),
            R"({"start":1,"level":200,"kamas":5,"discovered":[],"strategy":"fast",)"
            R"("include_dangerous":false,"order":null,"targets":[9],"subscribed":false})");
  // `place` is left out of this form too when there is none.
  EXPECT_EQ(json::to_compact(sequence_editor_fields(EditorGraph{3, std::nullopt})), R"({"world":3})");
  // The name depends on which operation is held, not on its values, so default-built ones are
  // enough.
  EXPECT_EQ(sequence_editor_op(EditorGraph{}), "editor_graph");
  EXPECT_EQ(sequence_editor_op(CircuitOrder{}), "circuit_order");
}

// Covers the helpers beneath the request reader: the step list, and the functions that map a
// member name to an enum value.
TEST(RecordsSequenceEditor, StepListAndFieldMatchers) {
  // Array and object steps may be mixed in one list.
  EXPECT_EQ(read_sequence_editor_steps(parse_keep(R"([[1, null], {"map": 2, "direction": "left"}])")),
            (std::vector<SequenceEditorStep>{{1, std::nullopt}, {2, "left"}}));
  EXPECT_EQ(testing::reason_of([] { read_sequence_editor_steps(parse_keep(R"([{"map": 1}, "x"])")); }),
            R"(invalid type: string "x", expected struct SequenceEditorStep)");

  EXPECT_EQ(circuit_order_field("scale_chains"), CircuitOrderField::scale_chains);
  // Unknown names map to `ignored` and raise no error. This record uses `scale_chains`, while the
  // transport batch request uses `scaleChains`, so the two spellings are not interchangeable.
  EXPECT_EQ(circuit_order_field("scaleChains"), CircuitOrderField::ignored);
  EXPECT_EQ(optimize_tour_field("close"), OptimizeTourField::close);
  EXPECT_EQ(optimize_tour_field("Close"), OptimizeTourField::ignored);
  EXPECT_EQ(zaap_tour_field("start"), ZaapTourField::start);
  EXPECT_EQ(zaap_tour_field("subscribed"), ZaapTourField::subscribed);
  // The tag is not a member of the operation, so its own matcher does not recognise `op`.
  EXPECT_EQ(zaap_tour_field("op"), ZaapTourField::ignored);
}

}  // namespace
}  // namespace pm::records
