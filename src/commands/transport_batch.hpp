#pragma once
// The circuit transport batch's pieces: the strategy, the worker request, the fallback process.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bot/computation.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"
#include "records/route_requests.hpp"
#include "records/transport_batch.hpp"

namespace pm::commands {

// "balanced", "economic", "fast" or one digit 0 to 6 as given; anything else "0".
std::string normalise_transport_strategy(std::string_view strategy);
// {"chains", "strategy", "scale_chains" when present and not empty}.
json::Value transport_batch_worker_object(const records::ComputeTransportBatchRequest& request);
// "--compute-transport=<chains>", "--stream-pairs", "--transport-strategy", strategy, then
// "--transport-scale-chains=<legs>" when present and not empty.
std::vector<std::string> transport_batch_process_args(const records::ComputeTransportBatchRequest& request);

using PairSink = std::function<void(std::uint64_t pair, const records::TransportConnection& connection)>;
// The fallback: a fresh bot process streaming pair lines; each pair goes to `on_pair`.
Result<records::TransportBatchResult> run_transport_batch_process(const records::ComputeTransportBatchRequest& request,
                                                                  const PairSink& on_pair, const bot::BotChild& child);

}  // namespace pm::commands
