/*
 * Holds the table layout as plain data and turns it into SQL text; nothing here opens a database.
 * The lists of tables and indexes are built once, on first use, and shared by every caller.
 * reference_schema walks them, applies the choices of a ReferenceLayout and returns the
 * statements, tables first and indexes after, to be run in that order. zeros shortens the
 * description of wide tables whose columns mostly default to zero. The route tables stand apart as
 * finished statements that no layout option changes.
 */
#pragma once
// The reference tables of topology.db that the world queries read, in their exact layout, built
// by code: the whole set, a set with tables or columns left out (as older snapshots), and a
// "loose" variant without NOT NULL, CHECK, keys or references. Shared by the test fixtures and
// the demo-world generator, so both write the one layout the application reads.
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace pm::layout {

// The three parts are joined with spaces in reference_schema: area_id, INTEGER and PRIMARY KEY
// become "area_id INTEGER PRIMARY KEY". Nothing is quoted or escaped on the way, so a name must be
// valid SQL as it stands.
struct RefColumn {
  std::string name;
  std::string type;
  // Carries everything that follows the type, which includes DEFAULT, CHECK and REFERENCES as well
  // as NOT NULL and PRIMARY KEY. The loose layout drops the string whole, so a default goes with
  // it: a column left out of an insert is then NULL instead of 0 or the empty string.
  std::string constraint;  // "" when none
};

// The order of the columns is the order in the created table. An insert without a column list
// depends on it: six values for game_texts fill text_id, fr, en, es, de and pt. Adding a column in
// the middle shifts the values of such inserts, or makes them fail on the count.
struct RefTable {
  std::string name;
  std::vector<RefColumn> columns;
  // Holds rules that span several columns. In world_access_requirements the three IS NOT NULL
  // tests add up to the number of scopes set: a row with only area_id gives 0 + 1 + 0 = 1 and is
  // accepted, while no scope gives 0, two give 2, and both are refused. The entries are filled by
  // position, so a table that needs the next field but has no such rule must write an empty list
  // here, as combat_monster_aggression does.
  std::vector<std::string> table_constraints = {};  // PRIMARY KEY (…), CHECK (…), FOREIGN KEY …
  // SQLite accepts WITHOUT ROWID only on a table with a primary key, so an entry that sets this
  // must declare one, either on a column or among the table constraints. Such a table also does
  // not number its rows: an INTEGER PRIMARY KEY left out of an insert is an error there, while an
  // ordinary table assigns the next id.
  bool without_rowid = false;
};

// Columns "INTEGER NOT NULL DEFAULT 0" after `head` and before `tail`; a name written "'name" is
// "TEXT NOT NULL DEFAULT ''", "~name" is "REAL NOT NULL DEFAULT 0".
inline std::vector<RefColumn> zeros(std::initializer_list<const char*> names, std::vector<RefColumn> tail = {},
                                    std::vector<RefColumn> head = {}) {
  // head is taken by value and doubles as the result, so the caller's list is untouched and the
  // order comes out as head, names, tail. combat_spell_levels passes an empty tail and five
  // columns as head; its table therefore starts with spell_id, grade, ap_cost, min_range and
  // max_range, and cast_in_line comes sixth.
  for (std::string n : names) {
    // The marker is cut off with substr(1), since it must not reach the SQL: "~random" in
    // combat_spell_effects becomes the REAL column random. A name without a marker falls through
    // to INTEGER, the common case. The checks look at the first character only.
    if (n[0] == '\'') head.push_back({n.substr(1), "TEXT", "NOT NULL DEFAULT ''"});
    else if (n[0] == '~') head.push_back({n.substr(1), "REAL", "NOT NULL DEFAULT 0"});
    else head.push_back({n, "INTEGER", "NOT NULL DEFAULT 0"});
  }
  // Tail columns come last and keep their own constraint. kit_sorts uses this for name_id, which
  // stays nullable although the columns before it are NOT NULL.
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Every reference table the application defines, in its own layout (after upkeep).
inline const std::vector<RefTable>& reference_tables() {
  // Built on the first call and kept until the program ends; C++ makes this initialisation safe
  // across threads. Table names must be unique in the list, because the statements have no IF NOT
  // EXISTS and a second CREATE TABLE of the same name fails. A table may name a parent that stands
  // later in the list, since SQLite does not look the parent up when the child is created. The
  // parent does matter once rows are written with foreign keys enforced.
  static const std::vector<RefTable> tables{
      {"areas", {{"area_id", "INTEGER", "PRIMARY KEY"}, {"fetched_at", "TIMESTAMP", "DEFAULT CURRENT_TIMESTAMP"},
                 {"name_id", "INTEGER", ""}}},
      {"subareas", {{"subarea_id", "INTEGER", "PRIMARY KEY"}, {"zaap_map_id", "INTEGER", ""},
                    {"fetched_at", "TIMESTAMP", "DEFAULT CURRENT_TIMESTAMP"}, {"area_id", "INTEGER", ""},
                    {"name_id", "INTEGER", ""}}},
      {"worlds",
       {{"world_map", "INTEGER", "PRIMARY KEY"},
        {"nature", "TEXT", "NOT NULL CHECK (nature IN ('monde_ouvert','dimension','zone_speciale','donjon'))"},
        {"coverage", "TEXT", "NOT NULL DEFAULT 'repertorie' CHECK (coverage IN ('actif','pilote','repertorie'))"},
        {"bounds_min_x", "INTEGER", ""}, {"bounds_max_x", "INTEGER", ""}, {"bounds_min_y", "INTEGER", ""},
        {"bounds_max_y", "INTEGER", ""}, {"mob_level_min", "INTEGER", ""}, {"mob_level_max", "INTEGER", ""},
        {"name_id", "INTEGER", ""}}},
      {"game_maps", {{"map_id", "INTEGER", "PRIMARY KEY"}, {"pos_x", "INTEGER", "NOT NULL"},
                     {"pos_y", "INTEGER", "NOT NULL"}, {"world_map", "INTEGER", "NOT NULL"},
                     {"subarea_id", "INTEGER", ""}, {"super_area", "INTEGER", ""}, {"world_zone", "INTEGER", ""},
                     {"teleport_from", "INTEGER", "NOT NULL"}, {"teleport_to", "INTEGER", "NOT NULL"},
                     {"priority_on_worldmap", "INTEGER", "NOT NULL"}, {"outdoor", "INTEGER", "NOT NULL"},
                     {"travel_allowed", "INTEGER", "NOT NULL"}}},
      {"game_edges",
       {{"from_map_id", "INTEGER", "NOT NULL"}, {"from_zone", "INTEGER", "NOT NULL"},
        {"to_map_id", "INTEGER", "NOT NULL"}, {"to_zone", "INTEGER", "NOT NULL"},
        {"kind", "TEXT", "NOT NULL CHECK (kind IN ('border', 'scripted_border', 'cell', 'element'))"},
        {"cell_id", "INTEGER", "NOT NULL"}, {"direction", "INTEGER", ""}, {"element_id", "INTEGER", ""},
        {"skill_id", "INTEGER", ""}, {"criterion", "TEXT", ""}},
       {"PRIMARY KEY (from_map_id, from_zone, to_map_id, to_zone, kind, cell_id)"}},
      {"game_zaaps", {{"map_id", "INTEGER", "PRIMARY KEY"}, {"subarea_id", "INTEGER", ""},
                      {"activated", "INTEGER", "NOT NULL"}, {"cell_id", "INTEGER", ""}, {"zone", "INTEGER", ""}}},
      {"game_map_references", {{"map_id", "INTEGER", "PRIMARY KEY"}, {"reference_map_id", "INTEGER", "NOT NULL"}}},
      {"game_map_levels", {{"map_id", "INTEGER", "PRIMARY KEY"}, {"level", "INTEGER", "NOT NULL"}}},
      {"game_hints", {{"hint_id", "INTEGER", "PRIMARY KEY"}, {"gfx", "INTEGER", ""}, {"map_id", "INTEGER", ""},
                      {"pos_x", "INTEGER", ""}, {"pos_y", "INTEGER", ""}, {"world_map", "INTEGER", ""}}},
      {"world_access_requirements",
       {{"id", "INTEGER", "PRIMARY KEY AUTOINCREMENT"}, {"world_map", "INTEGER", ""}, {"area_id", "INTEGER", ""},
        {"subarea_id", "INTEGER", ""}, {"tags", "TEXT", "NOT NULL"}, {"min_level", "INTEGER", ""},
        {"cost_kamas", "INTEGER", ""},
        {"fiabilite", "TEXT",
         "NOT NULL DEFAULT 'source_communautaire' CHECK (fiabilite IN "
         "('verifie_live','source_communautaire','incertain'))"},
        {"quest_id", "INTEGER", ""}, {"achievement_id", "INTEGER", ""}, {"quest_name_id", "INTEGER", ""},
        {"achievement_name_id", "INTEGER", ""}},
       {"CHECK ((world_map IS NOT NULL) + (area_id IS NOT NULL) + (subarea_id IS NOT NULL) = 1)"}},
      {"pois", {{"map_id", "INTEGER", ""}, {"pos_x", "INTEGER", "NOT NULL"}, {"pos_y", "INTEGER", "NOT NULL"},
                {"poi_type", "TEXT", "NOT NULL"}, {"poi_subtype", "TEXT", ""}, {"access", "TEXT", ""},
                {"actions", "TEXT", ""}, {"destinations", "TEXT", ""}, {"world_map", "INTEGER", "NOT NULL DEFAULT 1"},
                {"picto_gfx", "INTEGER", ""}, {"hint_id", "INTEGER", ""}, {"name_id", "INTEGER", ""}}},
      {"harvest_resources", {{"map_id", "INTEGER", "NOT NULL"}, {"cell_id", "INTEGER", "NOT NULL"},
                             {"resource_type", "TEXT", "NOT NULL"}, {"profession", "TEXT", ""}, {"gfx_id", "INTEGER", ""}},
       {"PRIMARY KEY (map_id, cell_id, resource_type)"}},
      {"map_grids", {{"map_id", "INTEGER", "PRIMARY KEY"}, {"mov", "BLOB", "NOT NULL"}, {"los", "BLOB", "NOT NULL"},
                     {"floors", "BLOB", "NOT NULL"}, {"combat_zone", "BLOB", "NOT NULL"}}},
      {"travel_landing", {{"world_map", "INTEGER", "NOT NULL"}, {"pos_x", "INTEGER", "NOT NULL"},
                          {"pos_y", "INTEGER", "NOT NULL"}, {"map_id", "INTEGER", "NOT NULL"}},
       {"PRIMARY KEY (world_map, pos_x, pos_y)"}},
      {"item_types", {{"type_id", "INTEGER", "PRIMARY KEY"}, {"category_id", "INTEGER", "NOT NULL"},
                      {"name_id", "INTEGER", ""}}},
      {"items", {{"item_id", "INTEGER", "PRIMARY KEY"}, {"type_id", "INTEGER", "NOT NULL"},
                 {"level", "INTEGER", "NOT NULL"}, {"job_id", "INTEGER", ""}, {"icon", "TEXT", ""},
                 {"name_id", "INTEGER", ""}}},
      {"game_texts", {{"text_id", "INTEGER", "PRIMARY KEY"}, {"fr", "TEXT", ""}, {"en", "TEXT", ""},
                      {"es", "TEXT", ""}, {"de", "TEXT", ""}, {"pt", "TEXT", ""}}},
      {"consumable_heals", {{"item_id", "INTEGER", "PRIMARY KEY"}, {"heal_min", "INTEGER", "NOT NULL"},
                            {"heal_max", "INTEGER", "NOT NULL"}, {"weight", "INTEGER", "NOT NULL"},
                            {"criterion", "TEXT", "NOT NULL DEFAULT ''"}}},
      {"item_contents", {{"item_id", "INTEGER", "NOT NULL"}, {"content_item_id", "INTEGER", "NOT NULL"},
                         {"quantity", "INTEGER", "NOT NULL"}},
       {"PRIMARY KEY (item_id, content_item_id)"}},
      {"game_challenges", {{"id", "INTEGER", "PRIMARY KEY"}, {"name_id", "INTEGER", ""},
                           {"description_id", "INTEGER", ""}, {"icon_id", "INTEGER", ""},
                           {"category_id", "INTEGER", ""}, {"target_monster_id", "INTEGER", ""},
                           {"incompatible_ids", "TEXT", ""}, {"activation_criterion", "TEXT", ""},
                           {"completion_criterion", "TEXT", ""}}},
      {"game_companions", {{"companion_id", "INTEGER", "PRIMARY KEY"}, {"name_id", "INTEGER", ""},
                           {"description_id", "INTEGER", ""}, {"starting_spell_level_id", "INTEGER", ""}}},
      {"game_breeds", {{"breed_id", "INTEGER", "PRIMARY KEY"}, {"short_name_id", "INTEGER", ""}}},
      {"seasonal_events", {{"event_id", "INTEGER", "PRIMARY KEY"}, {"name_id", "INTEGER", ""},
                           {"criterion_atom", "TEXT", "NOT NULL"}, {"departure_map", "INTEGER", "NOT NULL"},
                           {"enabled", "INTEGER", "NOT NULL DEFAULT 0"}}},
      {"seasonal_closed_maps", {{"event_id", "INTEGER", "NOT NULL"}, {"map_id", "INTEGER", "NOT NULL"}},
       {"PRIMARY KEY (event_id, map_id)"}},
      {"combat_monsters", {{"monster_id", "INTEGER", "PRIMARY KEY"}, {"is_boss", "INTEGER", "NOT NULL DEFAULT 0"},
                           {"can_tackle", "INTEGER", "NOT NULL DEFAULT 1"},
                           {"summon_cost", "INTEGER", "NOT NULL DEFAULT 1"}, {"gfx_id", "INTEGER", "NOT NULL DEFAULT 0"},
                           {"race_id", "INTEGER", "NOT NULL DEFAULT -1"},
                           {"is_archmonster", "INTEGER", "NOT NULL DEFAULT 0"},
                           {"is_bounty", "INTEGER", "NOT NULL DEFAULT 0"}, {"name_id", "INTEGER", ""}}},
      {"combat_monster_super_races", {{"super_race_id", "INTEGER", "PRIMARY KEY"}, {"name_id", "INTEGER", ""}}},
      {"combat_monster_races", {{"race_id", "INTEGER", "PRIMARY KEY"},
                                {"super_race_id", "INTEGER", "NOT NULL DEFAULT 0"}, {"name_id", "INTEGER", ""}}},
      {"combat_dungeons", {{"dungeon_id", "INTEGER", "PRIMARY KEY"}, {"entrance_map_id", "INTEGER", ""},
                           {"min_level", "INTEGER", ""}, {"subarea_id", "INTEGER", ""}, {"name_id", "INTEGER", ""}}},
      {"combat_monster_grades",
       {{"monster_id", "INTEGER", "NOT NULL"}, {"grade", "INTEGER", "NOT NULL"}, {"level", "INTEGER", "NOT NULL"},
        {"life_points", "INTEGER", "NOT NULL DEFAULT 0"}, {"res_earth", "INTEGER", "NOT NULL DEFAULT 0"},
        {"res_air", "INTEGER", "NOT NULL DEFAULT 0"}, {"res_fire", "INTEGER", "NOT NULL DEFAULT 0"},
        {"res_water", "INTEGER", "NOT NULL DEFAULT 0"}, {"res_neutral", "INTEGER", "NOT NULL DEFAULT 0"},
        {"pa_dodge", "INTEGER", "NOT NULL DEFAULT 0"}, {"pm_dodge", "INTEGER", "NOT NULL DEFAULT 0"},
        {"action_points", "INTEGER", "NOT NULL DEFAULT 0"}, {"movement_points", "INTEGER", "NOT NULL DEFAULT 0"},
        {"bonus_range", "INTEGER", "NOT NULL DEFAULT 0"}, {"damage_reflect", "INTEGER", "NOT NULL DEFAULT 0"}},
       {"PRIMARY KEY (monster_id, grade)"}},
      {"combat_monster_subareas", {{"monster_id", "INTEGER", "NOT NULL"}, {"subarea_id", "INTEGER", "NOT NULL"}},
       {"PRIMARY KEY (monster_id, subarea_id)",
        "FOREIGN KEY (monster_id) REFERENCES combat_monsters(monster_id) ON DELETE CASCADE"}},
      {"combat_dungeon_rooms", {{"dungeon_id", "INTEGER", "NOT NULL"}, {"map_id", "INTEGER", "NOT NULL"}},
       {"PRIMARY KEY (dungeon_id, map_id)",
        "FOREIGN KEY (dungeon_id) REFERENCES combat_dungeons(dungeon_id) ON DELETE CASCADE"}},
      {"combat_dungeon_bosses", {{"dungeon_id", "INTEGER", "NOT NULL"}, {"monster_id", "INTEGER", "NOT NULL"}},
       {"PRIMARY KEY (dungeon_id, monster_id)",
        "FOREIGN KEY (dungeon_id) REFERENCES combat_dungeons(dungeon_id) ON DELETE CASCADE"}},
      {"combat_dungeon_access", {{"dungeon_id", "INTEGER", "PRIMARY KEY"}, {"difficulty", "INTEGER", "NOT NULL"},
                                 {"keyring", "INTEGER", "NOT NULL"}, {"playable", "INTEGER", "NOT NULL"}}},
      {"combat_dungeon_keys", {{"dungeon_id", "INTEGER", "NOT NULL"}, {"item_id", "INTEGER", "NOT NULL"},
                               {"quantity", "INTEGER", "NOT NULL"}},
       {"PRIMARY KEY (dungeon_id, item_id)"}},
      {"combat_dungeon_room_ranks", {{"dungeon_id", "INTEGER", "NOT NULL"}, {"map_id", "INTEGER", "NOT NULL"},
                                     {"rank", "INTEGER", ""}, {"name_id", "INTEGER", ""}},
       {"PRIMARY KEY (dungeon_id, map_id)"}},
      {"combat_dungeon_fight_maps", {{"dungeon_id", "INTEGER", "NOT NULL"}, {"map_id", "INTEGER", "NOT NULL"},
                                     {"fight_map_id", "INTEGER", "NOT NULL"}},
       {"PRIMARY KEY (dungeon_id, map_id)"}},
      {"combat_fight_map_placements", {{"fight_map_id", "INTEGER", "PRIMARY KEY"}, {"red", "BLOB", "NOT NULL"},
                                       {"blue", "BLOB", "NOT NULL"}}},
      {"combat_monster_drops", {{"monster_id", "INTEGER", "NOT NULL"}, {"drop_id", "INTEGER", "NOT NULL"},
                                {"item_id", "INTEGER", "NOT NULL"}, {"rate_min", "REAL", "NOT NULL"},
                                {"rate_max", "REAL", "NOT NULL"}, {"criteria", "TEXT", "NOT NULL"}},
       {"PRIMARY KEY (monster_id, drop_id)"},
       true},
      // The routing tables the world queries do not read.
      {"world_zones", {{"world_map", "INTEGER", "PRIMARY KEY"}, {"visible_on_map", "INTEGER", "NOT NULL DEFAULT 0"},
                       {"name_id", "INTEGER", ""}}},
      {"game_data_version", {{"id", "INTEGER", "PRIMARY KEY CHECK (id = 1)"}, {"client_files", "TEXT", "NOT NULL"},
                             {"extracted_at", "TEXT", "NOT NULL"}}},
      {"game_skills", {{"skill_id", "INTEGER", "PRIMARY KEY"}, {"name_id", "INTEGER", ""}}},
      {"basic_account_subareas", {{"subarea_id", "INTEGER", "PRIMARY KEY"}, {"allowed", "INTEGER", "NOT NULL"}}},
      // World tables beside the mirrors.
      {"world_gates", {{"gate_id", "TEXT", "PRIMARY KEY"}, {"embark_map_id", "INTEGER", ""},
                       {"access_from_map_id", "INTEGER", ""}, {"access_actions_json", "TEXT", ""},
                       {"cost_time_s", "REAL", "NOT NULL DEFAULT 0"},
                       {"statut", "TEXT", "NOT NULL DEFAULT 'a_calibrer' CHECK (statut IN ('a_calibrer','calibre'))"}}},
      {"world_transitions",
       {{"id", "INTEGER", "PRIMARY KEY AUTOINCREMENT"}, {"handler_id", "TEXT", "NOT NULL"},
        {"to_world_map", "INTEGER", "NOT NULL"}, {"direction", "TEXT", "NOT NULL CHECK (direction IN ('aller','retour'))"},
        {"execution_type", "TEXT",
         "NOT NULL CHECK (execution_type IN ('interactif_simple','flux_scripte','bateau'))"},
        {"from_map_id", "INTEGER", ""}, {"to_map_id", "INTEGER", ""}, {"actions_json", "TEXT", ""},
        {"requirement_id", "INTEGER", "REFERENCES world_access_requirements(id)"},
        {"statut", "TEXT", "NOT NULL DEFAULT 'a_calibrer' CHECK (statut IN ('a_calibrer','calibre'))"},
        {"gate_id", "TEXT", ""}, {"cost_time_s", "REAL", "NOT NULL DEFAULT 0"}},
       {"UNIQUE (handler_id, to_world_map, direction)"}},
      {"map_cell_zones", {{"map_id", "INTEGER", "NOT NULL"}, {"cell_id", "INTEGER", "NOT NULL CHECK (cell_id BETWEEN 0 AND 559)"},
                          {"zone", "INTEGER", "NOT NULL CHECK (zone BETWEEN 0 AND 14)"},
                          {"sorties", "INTEGER", "NOT NULL DEFAULT 0"}, {"client_zone", "INTEGER", ""}},
       {"PRIMARY KEY (map_id, cell_id)"},
       true},
      {"resource_mode", {{"mode", "TEXT", "NOT NULL"}}},
      // Text, character and hunt tables.
      {"poi_legacy_names", {{"legacy_name", "TEXT", "NOT NULL"}, {"poi_type", "TEXT", "NOT NULL"},
                            {"pos_x", "INTEGER", "NOT NULL"}, {"pos_y", "INTEGER", "NOT NULL"}, {"map_id", "INTEGER", ""},
                            {"hint_id", "INTEGER", ""}, {"record_id", "TEXT", "NOT NULL"}},
       {"PRIMARY KEY (poi_type, pos_x, pos_y, legacy_name)"}},
      {"soul_stone_powers", {{"item_id", "INTEGER", "PRIMARY KEY"}, {"power", "INTEGER", "NOT NULL"}}},
      {"hunt_pois", {{"poi_id", "INTEGER", "PRIMARY KEY"}, {"name_id", "INTEGER", "NOT NULL"}}},
      {"hunt_map_pois", {{"map_id", "INTEGER", "NOT NULL"}, {"poi_id", "INTEGER", "NOT NULL"}},
       {"PRIMARY KEY (map_id, poi_id)"}},
      {"hunt_spots", {{"map_id", "INTEGER", "PRIMARY KEY"}, {"name_id", "INTEGER", "NOT NULL"}}},
      {"game_npc_replies", {{"npc_id", "INTEGER", "NOT NULL"}, {"reply_id", "INTEGER", "NOT NULL"},
                            {"text_id", "INTEGER", "NOT NULL"}},
       {"PRIMARY KEY (npc_id, reply_id)"}},
      {"npc_reply_kinds", {{"text_id", "INTEGER", "PRIMARY KEY"}, {"kind", "TEXT", "NOT NULL"}}},
      {"game_companion_spells", {{"companion_id", "INTEGER", "NOT NULL"}, {"spell_id", "INTEGER", "NOT NULL"},
                                 {"grade_by_level", "TEXT", ""}},
       {"PRIMARY KEY (companion_id, spell_id)"}},
      // The rest of the combat catalog.
      {"combat_spells", {{"spell_id", "INTEGER", "PRIMARY KEY"}, {"element", "INTEGER", ""}, {"name_id", "INTEGER", ""}}},
      {"kit_sorts",
       zeros({"spell_id", "grade", "element", "ap_cost", "min_range", "max_range", "range_can_be_boosted",
              "cast_in_line", "cast_in_diagonal", "ignore_ldv", "need_free_cell", "need_taken_cell",
              "max_cast_per_turn", "max_cast_per_target", "min_cast_interval", "initial_cooldown", "global_cooldown",
              "'states_criterion", "'etats_requis", "'etats_interdits", "zone_shape", "zone_param1", "zone_param2",
              "zone_decrease_pct", "zone_decrease_max", "damage_min", "damage_max", "crit_damage_min",
              "crit_damage_max", "crit_probability", "dynamic_element", "damage_differe_min", "damage_differe_max",
              "couple_exclusif", "classe", "provenance", "'preuve"},
             {{"name_id", "INTEGER", ""}}),
       {"PRIMARY KEY (spell_id, grade)"},
       true},
      {"combat_spell_levels",
       zeros({"cast_in_line", "damage_min", "damage_max", "max_cast_per_turn", "max_cast_per_target",
              "min_cast_interval", "initial_cooldown", "global_cooldown", "range_can_be_boosted", "cast_in_diagonal",
              "need_free_cell", "need_taken_cell", "'states_criterion", "crit_damage_min", "crit_damage_max",
              "crit_probability", "dynamic_element", "ignore_ldv", "zone_shape", "zone_param1", "zone_param2",
              "zone_decrease_pct", "zone_decrease_max", "damage_differe_min", "damage_differe_max", "min_player_level"},
             {}, {{"spell_id", "INTEGER", "NOT NULL"}, {"grade", "INTEGER", "NOT NULL"},
                  {"ap_cost", "INTEGER", "NOT NULL"}, {"min_range", "INTEGER", "NOT NULL"},
                  {"max_range", "INTEGER", "NOT NULL"}}),
       {"PRIMARY KEY (spell_id, grade)"}},
      {"combat_monster_spells", {{"monster_id", "INTEGER", "NOT NULL"}, {"grade", "INTEGER", "NOT NULL"},
                                 {"spell_id", "INTEGER", "NOT NULL"}, {"spell_grade", "INTEGER", "NOT NULL"}},
       {"PRIMARY KEY (monster_id, grade, spell_id)"}},
      {"combat_states",
       zeros({"prevents_spell_cast", "prevents_fight", "is_silent", "cant_be_moved", "cant_be_pushed",
              "cant_deal_damage", "cant_switch_position", "cant_tackle", "cant_be_tackled", "invulnerable",
              "invulnerable_melee", "invulnerable_range", "incurable", "'icon", "name_id"},
             {}, {{"state_id", "INTEGER", "PRIMARY KEY"}})},
      {"kit_effets",
       zeros({"spell_id", "grade", "critique", "ligne", "rang", "effect_id", "sous_sort", "sous_sort_grade", "moment",
              "delai", "'moment_etats", "'declencheur_brut", "famille", "sur_qui", "'cibles_nommees",
              "'cibles_exclues", "'cond_requis", "'cond_interdits", "'lanceur_requis", "'lanceur_interdits",
              "mode_deplacement", "qui_bouge", "inerte_au_clic", "ne_couvre_que_le_lanceur", "deplacement_cases",
              "degats_min", "degats_max", "element", "tranche", "etat_pose", "etat_retire", "duree", "pa_pm_carac",
              "pa_pm_delta", "une_fois_par_sort_et_par_tour", "relance_remise_a_zero", "invocation_monstre",
              "consomme_telefrag", "dice_num", "dice_side", "value", "zone_shape", "zone_param1", "zone_param2",
              "'masque_brut", "terme_de_valeur", "provenance", "'preuve"}),
       {"PRIMARY KEY (spell_id, grade, critique, ligne)"},
       true},
      {"combat_spell_effects",
       zeros({"base_effect_id", "effect_uid", "ordre", "dice_num", "dice_side", "value", "element", "duration",
              "delay", "trigger_duration", "groupe", "modificator", "dispellable", "display_zero", "flags",
              "target_id", "'target_mask", "'triggers", "spell_ref", "~random", "zone_shape", "zone_param1",
              "zone_param2", "'zone_cell_ids", "zone_forced_direction", "zone_stop_at_target", "zone_include_carried",
              "zone_only_in_sight", "zone_decrease_pct", "zone_decrease_max"},
             {}, {{"spell_id", "INTEGER", "NOT NULL"}, {"grade", "INTEGER", "NOT NULL"},
                  {"critique", "INTEGER", "NOT NULL"}, {"rang", "INTEGER", "NOT NULL"},
                  {"effect_id", "INTEGER", "NOT NULL"}}),
       {"PRIMARY KEY (spell_id, grade, critique, rang)"}},
      {"combat_effect_defs", zeros({"characteristic", "'operator", "is_in_percent", "use_in_fight", "element_id",
                                    "effect_priority"},
                                   {}, {{"effect_id", "INTEGER", "PRIMARY KEY"}})},
      {"combat_characteristics", {{"characteristic_id", "INTEGER", "PRIMARY KEY"},
                                  {"name_id", "INTEGER", "NOT NULL DEFAULT 0"},
                                  {"category_id", "INTEGER", "NOT NULL DEFAULT 0"}}},
      {"combat_spell_stacks", {{"spell_id", "INTEGER", "NOT NULL"}, {"grade", "INTEGER", "NOT NULL"},
                               {"max_stack", "INTEGER", "NOT NULL"}},
       {"PRIMARY KEY (spell_id, grade)"},
       true},
      {"combat_monster_starting_spells", {{"monster_id", "INTEGER", "NOT NULL"}, {"grade", "INTEGER", "NOT NULL"},
                                          {"spell_id", "INTEGER", "NOT NULL"}, {"spell_grade", "INTEGER", "NOT NULL"}},
       {"PRIMARY KEY (monster_id, grade)"},
       true},
      {"combat_monster_aggression", {{"monster_id", "INTEGER", "PRIMARY KEY"}, {"zone_size", "INTEGER", "NOT NULL"},
                                     {"level_diff", "INTEGER", "NOT NULL"}, {"immunity_criterion", "TEXT", ""},
                                     {"attack_delay_ms", "INTEGER", "NOT NULL"}},
       {},
       true},
      {"combat_subarea_levels", {{"subarea_id", "INTEGER", "PRIMARY KEY"}, {"level", "INTEGER", "NOT NULL"}}, {}, true},
      {"combat_halo_shapes", {{"halo_id", "INTEGER", "NOT NULL"}, {"size_index", "INTEGER", "NOT NULL"},
                              {"shape", "INTEGER", "NOT NULL"}, {"param1", "INTEGER", "NOT NULL"},
                              {"param2", "INTEGER", "NOT NULL"}},
       {"PRIMARY KEY (halo_id, size_index)"},
       true},
      {"combat_monster_grade_stats", {{"monster_id", "INTEGER", "NOT NULL"}, {"grade", "INTEGER", "NOT NULL"},
                                      {"strength", "INTEGER", "NOT NULL"}, {"intelligence", "INTEGER", "NOT NULL"},
                                      {"chance", "INTEGER", "NOT NULL"}, {"agility", "INTEGER", "NOT NULL"}},
       {"PRIMARY KEY (monster_id, grade)"},
       true},
  };
  // Callers get a reference to the shared list, not a copy. Code that wants a longer or changed
  // list must copy it first, as reference_schema does.
  return tables;
}

// The six reference tables that only a snapshot brings (their columns are the snapshot's own).
inline const std::vector<RefTable>& snapshot_only_tables() {
  // None of these names occurs in reference_tables, so the two lists can be joined without a
  // clash. map_nodes has map_id as its primary key, which SQLite needs in the parent of a foreign
  // key; the map_nodes_keys option relies on it. Four of the tables, such as map_edges, have no
  // key, so the same row can be inserted there twice.
  static const std::vector<RefTable> tables{
      {"map_nodes", {{"map_id", "INTEGER", "PRIMARY KEY"}, {"pos_x", "INTEGER", ""}, {"pos_y", "INTEGER", ""},
                     {"world_map", "INTEGER", ""}}},
      {"map_edges", {{"from_map_id", "INTEGER", "NOT NULL"}, {"to_map_id", "INTEGER", "NOT NULL"}, {"kind", "TEXT", ""}}},
      {"map_resources", {{"map_id", "INTEGER", "NOT NULL"}, {"resource_type", "TEXT", "NOT NULL"},
                         {"amount", "INTEGER", ""}}},
      {"subarea_neighbors", {{"subarea_id", "INTEGER", "NOT NULL"}, {"neighbor_id", "INTEGER", "NOT NULL"}}},
      {"map_cells", {{"map_id", "INTEGER", "NOT NULL"}, {"cell_id", "INTEGER", "NOT NULL"}, {"walkable", "INTEGER", ""}}},
      {"interactive_element_transforms", {{"element_id", "INTEGER", "PRIMARY KEY"}, {"from_gfx", "INTEGER", ""},
                                          {"to_gfx", "INTEGER", ""}}},
  };
  return tables;
}

// With no option set, the result is the full strict layout. The options are independent and can be
// combined, and a caller can name just the one it needs, for example {.without_tables =
// {"items"}}. Names are compared exactly; one that matches no table or column changes nothing and
// raises no error.
struct ReferenceLayout {
  // Turns off column constraints, table constraints and WITHOUT ROWID together. That allows rows
  // the strict layout refuses, such as two with the same id, a NULL in a required column or an
  // unlisted kind in game_edges. Column types and order stay the same.
  bool loose = false;                   // no NOT NULL, CHECK, keys or references
  // The indexes of a left-out table go with it. Other tables keep the clauses that refer to it:
  // without combat_monsters, combat_monster_subareas is still created with its foreign key, but in
  // the strict layout it cannot take rows while foreign keys are enforced.
  std::set<std::string> without_tables = {};   // tables left out
  // Only the column's own definition is removed; the table constraints are written unchanged. A
  // column that a PRIMARY KEY or CHECK of the table names, such as game_edges.kind, can therefore
  // only be left out together with loose, or CREATE TABLE fails on the unknown column.
  std::set<std::string> without_columns = {};  // "table.column" left out
  // The text after the dot is copied as it stands, so it may hold a constraint too, and loose does
  // not strip that. The new column comes after the table's own columns, which keeps the positions
  // of the existing ones.
  std::vector<std::string> extra_columns = {};  // "table.column TYPE", appended (newer or legacy shapes)
  bool snapshot_tables = false;               // also the six tables only a snapshot brings
  // Works on its own and does not bring the parent table. Where foreign keys are enforced, set
  // snapshot_tables as well and insert the map_nodes rows first; a NULL map_id or zaap_map_id
  // needs no parent.
  bool map_nodes_keys = false;                // pois.map_id and subareas.zaap_map_id reference map_nodes
};

// The indexes of the reference layout: (name, table, columns).
struct RefIndex {
  // columns is one piece of SQL placed between the parentheses, so an index over two columns is
  // written "pos_x, pos_y".
  std::string name, table, columns;
};
inline const std::vector<RefIndex>& reference_indexes() {
  // These cover lookups that a primary key does not serve. The key of combat_monster_subareas
  // starts with monster_id, so a search by subarea_id alone cannot use it and needs its own index;
  // the same holds for resource_type, the last column of the harvest_resources key. Every table
  // named here is in reference_tables, so the indexes do not depend on the snapshot option. Index
  // names must be unique across the whole database, not just within a table.
  static const std::vector<RefIndex> indexes{
      {"idx_subareas_zaap", "subareas", "zaap_map_id"},
      {"idx_war_world", "world_access_requirements", "world_map"},
      {"idx_war_area", "world_access_requirements", "area_id"},
      {"idx_war_subarea", "world_access_requirements", "subarea_id"},
      {"idx_pois_type", "pois", "poi_type"},
      {"idx_pois_coords", "pois", "pos_x, pos_y"},
      {"idx_harvest_resources_map", "harvest_resources", "map_id"},
      {"idx_harvest_resources_type", "harvest_resources", "resource_type"},
      {"idx_combat_monster_subareas_subarea", "combat_monster_subareas", "subarea_id"},
      {"idx_wt_world", "world_transitions", "to_world_map"},
      {"idx_spell_levels_cost", "combat_spell_levels", "ap_cost"},
      {"idx_spell_effects_niveau", "combat_spell_effects", "spell_id, grade"},
      {"idx_spell_effects_effect_id", "combat_spell_effects", "effect_id"},
  };
  return indexes;
}

// CREATE TABLE and CREATE INDEX statements for the layout (an index is left out with its
// table or one of its columns).
inline std::vector<std::string> reference_schema(const ReferenceLayout& layout = {}) {
  // The statements are meant for a database that does not hold these tables yet: running them
  // twice on one database fails at the first CREATE TABLE.
  std::vector<std::string> out;
  // A copy, because the next line may extend it. Adding to the shared list instead would leave the
  // snapshot tables in every later call, whatever layout it asks for.
  std::vector<RefTable> all = reference_tables();
  if (layout.snapshot_tables) all.insert(all.end(), snapshot_only_tables().begin(), snapshot_only_tables().end());
  for (const auto& t : all) {
    if (layout.without_tables.contains(t.name)) continue;
    std::string sql = "CREATE TABLE " + t.name + " (";
    // Tracks whether a column has been written, not the position in the list. If areas.area_id is
    // left out, fetched_at becomes the first column and must not get a comma before it.
    bool first = true;
    for (const auto& c : t.columns) {
      // The skip comes before anything is added to the text, so a left-out column leaves no stray
      // comma behind. The key is the full "table.column", which lets name_id be removed from one
      // table and kept in the others.
      if (layout.without_columns.contains(t.name + "." + c.name)) continue;
      sql += (first ? "" : ", ") + c.name + " " + c.type;
      // An empty constraint is passed over, so a plain column ends at its type. For game_maps,
      // pos_x is written as "pos_x INTEGER NOT NULL" in the strict layout and as "pos_x INTEGER"
      // in the loose one.
      if (!layout.loose && !c.constraint.empty()) sql += " " + c.constraint;
      first = false;
    }
    // For "items.weight INTEGER" the prefix "items." matches and substr(6) leaves "weight
    // INTEGER". The comma is added without looking at first, so the table must have kept at least
    // one column of its own. These columns have to be written before the table constraints,
    // because SQLite accepts no column definition after one.
    for (const auto& extra : layout.extra_columns)
      if (extra.starts_with(t.name + ".")) sql += ", " + extra.substr(t.name.size() + 1);
    // Written after the last column, where SQLite expects them. A loose table skips them all,
    // including composite primary keys and foreign keys.
    if (!layout.loose)
      for (const auto& tc : t.table_constraints) sql += ", " + tc;
    // These clauses depend only on their own option, so they are added to a loose table as well.
    // They name map_id here and zaap_map_id in subareas, and those columns must therefore not be
    // left out at the same time.
    if (layout.map_nodes_keys && t.name == "pois") sql += ", FOREIGN KEY (map_id) REFERENCES map_nodes(map_id)";
    if (layout.map_nodes_keys && t.name == "subareas") sql += ", FOREIGN KEY (zaap_map_id) REFERENCES map_nodes(map_id)";
    sql += ")";
    // Goes after the closing parenthesis. The loose layout has already dropped the primary key,
    // and SQLite refuses WITHOUT ROWID on a table without one, so the two must be dropped
    // together.
    if (t.without_rowid && !layout.loose) sql += " WITHOUT ROWID";
    out.push_back(sql);
  }
  // Runs after the table loop because an index can only be created on a table that exists. Loose
  // layouts get the indexes too: they are not unique, so they put no limit on the rows.
  for (const auto& i : reference_indexes()) {
    if (layout.without_tables.contains(i.table)) continue;
    bool missing = false;
    for (const auto& c : layout.without_columns) missing = missing || c == i.table + "." + i.columns;
    if (!missing) out.push_back("CREATE INDEX " + i.name + " ON " + i.table + " (" + i.columns + ")");
  }
  return out;
}

// The user tables of routes in their current layout (what every migration leads to): circuits,
// circuit_items, sequences, sequence_steps.
inline const std::vector<std::string>& route_tables_layout() {
  // UNIQUE(circuit_id, item_order) allows one item per position, so swapping positions 1 and 2
  // with two plain updates fails on the first; one item must move to a free number in between.
  // Deleting a circuit removes its items only on a connection that enforces foreign keys.
  // sequence_id is TEXT in circuit_items and sequences but INTEGER in sequence_steps, and no
  // foreign key guards it, so deleting a sequence leaves its steps and circuit items in place. A
  // circuit or sequence inserted without cloud_pending starts at 1.
  static const std::vector<std::string> tables{
      "CREATE TABLE circuits (circuit_id TEXT PRIMARY KEY, name TEXT NOT NULL, description TEXT, bank_strategy TEXT "
      "DEFAULT 'nearest', bank_coords TEXT, is_default INTEGER DEFAULT 0, created_at TEXT, updated_at TEXT, loop_closed "
      "INTEGER DEFAULT 0, user_id TEXT DEFAULT NULL, transport_exclusions TEXT DEFAULT NULL, extra_blocks TEXT DEFAULT "
      "NULL, blocks TEXT DEFAULT NULL, cloud_pending INTEGER DEFAULT 1)",
      "CREATE TABLE circuit_items (id INTEGER PRIMARY KEY AUTOINCREMENT, circuit_id TEXT NOT NULL, sequence_id TEXT NOT "
      "NULL, item_order INTEGER NOT NULL, repeat_count INTEGER DEFAULT 1, UNIQUE(circuit_id, item_order), FOREIGN KEY "
      "(circuit_id) REFERENCES circuits(circuit_id) ON DELETE CASCADE)",
      "CREATE TABLE sequences (id INTEGER PRIMARY KEY AUTOINCREMENT, sequence_id TEXT NOT NULL, name TEXT, description "
      "TEXT, is_default INTEGER NOT NULL DEFAULT 0, created_at TEXT, updated_at TEXT, user_id TEXT DEFAULT NULL, "
      "cloud_pending INTEGER DEFAULT 1)",
      "CREATE TABLE sequence_steps (id INTEGER PRIMARY KEY AUTOINCREMENT, sequence_id INTEGER NOT NULL, map_id INTEGER "
      "NOT NULL, step_order INTEGER NOT NULL, direction TEXT, actions TEXT)",
  };
  // Each entry is a complete statement to run as it is. Only circuit_items refers to another of
  // these tables, and circuits stands before it.
  return tables;
}

}  // namespace pm::layout
