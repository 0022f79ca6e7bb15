/*
 * Converts a settings document to and from its file text, and finds the profile map that a
 * resource type names. Reading and writing both rely on the record table at the end, so a new
 * member of the struct must be listed there to be stored. The type names are matched in one
 * template, which serves both the mutable and the const lookup.
 */
#include "data/user_settings.hpp"

#include "core/json/write.hpp"

namespace pm::data {

UserSettings parse_user_settings(std::string_view text) {
  return json::read_text<UserSettings>(text, kSettingsParse);
}

std::string user_settings_text(const UserSettings& settings) { return json::to_pretty(json::write(settings)); }

namespace {

// S is deduced with its constness, so a const document yields a pointer to a const map without a
// second copy of the chain.
template <class S>
auto* scope_map_of(S& settings, std::string_view type) {
  if (type == "sequence") return &settings.sequences;
  if (type == "circuit") return &settings.circuits;
  if (type == "circuit_sequence") return &settings.circuit_sequences;
  if (type == "hunt") return &settings.hunts;
  if (type == "dungeon") return &settings.dungeons;
  if (type == "zaap_tour") return &settings.zaap_tours;
  // The cast gives this return the same pointer type as the others; a bare nullptr would break the
  // deduction of auto*.
  return static_cast<decltype(&settings.sequences)>(nullptr);
}

}  // namespace

ProfileMap* scope_map(UserSettings& settings, std::string_view resource_type) {
  return scope_map_of(settings, resource_type);
}

const ProfileMap* scope_map(const UserSettings& settings, std::string_view resource_type) {
  return scope_map_of(settings, resource_type);
}

bool is_scope_type(std::string_view resource_type) {
  // Only null or non-null matters here, so one shared empty document is enough.
  static const UserSettings empty;
  return scope_map(empty, resource_type) != nullptr;
}

}  // namespace pm::data

namespace pm::json {

const Record<data::UserSettings>& RecordOf<data::UserSettings>::table() {
  using U = data::UserSettings;
  static const auto t = Record<U>("UserSettings")
                            .short_array_leaves_rest_absent()
                            .with_default("global", &U::global)
                            .optional("app", &U::app)
                            .with_default("sequences", &U::sequences)
                            .with_default("circuits", &U::circuits)
                            .with_default("circuit_sequences", &U::circuit_sequences)
                            .with_default("hunts", &U::hunts)
                            .with_default("dungeons", &U::dungeons)
                            .with_default("zaap_tours", &U::zaap_tours);
  return t;
}

}  // namespace pm::json
