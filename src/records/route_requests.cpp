/*
 * Defines the field tables that drive the reading of the four route requests from JSON. A table is
 * built on the first call of its function and shared afterwards. The order of the chained calls is
 * part of the format, because the array form matches elements to fields by position.
 */
#include "records/route_requests.hpp"

using pm::json::InArray;
using pm::json::Record;
using pm::json::WhenNone;
using namespace pm::records;

const Record<ComputePathRequest>& pm::json::RecordOf<ComputePathRequest>::table() {
  using T = ComputePathRequest;
  static const auto t = Record<T>("ComputePathRequest")
                            .required("sequenceId", &T::sequenceId)
                            .required("disabledMapIds", &T::disabledMapIds);
  return t;
}

const Record<ComputeTransportBatchRequest>& pm::json::RecordOf<ComputeTransportBatchRequest>::table() {
  using T = ComputeTransportBatchRequest;
  // Both [chains, strategy] and [chains, strategy, null] leave `scaleChains` as none.
  static const auto t = Record<T>("ComputeTransportBatchRequest")
                            .required("chains", &T::chains)
                            .required("transportStrategy", &T::transportStrategy)
                            .optional("scaleChains", &T::scaleChains, WhenNone::Null, InArray::MayEnd);
  return t;
}

const Record<ZoneTourRequest>& pm::json::RecordOf<ZoneTourRequest>::table() {
  using T = ZoneTourRequest;
  // No MayEnd on the last field: a tour without a start is [mapIds, null] as an array.
  static const auto t = Record<T>("ZoneTourRequest")
                            .required("mapIds", &T::mapIds)
                            .optional("startMapId", &T::startMapId);
  return t;
}

const Record<SubareaRequest>& pm::json::RecordOf<SubareaRequest>::table() {
  static const auto t = Record<SubareaRequest>("SubareaRequest").required("subareaId", &SubareaRequest::subareaId);
  return t;
}
