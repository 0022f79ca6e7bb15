/*
 * Pins the JSON shapes of four request records, in object form and in array form. Each table pairs
 * an input with the record written back after `ok`, or with the exact error text. Together the
 * cases show which members may be absent, how null is treated, and how the wording differs between
 * an array that is too short and one that is too long.
 */
#include "records/route_requests.hpp"

#include <gtest/gtest.h>

#include "records/cases.hpp"

namespace pm::records {
namespace {

using testing::expect_cases;

// Both members are required, and when both are absent the first declared one is named: `{}`
// reports `sequenceId`. Input order is free and unknown members are dropped, but the output keeps
// the declared order. Map ids are text, so the number `101` is refused and not converted.
TEST(RecordsRouteRequests, ComputePath) {
  expect_cases<ComputePathRequest>({
      {R"({"sequenceId": "a", "disabledMapIds": []})", R"(ok {"sequenceId":"a","disabledMapIds":[]})"},
      {R"(["s1", ["123"]])", R"(ok {"sequenceId":"s1","disabledMapIds":["123"]})"},
      {R"({"extra": null, "disabledMapIds": ["101", "102"], "sequenceId": "a"})",
       R"(ok {"sequenceId":"a","disabledMapIds":["101","102"]})"},
      {R"({"sequenceId": "a"})", "missing field `disabledMapIds`"},
      {"{}", "missing field `sequenceId`"},
      {R"({"sequenceId": null, "disabledMapIds": []})", "invalid type: null, expected a string"},
      {R"({"sequenceId": "a", "disabledMapIds": [101]})", "invalid type: integer `101`, expected a string"},
      {R"({"sequenceId": "a", "disabledMapIds": null})", "invalid type: null, expected a sequence"},
      {R"({"sequenceId": "a", "sequenceId": "b", "disabledMapIds": []})", "duplicate field `sequenceId`"},
      {R"(["a"])", "invalid length 1, expected struct ComputePathRequest with 2 elements"},
      {R"(["a", [], 3])", "invalid length 3, expected fewer elements in array"},
      {R"("s1")", R"(invalid type: string "s1", expected struct ComputePathRequest)"},
      {"12", "invalid type: integer `12`, expected struct ComputePathRequest"},
  });
}

// `scaleChains` keeps none and empty apart: absent or null is written as null, `[]` stays `[]`.
// The array form may leave it off, so `[[], "fast"]` is read with two of its three positions,
// while `[[]]` fails with length 1. A leg given as `[from, to]` is written back as an object. A
// leg end that fits no shape gives the one untagged enum message, with no hint of which chain held
// it.
TEST(RecordsRouteRequests, TransportBatch) {
  expect_cases<ComputeTransportBatchRequest>({
      {R"({"chains": [], "transportStrategy": "fast"})", R"(ok {"chains":[],"transportStrategy":"fast","scaleChains":null})"},
      {R"([[], "fast"])", R"(ok {"chains":[],"transportStrategy":"fast","scaleChains":null})"},
      {R"({"chains": [], "transportStrategy": "fast", "scaleChains": null})",
       R"(ok {"chains":[],"transportStrategy":"fast","scaleChains":null})"},
      {R"({"chains": [], "transportStrategy": "fast", "scaleChains": []})",
       R"(ok {"chains":[],"transportStrategy":"fast","scaleChains":[]})"},
      {R"({"chains": [[{"map": 1}, {"bank": [2, 3]}]], "transportStrategy": "0", "scaleChains": [{"from": {"map": 4}, "to": {"map": 5}}]})",
       R"(ok {"chains":[{"from":{"map":1},"to":{"bank":[2,3]}}],"transportStrategy":"0",)"
       R"("scaleChains":[{"from":{"map":4},"to":{"map":5}}]})"},
      {R"({"transportStrategy": "fast"})", "missing field `chains`"},
      {R"({"chains": []})", "missing field `transportStrategy`"},
      {R"({"chains": [{"from": {"map": 1}, "to": {"poi": null}}], "transportStrategy": "0"})",
       "data did not match any variant of untagged enum TransportLegEnd"},
      {R"({"chains": ["leg"], "transportStrategy": "0"})", R"(invalid type: string "leg", expected struct TransportLeg)"},
      {R"({"chains": [], "chains": [], "transportStrategy": "0"})", "duplicate field `chains`"},
      {R"({"chains": [], "transportStrategy": 3})", "invalid type: integer `3`, expected a string"},
      {"[[]]", "invalid length 1, expected struct ComputeTransportBatchRequest with 3 elements"},
      {R"([[], "fast", null, 1])", "invalid length 4, expected fewer elements in array"},
  });
}

// `startMapId` may be absent from an object but not from an array: `[["1"], null]` is read and
// `[["1"]]` is refused with length 1. This differs from `scaleChains` in the batch request, whose
// position may be left off, so an optional member does not by itself imply an optional array
// position.
TEST(RecordsRouteRequests, ZoneTourAndSubarea) {
  expect_cases<ZoneTourRequest>({
      {R"({"mapIds": []})", R"(ok {"mapIds":[],"startMapId":null})"},
      {R"({"mapIds": ["1"], "startMapId": null})", R"(ok {"mapIds":["1"],"startMapId":null})"},
      {R"({"mapIds": ["1"], "startMapId": "1"})", R"(ok {"mapIds":["1"],"startMapId":"1"})"},
      {R"([["1"], null])", R"(ok {"mapIds":["1"],"startMapId":null})"},
      {R"([["1"]])", "invalid length 1, expected struct ZoneTourRequest with 2 elements"},
      {R"([["1"], null, 3])", "invalid length 3, expected fewer elements in array"},
      {R"({"mapIds": [1]})", "invalid type: integer `1`, expected a string"},
      {R"({"mapIds": [], "startMapId": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"startMapId": "1"})", "missing field `mapIds`"},
      {R"({"mapIds": [], "mapIds": []})", "duplicate field `mapIds`"},
      {"true", "invalid type: boolean `true`, expected struct ZoneTourRequest"},
  });
  // With a single member the message uses the singular, `with 1 element`. A bare null fails
  // against the struct, whereas a null inside the object fails against the string.
  expect_cases<SubareaRequest>({
      {R"({"subareaId": "12"})", R"(ok {"subareaId":"12"})"},
      {R"(["12"])", R"(ok {"subareaId":"12"})"},
      {R"({"subareaId": 12})", "invalid type: integer `12`, expected a string"},
      {R"({"subareaId": null})", "invalid type: null, expected a string"},
      {"{}", "missing field `subareaId`"},
      {"[]", "invalid length 0, expected struct SubareaRequest with 1 element"},
      {R"(["12", "13"])", "invalid length 2, expected fewer elements in array"},
      {R"({"subareaId": "1", "subareaId": "2"})", "duplicate field `subareaId`"},
      {"null", "invalid type: null, expected struct SubareaRequest"},
  });
}

}  // namespace
}  // namespace pm::records
