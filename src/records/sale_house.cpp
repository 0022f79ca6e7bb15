/*
 * Maps the sale house options to their JSON keys and offers list readers, which hand the whole
 * array to the generic vector reading of the record engine.
 */
#include "records/sale_house.hpp"

using pm::json::Record;
using pm::records::SaleHouseOptions;

const Record<SaleHouseOptions>& pm::json::RecordOf<SaleHouseOptions>::table() {
  using T = SaleHouseOptions;
  // Just `kind` must be present: {"kind": "souls"} reads with empty lists, both percentages at 0
  // and an empty `pricing`, which the command has to cope with.
  static const auto t = Record<T>("SaleHouseOptions")
                            .required("kind", &T::kind)
                            .with_default("excludedItemIds", &T::excludedItemIds)
                            .with_default("lotSizes", &T::lotSizes)
                            .with_default("marketFloor", &T::marketFloor)
                            .with_default("pricing", &T::pricing)
                            .with_default("markup", &T::markup);
  return t;
}

namespace pm::records {

std::vector<std::uint32_t> read_u32_list(const json::Value& value) {
  return json::read<std::vector<std::uint32_t>>(value);
}

std::vector<std::uint64_t> read_u64_list(const json::Value& value) {
  return json::read<std::vector<std::uint64_t>>(value);
}

std::vector<SaleHouseOptions> read_sale_house_list(const json::Value& value) {
  return json::read<std::vector<SaleHouseOptions>>(value);
}

}  // namespace pm::records
