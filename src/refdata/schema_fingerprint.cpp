/*
 * Computes the fingerprint that identifies the reference schema: the caller's token, a colon and a
 * SHA-256 in hex. The hash covers the table names and the routing batch text. Column changes in
 * the other schema texts do not alter it, so they show only through a different token.
 */
#include "refdata/schema_fingerprint.hpp"

#include "refdata/digest.hpp"
#include "refdata/schema_catalog.hpp"

namespace pm::refdata {

// The order is hashed too: swapping two names, with no other change, gives a new fingerprint.
const std::array<std::string_view, 75> kReferenceTables = {
    "map_nodes", "map_edges", "map_resources", "pois", "subareas", "areas", "subarea_neighbors", "map_cells",
    "map_cell_zones", "map_grids", "interactive_element_transforms", "harvest_resources", "resource_mode", "worlds",
    "world_access_requirements", "world_transitions", "world_gates", "travel_landing", "game_maps", "game_edges",
    "game_zaaps", "world_zones", "game_data_version", "game_map_references", "game_map_levels", "game_hints",
    "game_skills", "basic_account_subareas", "item_types", "items", "combat_spells", "combat_spell_levels",
    "combat_spell_effects", "combat_monster_grades", "combat_monster_spells", "combat_monsters",
    "combat_monster_subareas", "combat_monster_super_races", "combat_monster_races", "combat_dungeons",
    "combat_dungeon_rooms", "combat_dungeon_bosses", "combat_dungeon_access", "combat_dungeon_keys",
    "combat_dungeon_room_ranks", "combat_dungeon_fight_maps", "combat_fight_map_placements", "combat_effect_defs",
    "combat_characteristics", "combat_spell_stacks", "combat_monster_starting_spells", "combat_monster_aggression",
    "combat_subarea_levels", "combat_halo_shapes", "combat_monster_grade_stats", "combat_monster_drops",
    "combat_states", "kit_sorts", "kit_effets", "game_texts", "poi_legacy_names", "consumable_heals",
    "soul_stone_powers", "hunt_pois", "hunt_map_pois", "hunt_spots", "item_contents", "game_npc_replies",
    "npc_reply_kinds", "game_challenges", "game_companions", "game_companion_spells", "game_breeds",
    "seasonal_events", "seasonal_closed_maps"};

std::string reference_schema_fingerprint(std::string_view token) {
  // Computed once, on the first call. The token stays outside, so later calls may pass another
  // one.
  static const std::string hash = [] {
    Sha256 h;
    for (auto name : kReferenceTables) {
      h.update(name);
      // Marks where a name ends; without it "ab", "c" and "a", "bc" would hash alike.
      h.update("\n");
    }
    // Hashed byte for byte, so even a change of spacing in the routing text counts.
    h.update(routing_table_mirrors());
    return h.hex();
  }();
  return std::string(token) + ":" + hash;
}

}  // namespace pm::refdata
