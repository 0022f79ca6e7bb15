#pragma once
// What the circuit transport batch reports to the web UI: one message per computed pair on its
// channel, and its final answer. Also the match that tells a circuit's blocks of one sequence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "records/table.hpp"
#include "records/transport.hpp"

namespace pm::records {

struct TransportPairMessage {
  std::uint64_t pair = 0;  // the leg's position in the request's list
  TransportConnection connection;
  bool operator==(const TransportPairMessage&) const = default;
};

struct TransportBatchResult {
  std::uint64_t count = 0;
  std::optional<std::uint32_t> positions;
  bool complete = false;
  bool operator==(const TransportBatchResult&) const = default;
};

// Compact JSON text {"pair": n, "connection": {...}}.
std::string serialize_transport_pair_event(std::uint64_t pair, const TransportConnection& connection);
// Compact JSON text {"count": n, "positions": n or null, "complete": b}.
std::string serialize_transport_batch_result(const TransportBatchResult& result);

// False exactly for an object whose "type" is the text "sequence" and whose "source" is a text
// equal, byte for byte, to `sequence_id`: the blocks that go when that sequence is removed.
bool keeps_circuit_block(const json::Value& block, std::string_view sequence_id);

}  // namespace pm::records

PM_RECORDS_DECLARE_TABLE(pm::records::TransportPairMessage);
PM_RECORDS_DECLARE_TABLE(pm::records::TransportBatchResult);
