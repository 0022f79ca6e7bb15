/*
 * Binds the members of two batch records to their JSON keys, turns the records into compact text
 * through json::to_compact, and decides which circuit blocks stay when a sequence is removed.
 */
#include "records/transport_batch.hpp"

#include "core/json/write.hpp"

using pm::json::Record;
using pm::json::Value;
using namespace pm::records;

const Record<TransportPairMessage>& pm::json::RecordOf<TransportPairMessage>::table() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const auto t = Record<TransportPairMessage>("TransportPairMessage")
                            .required("pair", &TransportPairMessage::pair)
                            .required("connection", &TransportPairMessage::connection);
  return t;
}

const Record<TransportBatchResult>& pm::json::RecordOf<TransportBatchResult>::table() {
  using T = TransportBatchResult;
  static const auto t = Record<T>("TransportBatchResult")
                            .required("count", &T::count)
                            .optional("positions", &T::positions)
                            .required("complete", &T::complete);
  return t;
}

namespace pm::records {

std::string serialize_transport_pair_event(std::uint64_t pair, const TransportConnection& connection) {
  return json::to_compact(TransportPairMessage{pair, connection});
}

std::string serialize_transport_batch_result(const TransportBatchResult& result) {
  return json::to_compact(result);
}

// Anything of an unexpected shape is kept. With sequence_id "s1", a sequence block whose source is
// "s1" gives false; a source of "s2" or a number gives true.
bool keeps_circuit_block(const Value& block, std::string_view sequence_id) {
  if (!block.is_object()) return true;
  const auto type = block.find("type");
  const auto source = block.find("source");
  if (type == block.end() || source == block.end()) return true;
  // is_string comes first so that get_ref is asked for a string only where there is one.
  if (!type->is_string() || type->get_ref<const std::string&>() != "sequence") return true;
  return !source->is_string() || source->get_ref<const std::string&>() != sequence_id;
}

}  // namespace pm::records
