/*
 * Covers the messages of a transport batch and the rule that decides which circuit blocks stay.
 * Pair events and the final result are checked as written text and, through the case tables, as
 * input. The block test is a plain table of block, sequence id and expected answer.
 */
#include "records/transport_batch.hpp"

#include <gtest/gtest.h>

#include "records/cases.hpp"

namespace pm::records {
namespace {

using testing::expect_cases;
using testing::parse_keep;

TEST(RecordsTransportBatch, PairEventAndResult) {
  // An unreachable pair still carries both ends, with no steps and zero totals. The time is
  // floating point and is written `0.0`, while the kamas total is an integer and is written `0`.
  const TransportConnection connection{{1, 2}, {3, 4}, {}, 0, 0, true};
  EXPECT_EQ(serialize_transport_pair_event(3, connection),
            R"({"pair":3,"connection":{"from":[1,2],"to":[3,4],"steps":[],"total_kamas":0,"total_time_s":0.0,"unreachable":true}})");
  EXPECT_EQ(serialize_transport_batch_result({0, std::nullopt, false}), R"({"count":0,"positions":null,"complete":false})");
  EXPECT_EQ(serialize_transport_batch_result({12, 4294967295u, true}), R"({"count":12,"positions":4294967295,"complete":true})");

  // Members are converted as they are met, so `"pair": -1` is reported before the empty connection
  // is looked at.
  expect_cases<TransportPairMessage>({
      {R"({"connection": {"from": [1, 2], "to": [3, 4], "steps": [], "total_kamas": 0, "total_time_s": 1}, "pair": 0})",
       R"(ok {"pair":0,"connection":{"from":[1,2],"to":[3,4],"steps":[],"total_kamas":0,"total_time_s":1.0,"unreachable":null}})"},
      {R"({"pair": -1, "connection": {}})", "invalid value: integer `-1`, expected u64"},
      {R"({"pair": 1, "connection": {}})", "missing field `from`"},
      {R"({"pair": 1})", "missing field `connection`"},
  });
  // `positions` may be absent and is limited to u32, so 4294967295 above is the largest count that
  // fits.
  expect_cases<TransportBatchResult>({
      {R"({"count": 1, "complete": true})", R"(ok {"count":1,"positions":null,"complete":true})"},
      {R"({"count": 1, "positions": 4294967296, "complete": true})", "invalid value: integer `4294967296`, expected u32"},
      {R"([1, null])", "invalid length 2, expected struct TransportBatchResult with 3 elements"},
  });
}

// A block is dropped when it is an object whose `type` is exactly `sequence` and whose `source` is
// a string equal to the given id. Anything else is kept, including malformed blocks, so unknown
// data is not lost. A numeric source of 5 does not match the id `5`, and case matters in both
// members.
TEST(RecordsTransportBatch, KeepsCircuitBlock) {
  struct BlockCase {
    std::string block;
    std::string sequence_id;
    bool kept;
  };
  const std::vector<BlockCase> cases = {
      {R"({"type": "sequence", "source": "abc"})", "abc", false},
      {R"({"source": "abc", "type": "sequence", "label": 1})", "abc", false},
      {R"({"type": "sequence", "source": "abc"})", "abcd", true},
      {R"({"type": "sequence", "source": "abc"})", "ABC", true},
      {R"({"type": "Sequence", "source": "abc"})", "abc", true},
      {R"({"type": "sequence", "source": 5})", "5", true},
      {R"({"type": "sequence"})", "abc", true},
      {R"({"source": "abc"})", "abc", true},
      {R"({"type": "dungeon", "source": "abc"})", "abc", true},
      {R"(["sequence", "abc"])", "abc", true},
      {"3", "abc", true},
      {"null", "", true},
  };
  for (const auto& c : cases) {
    // Names the block and the id in a failure, since the expectation alone would show two
    // booleans.
    SCOPED_TRACE(c.block + " / " + c.sequence_id);
    EXPECT_EQ(keeps_circuit_block(parse_keep(c.block), c.sequence_id), c.kept);
  }
}

}  // namespace
}  // namespace pm::records
