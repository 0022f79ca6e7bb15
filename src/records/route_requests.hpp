#pragma once
// The `request` arguments of the route computations (optimized path, circuit transport batch,
// zone tour, sub-area resource maps). Kinds and presence only: ids travel as texts and their
// contents, like strategy names, are the commands' business.
#include <optional>
#include <string>
#include <vector>

#include "records/table.hpp"
#include "records/transport.hpp"

namespace pm::records {

struct ComputePathRequest {
  std::string sequenceId;
  std::vector<std::string> disabledMapIds;
  bool operator==(const ComputePathRequest&) const = default;
};

// `scaleChains`: none when absent or null, and the array form may stop before it.
struct ComputeTransportBatchRequest {
  std::vector<TransportLeg> chains;
  std::string transportStrategy;
  std::optional<std::vector<TransportLeg>> scaleChains;
  bool operator==(const ComputeTransportBatchRequest&) const = default;
};

// `startMapId`: none when absent or null; the array form must still hold it.
struct ZoneTourRequest {
  std::vector<std::string> mapIds;
  std::optional<std::string> startMapId;
  bool operator==(const ZoneTourRequest&) const = default;
};

struct SubareaRequest {
  std::string subareaId;
  bool operator==(const SubareaRequest&) const = default;
};

}  // namespace pm::records

PM_RECORDS_DECLARE_TABLE(pm::records::ComputePathRequest);
PM_RECORDS_DECLARE_TABLE(pm::records::ComputeTransportBatchRequest);
PM_RECORDS_DECLARE_TABLE(pm::records::ZoneTourRequest);
PM_RECORDS_DECLARE_TABLE(pm::records::SubareaRequest);
