#pragma once
// How the bot sells at one sale house during a run: an element of the bot options'
// `saleHouses`. Only read; kinds and presence are checked here, the words and ranges by the
// bot-start command.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "records/table.hpp"

namespace pm::records {

struct SaleHouseOptions {
  std::string kind;  // "consumables" or "souls"
  std::vector<std::uint64_t> excludedItemIds;
  std::vector<std::uint32_t> lotSizes;
  std::uint32_t marketFloor = 0;  // percent
  std::string pricing;            // "fast", "aligned", "patient" or "ambitious"
  std::uint32_t markup = 0;       // percent, for "ambitious"
  bool operator==(const SaleHouseOptions&) const = default;
};

// Lists read from a JSON array in order; the first failing element ends the reading.
std::vector<std::uint32_t> read_u32_list(const json::Value& value);
std::vector<std::uint64_t> read_u64_list(const json::Value& value);
std::vector<SaleHouseOptions> read_sale_house_list(const json::Value& value);

}  // namespace pm::records

PM_RECORDS_DECLARE_TABLE(pm::records::SaleHouseOptions);
