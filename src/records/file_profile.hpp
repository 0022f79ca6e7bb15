#pragma once
// What the player-profile marker keeps for one game settings file: whether the file existed,
// and the player's own values and preset uids kept for it (whole JSON values, by key).
#include <map>
#include <string>

#include "core/json/value.hpp"
#include "records/table.hpp"

namespace pm::records {

// Maps ordered by key bytes, so a profile read and written again lists its members sorted.
struct FileProfile {
  bool existed = false;
  std::map<std::string, json::Value> player;
  std::map<std::string, json::Value> presetUids;
  bool operator==(const FileProfile&) const = default;
};

// {"existed", "player", "presetUids"}: always all three, in that order.
json::Value write_file_profile(const FileProfile& profile);

}  // namespace pm::records

PM_RECORDS_DECLARE_TABLE(pm::records::FileProfile);
