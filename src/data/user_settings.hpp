#pragma once
// The settings document of one account (user_settings.json): the global option profile, the
// application settings and one map of profiles per kind of entity.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/parse.hpp"
#include "core/json/record.hpp"
#include "data/config.hpp"

namespace pm::data {

// Resource id -> profile. Entries have no meaning of order; they are written sorted.
using ProfileMap = std::map<std::string, BotOptionsData>;

struct UserSettings {
  BotOptionsData global;
  std::optional<AppSettings> app;
  ProfileMap sequences;
  ProfileMap circuits;
  ProfileMap circuit_sequences;
  ProfileMap hunts;
  ProfileMap dungeons;
  ProfileMap zaap_tours;

  bool operator==(const UserSettings&) const = default;
};

// How settings files are parsed: strict JSON, repeated members kept so that records refuse
// them, at most 127 levels of nesting counting the document's own object.
inline constexpr json::ParseOptions kSettingsParse{.duplicates = json::Duplicates::Keep, .max_depth = 127};

// The document from its file text; throws json::ParseError or json::ReadError.
UserSettings parse_user_settings(std::string_view text);

// The file text: two blanks per level, the eight members in order, no final line break.
std::string user_settings_text(const UserSettings& settings);

// The map a resource type names ("sequence" -> sequences, ..., "zaap_tour" -> zaap_tours);
// null for "global" and every other text.
ProfileMap* scope_map(UserSettings& settings, std::string_view resource_type);
const ProfileMap* scope_map(const UserSettings& settings, std::string_view resource_type);
// Whether the resource type names one of the six maps.
bool is_scope_type(std::string_view resource_type);

}  // namespace pm::data

namespace pm::json {
template <>
struct RecordOf<data::UserSettings> {
  static const Record<data::UserSettings>& table();
};
}  // namespace pm::json
