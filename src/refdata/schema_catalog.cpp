/*
 * Composes SQLite CREATE TABLE and CREATE INDEX text from lists of column lines; it runs no SQL
 * itself. A definition passes through create_statement and leaves in one of three shapes: a mirror
 * that keeps its indexes apart, a batch text for a table or two, or one long text for the combat
 * catalog. The accessors near the end build their result on the first call and hand out the same
 * static object after that. List order is column order, so moving an entry changes the tables made
 * from it. kCatalogColumns is separate data, kept in step with these texts by hand.
 */
#include "refdata/schema_catalog.hpp"

#include <initializer_list>

namespace pm::refdata {

namespace {

// Filled by position in the literals below, so the field order matters: {"kit_sorts", {}, true}
// sets the name, leaves the body empty for later appends and asks for WITHOUT ROWID.
struct TableDef {
  // The results copy this view and outlive the definition, so it has to point at text that lasts
  // for the whole run, such as a string literal.
  std::string_view name;
  std::vector<std::string> body;  // column lines, then table constraints
  // SQLite refuses WITHOUT ROWID on a table that has no PRIMARY KEY, so a definition that sets
  // this must list one. Rows are then stored in key order, and an INTEGER PRIMARY KEY is no longer
  // numbered automatically when an insert omits it.
  bool without_rowid = false;
};

// "CREATE TABLE IF NOT EXISTS <name> (\n    line,\n    …\n)[ WITHOUT ROWID];"
std::string create_statement(const TableDef& t) {
  // IF NOT EXISTS skips a table that is already there, whatever its columns. Editing a definition
  // therefore changes new databases but not existing ones, where an added column needs its own
  // ALTER TABLE.
  std::string out = "CREATE TABLE IF NOT EXISTS " + std::string(t.name) + " (\n";
  // A comma follows each line but the last, since SQLite rejects a trailing one. With two lines, i
  // = 0 gives 1 < 2 and a comma, and i = 1 gives 2 < 2, false, and a bare newline. An empty body
  // would give an empty column list, which SQLite refuses too.
  for (std::size_t i = 0; i < t.body.size(); ++i) out += "    " + t.body[i] + (i + 1 < t.body.size() ? ",\n" : "\n");
  out += t.without_rowid ? ") WITHOUT ROWID;" : ");";
  return out;
}

// The column text is pasted in as it stands, so a composite index passes one string: "pos_x,
// pos_y" on pois gives ON pois(pos_x, pos_y). Index names are shared by the whole database, not by
// table: if two indexes had the same name, IF NOT EXISTS would silently skip the second. The table
// must already exist when the statement runs.
std::string index_statement(std::string_view name, std::string_view table, std::string_view columns) {
  return "CREATE INDEX IF NOT EXISTS " + std::string(name) + " ON " + std::string(table) + "(" + std::string(columns) +
         ");";
}

// Appends "<column> <declaration>" for each column (the many zero-defaulted catalog columns).
void add(std::vector<std::string>& body, std::string_view declaration, std::initializer_list<std::string_view> columns) {
  // Appending keeps the order of the calls, so a run of integer columns broken by one text column
  // takes three calls. Merging the two integer runs would move columns.
  for (auto c : columns) body.push_back(std::string(c) + " " + std::string(declaration));
}
// The default lets an insert leave the column out. SQLite also demands a non-null default before
// ALTER TABLE can add a NOT NULL column, so a column declared this way can be added to an older
// table.
constexpr std::string_view kInt0 = "INTEGER NOT NULL DEFAULT 0";
// An omitted text is stored as an empty string, so a reader cannot tell it from one that was given
// as empty.
constexpr std::string_view kText0 = "TEXT NOT NULL DEFAULT ''";

// The array size guards one direction only: a fifteenth entry would not compile, but a missing one
// would leave a last mirror with an empty name and empty SQL. The order of the entries is the one
// promised in the header.
std::array<MirrorTable, 14> build_v2_table_mirrors() {
  TableDef kit_sorts{"kit_sorts", {}, true};
  // The two key columns carry the zero default as well. An insert that omits both is stored under
  // (0, 0), and a second such insert breaks the primary key.
  add(kit_sorts.body, kInt0,
      {"spell_id", "grade", "element", "ap_cost", "min_range", "max_range", "range_can_be_boosted", "cast_in_line",
       "cast_in_diagonal", "ignore_ldv", "need_free_cell", "need_taken_cell", "max_cast_per_turn",
       "max_cast_per_target", "min_cast_interval", "initial_cooldown", "global_cooldown"});
  add(kit_sorts.body, kText0, {"states_criterion", "etats_requis", "etats_interdits"});
  add(kit_sorts.body, kInt0,
      {"zone_shape", "zone_param1", "zone_param2", "zone_decrease_pct", "zone_decrease_max", "damage_min", "damage_max",
       "crit_damage_min", "crit_damage_max", "crit_probability", "dynamic_element", "damage_differe_min",
       "damage_differe_max", "couple_exclusif", "classe", "provenance"});
  add(kit_sorts.body, kText0, {"preuve"});
  // The key comes last because SQLite accepts no column after a table constraint; a new column has
  // to go before it. name_id has no default, so it stays NULL when it is not given.
  kit_sorts.body.insert(kit_sorts.body.end(), {"name_id INTEGER", "PRIMARY KEY (spell_id, grade)"});

  // Keeps the CREATE text and the index texts apart, unlike batch(), so that a caller can create
  // the table, fill it and add the indexes as separate steps. The name can be taken from a
  // temporary definition because it views a literal.
  const auto mirror = [](const TableDef& t, std::vector<std::string> indexes = {}) {
    return MirrorTable{t.name, create_statement(t), std::move(indexes)};
  };
  // In world_access_requirements each IS NOT NULL test yields 0 or 1, and the CHECK wants a sum of
  // 1: a row names a world, an area or a subarea. With world_map and area_id both set the sum is 2
  // and the row is refused; with none set it is 0 and refused as well. pois has no key, so SQLite
  // does not stop the same row from being inserted twice, and a reload has to empty the table
  // first. In combat_monsters an omitted race_id becomes -1, while omitted can_tackle and
  // summon_cost become 1, not 0.
  return {
      mirror({"areas", {"area_id INTEGER PRIMARY KEY", "fetched_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP", "name_id INTEGER"}}),
      mirror({"subareas",
              {"subarea_id INTEGER PRIMARY KEY", "zaap_map_id INTEGER", "fetched_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP",
               "area_id INTEGER", "name_id INTEGER"}},
             {index_statement("idx_subareas_zaap", "subareas", "zaap_map_id")}),
      mirror({"worlds",
              {"world_map INTEGER PRIMARY KEY",
               "nature TEXT NOT NULL CHECK (nature IN ('monde_ouvert','dimension','zone_speciale','donjon'))",
               "coverage TEXT NOT NULL DEFAULT 'repertorie' CHECK (coverage IN ('actif','pilote','repertorie'))",
               "bounds_min_x INTEGER", "bounds_max_x INTEGER", "bounds_min_y INTEGER", "bounds_max_y INTEGER",
               "mob_level_min INTEGER", "mob_level_max INTEGER", "name_id INTEGER"}}),
      mirror({"world_gates",
              {"gate_id TEXT PRIMARY KEY", "embark_map_id INTEGER", "access_from_map_id INTEGER",
               "access_actions_json TEXT", "cost_time_s REAL NOT NULL DEFAULT 0",
               "statut TEXT NOT NULL DEFAULT 'a_calibrer' CHECK (statut IN ('a_calibrer','calibre'))"}}),
      mirror({"world_access_requirements",
              {"id INTEGER PRIMARY KEY AUTOINCREMENT", "world_map INTEGER", "area_id INTEGER", "subarea_id INTEGER",
               "tags TEXT NOT NULL", "min_level INTEGER", "cost_kamas INTEGER",
               "fiabilite TEXT NOT NULL DEFAULT 'source_communautaire' CHECK (fiabilite IN "
               "('verifie_live','source_communautaire','incertain'))",
               "quest_id INTEGER", "achievement_id INTEGER", "quest_name_id INTEGER", "achievement_name_id INTEGER",
               "CHECK ((world_map IS NOT NULL) + (area_id IS NOT NULL) + (subarea_id IS NOT NULL) = 1)"}},
             {index_statement("idx_war_world", "world_access_requirements", "world_map"),
              index_statement("idx_war_area", "world_access_requirements", "area_id"),
              index_statement("idx_war_subarea", "world_access_requirements", "subarea_id")}),
      mirror({"pois",
              {"map_id INTEGER", "pos_x INTEGER NOT NULL", "pos_y INTEGER NOT NULL", "poi_type TEXT NOT NULL",
               "poi_subtype TEXT", "access TEXT", "actions TEXT", "destinations TEXT",
               "world_map INTEGER NOT NULL DEFAULT 1", "picto_gfx INTEGER", "hint_id INTEGER", "name_id INTEGER"}},
             {index_statement("idx_pois_type", "pois", "poi_type"),
              index_statement("idx_pois_coords", "pois", "pos_x, pos_y")}),
      mirror({"item_types", {"type_id INTEGER PRIMARY KEY", "category_id INTEGER NOT NULL", "name_id INTEGER"}}),
      mirror({"items",
              {"item_id INTEGER PRIMARY KEY", "type_id INTEGER NOT NULL", "level INTEGER NOT NULL", "job_id INTEGER",
               "icon TEXT", "name_id INTEGER"}}),
      mirror({"combat_spells", {"spell_id INTEGER PRIMARY KEY", "element INTEGER", "name_id INTEGER"}}),
      mirror(kit_sorts),
      mirror({"combat_monsters",
              {"monster_id INTEGER PRIMARY KEY", "is_boss INTEGER NOT NULL DEFAULT 0",
               "can_tackle INTEGER NOT NULL DEFAULT 1", "summon_cost INTEGER NOT NULL DEFAULT 1",
               "gfx_id INTEGER NOT NULL DEFAULT 0", "race_id INTEGER NOT NULL DEFAULT -1",
               "is_archmonster INTEGER NOT NULL DEFAULT 0", "is_bounty INTEGER NOT NULL DEFAULT 0", "name_id INTEGER"}}),
      mirror({"combat_monster_super_races", {"super_race_id INTEGER PRIMARY KEY", "name_id INTEGER"}}),
      mirror({"combat_monster_races",
              {"race_id INTEGER PRIMARY KEY", "super_race_id INTEGER NOT NULL DEFAULT 0", "name_id INTEGER"}}),
      mirror({"combat_dungeons",
              {"dungeon_id INTEGER PRIMARY KEY", "entrance_map_id INTEGER", "min_level INTEGER", "subarea_id INTEGER",
               "name_id INTEGER"}}),
  };
}

// Fourteen batches make sixteen tables, because the companions and the seasonal events each bring
// a second table. The fixed array size hides a missing entry here as well: it would become a batch
// with no SQL.
std::array<TextSchemaBatch, 14> build_text_schema_batches() {
  const auto one = [](const TableDef& t) { return TextSchemaBatch{t.name, create_statement(t)}; };
  // The batch carries the first table's name alone, so a failure in the second is reported under
  // the first: trouble with seasonal_closed_maps is named seasonal_events. The newline only
  // separates the statements for reading, as each already ends in a semicolon.
  const auto two = [](const TableDef& a, const TableDef& b) {
    return TextSchemaBatch{a.name, create_statement(a) + "\n" + create_statement(b)};
  };
  // The composite keys decide what may repeat. In poi_legacy_names the old name is part of the
  // key, so one position and type can keep several names. In item_contents a pair of items has one
  // row, so a second lot of the same content must be added to quantity. A translation in
  // game_texts may be NULL, so a reader needs an answer for a missing language. A seasonal event
  // is stored with enabled = 0 unless the insert says otherwise.
  return {
      one({"game_texts",
           {"text_id INTEGER PRIMARY KEY", "fr TEXT", "en TEXT", "es TEXT", "de TEXT", "pt TEXT"}}),
      one({"poi_legacy_names",
           {"legacy_name TEXT NOT NULL", "poi_type TEXT NOT NULL", "pos_x INTEGER NOT NULL", "pos_y INTEGER NOT NULL",
            "map_id INTEGER", "hint_id INTEGER", "record_id TEXT NOT NULL",
            "PRIMARY KEY (poi_type, pos_x, pos_y, legacy_name)"}}),
      one({"consumable_heals",
           {"item_id INTEGER PRIMARY KEY", "heal_min INTEGER NOT NULL", "heal_max INTEGER NOT NULL",
            "weight INTEGER NOT NULL", "criterion TEXT NOT NULL DEFAULT ''"}}),
      one({"soul_stone_powers", {"item_id INTEGER PRIMARY KEY", "power INTEGER NOT NULL"}}),
      one({"hunt_pois", {"poi_id INTEGER PRIMARY KEY", "name_id INTEGER NOT NULL"}}),
      one({"hunt_map_pois", {"map_id INTEGER NOT NULL", "poi_id INTEGER NOT NULL", "PRIMARY KEY (map_id, poi_id)"}}),
      one({"hunt_spots", {"map_id INTEGER PRIMARY KEY", "name_id INTEGER NOT NULL"}}),
      one({"item_contents",
           {"item_id INTEGER NOT NULL", "content_item_id INTEGER NOT NULL", "quantity INTEGER NOT NULL",
            "PRIMARY KEY (item_id, content_item_id)"}}),
      one({"game_npc_replies",
           {"npc_id INTEGER NOT NULL", "reply_id INTEGER NOT NULL", "text_id INTEGER NOT NULL",
            "PRIMARY KEY (npc_id, reply_id)"}}),
      one({"npc_reply_kinds", {"text_id INTEGER PRIMARY KEY", "kind TEXT NOT NULL"}}),
      one({"game_challenges",
           {"id INTEGER PRIMARY KEY", "name_id INTEGER", "description_id INTEGER", "icon_id INTEGER",
            "category_id INTEGER", "target_monster_id INTEGER", "incompatible_ids TEXT", "activation_criterion TEXT",
            "completion_criterion TEXT"}}),
      two({"game_companions",
           {"companion_id INTEGER PRIMARY KEY", "name_id INTEGER", "description_id INTEGER",
            "starting_spell_level_id INTEGER"}},
          {"game_companion_spells",
           {"companion_id INTEGER NOT NULL", "spell_id INTEGER NOT NULL", "grade_by_level TEXT",
            "PRIMARY KEY (companion_id, spell_id)"}}),
      one({"game_breeds", {"breed_id INTEGER PRIMARY KEY", "short_name_id INTEGER"}}),
      two({"seasonal_events",
           {"event_id INTEGER PRIMARY KEY", "name_id INTEGER", "criterion_atom TEXT NOT NULL",
            "departure_map INTEGER NOT NULL", "enabled INTEGER NOT NULL DEFAULT 0"}},
          {"seasonal_closed_maps",
           {"event_id INTEGER NOT NULL", "map_id INTEGER NOT NULL", "PRIMARY KEY (event_id, map_id)"}}),
  };
}

// Prepares the tables with long or mixed column runs first, then lists them with the short ones in
// execution order. The result creates 23 tables and 4 indexes. combat_monsters, combat_dungeons
// and the other tables with a mirror are left out on purpose, so they must come from
// v2_table_mirrors().
std::string build_combat_catalog_schema() {
  // These five columns have no default, so an insert that leaves one out fails, while the columns
  // appended below fall back to 0 or an empty string. Some columns of this table, such as
  // crit_damage_min, ignore_ldv and min_player_level, are declared in kCatalogColumns and not
  // here.
  TableDef spell_levels{"combat_spell_levels",
                        {"spell_id INTEGER NOT NULL", "grade INTEGER NOT NULL", "ap_cost INTEGER NOT NULL",
                         "min_range INTEGER NOT NULL", "max_range INTEGER NOT NULL"}};
  add(spell_levels.body, kInt0,
      {"cast_in_line", "damage_min", "damage_max", "max_cast_per_turn", "max_cast_per_target", "min_cast_interval",
       "initial_cooldown", "global_cooldown", "range_can_be_boosted", "cast_in_diagonal", "need_free_cell",
       "need_taken_cell"});
  add(spell_levels.body, kText0, {"states_criterion"});
  spell_levels.body.push_back("PRIMARY KEY (spell_id, grade)");

  // One row per monster and grade. level has to be given, whereas a resistance or point total that
  // is left out is stored as 0 and then looks the same as a real zero.
  TableDef grades{"combat_monster_grades",
                  {"monster_id INTEGER NOT NULL", "grade INTEGER NOT NULL", "level INTEGER NOT NULL"}};
  add(grades.body, kInt0,
      {"life_points", "res_earth", "res_air", "res_fire", "res_water", "res_neutral", "pa_dodge", "pm_dodge",
       "action_points", "movement_points", "bonus_range", "damage_reflect"});
  grades.body.push_back("PRIMARY KEY (monster_id, grade)");

  TableDef states{"combat_states", {"state_id INTEGER PRIMARY KEY"}};
  add(states.body, kInt0,
      {"prevents_spell_cast", "prevents_fight", "is_silent", "cant_be_moved", "cant_be_pushed", "cant_deal_damage",
       "cant_switch_position", "cant_tackle", "cant_be_tackled", "invulnerable", "invulnerable_melee",
       "invulnerable_range", "incurable"});
  add(states.body, kText0, {"icon"});
  // Here an omitted name_id is stored as 0, while the mirrors leave theirs NULL. A query that
  // looks for nameless rows has to test for the right one of the two. The separate call keeps it
  // after icon.
  add(states.body, kInt0, {"name_id"});

  // Starts with an empty body because even the key columns take the zero default. Unlike
  // combat_spell_effects, which is an ordinary rowid table, its rows are stored in key order, so
  // the lines of one spell and grade lie together.
  TableDef effets{"kit_effets", {}, true};
  add(effets.body, kInt0,
      {"spell_id", "grade", "critique", "ligne", "rang", "effect_id", "sous_sort", "sous_sort_grade", "moment",
       "delai"});
  // The calls switch between integer and text several times to hold the column positions. Grouping
  // them by type would be shorter but would give new databases another column order than existing
  // ones.
  add(effets.body, kText0, {"moment_etats", "declencheur_brut"});
  add(effets.body, kInt0, {"famille", "sur_qui"});
  add(effets.body, kText0,
      {"cibles_nommees", "cibles_exclues", "cond_requis", "cond_interdits", "lanceur_requis", "lanceur_interdits"});
  add(effets.body, kInt0,
      {"mode_deplacement", "qui_bouge", "inerte_au_clic", "ne_couvre_que_le_lanceur", "deplacement_cases",
       "degats_min", "degats_max", "element", "tranche", "etat_pose", "etat_retire", "duree", "pa_pm_carac",
       "pa_pm_delta", "une_fois_par_sort_et_par_tour", "relance_remise_a_zero", "invocation_monstre",
       "consomme_telefrag", "dice_num", "dice_side", "value", "zone_shape", "zone_param1", "zone_param2"});
  add(effets.body, kText0, {"masque_brut"});
  add(effets.body, kInt0, {"terme_de_valeur", "provenance"});
  add(effets.body, kText0, {"preuve"});
  // ligne closes the key, not rang, so two lines of one spell, grade and critique may share a
  // rang: ligne 0 and ligne 1 can both hold rang 2. combat_spell_effects keys on rang and would
  // refuse the second.
  effets.body.push_back("PRIMARY KEY (spell_id, grade, critique, ligne)");

  TableDef effects{"combat_spell_effects",
                   {"spell_id INTEGER NOT NULL", "grade INTEGER NOT NULL", "critique INTEGER NOT NULL",
                    "rang INTEGER NOT NULL", "effect_id INTEGER NOT NULL"}};
  add(effects.body, kInt0,
      {"base_effect_id", "effect_uid", "ordre", "dice_num", "dice_side", "value", "element", "duration", "delay",
       "trigger_duration", "groupe", "modificator", "dispellable", "display_zero", "flags", "target_id"});
  add(effects.body, kText0, {"target_mask", "triggers"});
  add(effects.body, kInt0, {"spell_ref"});
  // The one REAL column of this table, so neither shared declaration fits. It is pushed at this
  // point to keep its place between spell_ref and the zone columns.
  effects.body.push_back("random REAL NOT NULL DEFAULT 0");
  add(effects.body, kInt0, {"zone_shape", "zone_param1", "zone_param2"});
  add(effects.body, kText0, {"zone_cell_ids"});
  add(effects.body, kInt0,
      {"zone_forced_direction", "zone_stop_at_target", "zone_include_carried", "zone_only_in_sight",
       "zone_decrease_pct", "zone_decrease_max"});
  // critique is part of the key, so (10, 1, 0, 0) and (10, 1, 1, 0) are two rows. A query for one
  // spell and grade that does not filter on critique gets both sets.
  effects.body.push_back("PRIMARY KEY (spell_id, grade, critique, rang)");

  TableDef effect_defs{"combat_effect_defs", {"effect_id INTEGER PRIMARY KEY"}};
  add(effect_defs.body, kInt0, {"characteristic"});
  add(effect_defs.body, kText0, {"operator"});
  add(effect_defs.body, kInt0, {"is_in_percent", "use_in_fight", "element_id", "effect_priority"});

  // An index must follow its table, or CREATE INDEX fails. Foreign keys are looser: SQLite accepts
  // a reference to combat_monsters or combat_dungeons before that table exists. It enforces the
  // reference, and runs ON DELETE CASCADE, only on connections that turn foreign_keys on;
  // elsewhere, deleting a dungeon leaves its rooms and bosses behind. Keys again set the limits:
  // combat_monster_starting_spells allows one spell per monster and grade, combat_monster_spells
  // many. combat_monster_drops is keyed by drop_id, so one item can appear in several drops of a
  // monster.
  const std::vector<std::string> parts{
      create_statement(spell_levels),
      create_statement(grades),
      index_statement("idx_spell_levels_cost", "combat_spell_levels", "ap_cost"),
      create_statement({"combat_monster_spells",
                        {"monster_id INTEGER NOT NULL", "grade INTEGER NOT NULL", "spell_id INTEGER NOT NULL",
                         "spell_grade INTEGER NOT NULL", "PRIMARY KEY (monster_id, grade, spell_id)"}}),
      create_statement(states),
      create_statement(effets),
      create_statement({"combat_monster_subareas",
                        {"monster_id INTEGER NOT NULL", "subarea_id INTEGER NOT NULL",
                         "PRIMARY KEY (monster_id, subarea_id)",
                         "FOREIGN KEY (monster_id) REFERENCES combat_monsters(monster_id) ON DELETE CASCADE"}}),
      index_statement("idx_combat_monster_subareas_subarea", "combat_monster_subareas", "subarea_id"),
      create_statement({"combat_dungeon_rooms",
                        {"dungeon_id INTEGER NOT NULL", "map_id INTEGER NOT NULL", "PRIMARY KEY (dungeon_id, map_id)",
                         "FOREIGN KEY (dungeon_id) REFERENCES combat_dungeons(dungeon_id) ON DELETE CASCADE"}}),
      create_statement({"combat_dungeon_bosses",
                        {"dungeon_id INTEGER NOT NULL", "monster_id INTEGER NOT NULL",
                         "PRIMARY KEY (dungeon_id, monster_id)",
                         "FOREIGN KEY (dungeon_id) REFERENCES combat_dungeons(dungeon_id) ON DELETE CASCADE"}}),
      create_statement({"combat_dungeon_access",
                        {"dungeon_id INTEGER PRIMARY KEY", "difficulty INTEGER NOT NULL", "keyring INTEGER NOT NULL",
                         "playable INTEGER NOT NULL"}}),
      create_statement({"combat_dungeon_keys",
                        {"dungeon_id INTEGER NOT NULL", "item_id INTEGER NOT NULL", "quantity INTEGER NOT NULL",
                         "PRIMARY KEY (dungeon_id, item_id)"}}),
      create_statement({"combat_dungeon_room_ranks",
                        {"dungeon_id INTEGER NOT NULL", "map_id INTEGER NOT NULL", "rank INTEGER", "name_id INTEGER",
                         "PRIMARY KEY (dungeon_id, map_id)"}}),
      create_statement({"combat_dungeon_fight_maps",
                        {"dungeon_id INTEGER NOT NULL", "map_id INTEGER NOT NULL", "fight_map_id INTEGER NOT NULL",
                         "PRIMARY KEY (dungeon_id, map_id)"}}),
      create_statement({"combat_fight_map_placements",
                        {"fight_map_id INTEGER PRIMARY KEY", "red BLOB NOT NULL", "blue BLOB NOT NULL"}}),
      create_statement(effects),
      index_statement("idx_spell_effects_niveau", "combat_spell_effects", "spell_id, grade"),
      index_statement("idx_spell_effects_effect_id", "combat_spell_effects", "effect_id"),
      create_statement(effect_defs),
      create_statement({"combat_characteristics",
                        {"characteristic_id INTEGER PRIMARY KEY", "name_id INTEGER NOT NULL DEFAULT 0",
                         "category_id INTEGER NOT NULL DEFAULT 0"}}),
      create_statement({"combat_spell_stacks",
                        {"spell_id INTEGER NOT NULL", "grade INTEGER NOT NULL", "max_stack INTEGER NOT NULL",
                         "PRIMARY KEY (spell_id, grade)"},
                        true}),
      create_statement({"combat_monster_starting_spells",
                        {"monster_id INTEGER NOT NULL", "grade INTEGER NOT NULL", "spell_id INTEGER NOT NULL",
                         "spell_grade INTEGER NOT NULL", "PRIMARY KEY (monster_id, grade)"},
                        true}),
      create_statement({"combat_monster_aggression",
                        {"monster_id INTEGER PRIMARY KEY", "zone_size INTEGER NOT NULL", "level_diff INTEGER NOT NULL",
                         "immunity_criterion TEXT", "attack_delay_ms INTEGER NOT NULL"},
                        true}),
      create_statement({"combat_subarea_levels", {"subarea_id INTEGER PRIMARY KEY", "level INTEGER NOT NULL"}, true}),
      create_statement({"combat_halo_shapes",
                        {"halo_id INTEGER NOT NULL", "size_index INTEGER NOT NULL", "shape INTEGER NOT NULL",
                         "param1 INTEGER NOT NULL", "param2 INTEGER NOT NULL", "PRIMARY KEY (halo_id, size_index)"},
                        true}),
      create_statement({"combat_monster_grade_stats",
                        {"monster_id INTEGER NOT NULL", "grade INTEGER NOT NULL", "strength INTEGER NOT NULL",
                         "intelligence INTEGER NOT NULL", "chance INTEGER NOT NULL", "agility INTEGER NOT NULL",
                         "PRIMARY KEY (monster_id, grade)"},
                        true}),
      create_statement({"combat_monster_drops",
                        {"monster_id INTEGER NOT NULL", "drop_id INTEGER NOT NULL", "item_id INTEGER NOT NULL",
                         "rate_min REAL NOT NULL", "rate_max REAL NOT NULL", "criteria TEXT NOT NULL",
                         "PRIMARY KEY (monster_id, drop_id)"},
                        true}),
  };
  std::string out;
  // The separator depends on whether out is still empty, so it stands between parts but not before
  // the first or after the last: 27 parts get 26 newlines.
  for (const auto& p : parts) out += (out.empty() ? "" : "\n") + p;
  return out;
}

// A merge batch: the table, then its indexes.
std::string batch(const TableDef& t, std::initializer_list<std::string> indexes = {}) {
  // The table goes first because the indexes refer to it. Without indexes the result is the CREATE
  // text alone, as for resource_mode.
  std::string out = create_statement(t);
  for (const auto& i : indexes) out += "\n" + i;
  return out;
}

}  // namespace

// C++ runs the initialiser of a local static once, even when several threads make the first call
// together. The reference stays valid for the rest of the run, so callers need not copy the array.
const std::array<MirrorTable, 14>& v2_table_mirrors() {
  static const auto mirrors = build_v2_table_mirrors();
  return mirrors;
}

// The static string is what keeps the returned view valid; a plain local would be destroyed on
// return. The key includes resource_type, so one cell can hold several types but not the same type
// twice.
std::string_view harvest_resources_schema() {
  static const std::string text =
      batch({"harvest_resources",
             {"map_id INTEGER NOT NULL", "cell_id INTEGER NOT NULL", "resource_type TEXT NOT NULL", "profession TEXT",
              "gfx_id INTEGER", "PRIMARY KEY (map_id, cell_id, resource_type)"}},
            {index_statement("idx_harvest_resources_map", "harvest_resources", "map_id"),
             index_statement("idx_harvest_resources_type", "harvest_resources", "resource_type")});
  return text;
}

// The table has neither key nor CHECK, so SQLite does not hold it to one row. Code that sets a new
// mode has to remove the old row itself.
std::string_view resource_mode_schema() {
  static const std::string text = batch({"resource_mode", {"mode TEXT NOT NULL"}});
  return text;
}

// The UNIQUE rule allows a handler one 'aller' and one 'retour' per target world; a second 'aller'
// is refused. requirement_id may be NULL. When it is set and foreign_keys is on, the requirement
// it points to cannot be deleted first, since no ON DELETE action is given. AUTOINCREMENT means
// the id of a deleted row is not used again.
std::string_view world_transitions_schema() {
  static const std::string text = batch(
      {"world_transitions",
       {"id INTEGER PRIMARY KEY AUTOINCREMENT", "handler_id TEXT NOT NULL", "to_world_map INTEGER NOT NULL",
        "direction TEXT NOT NULL CHECK (direction IN ('aller','retour'))",
        "execution_type TEXT NOT NULL CHECK (execution_type IN ('interactif_simple','flux_scripte','bateau'))",
        "from_map_id INTEGER", "to_map_id INTEGER", "actions_json TEXT",
        "requirement_id INTEGER REFERENCES world_access_requirements(id)",
        "statut TEXT NOT NULL DEFAULT 'a_calibrer' CHECK (statut IN ('a_calibrer','calibre'))",
        "UNIQUE (handler_id, to_world_map, direction)"}},
      {index_statement("idx_wt_world", "world_transitions", "to_world_map")});
  return text;
}

// All four grids are NOT NULL and share one row per map, so a map is stored with the complete set
// or not at all.
std::string_view map_grids_schema() {
  static const std::string text =
      batch({"map_grids",
             {"map_id INTEGER PRIMARY KEY", "mov BLOB NOT NULL", "los BLOB NOT NULL", "floors BLOB NOT NULL",
              "combat_zone BLOB NOT NULL"}});
  return text;
}

// BETWEEN includes both ends: cell_id 559 is accepted and 560 refused, and zone has 15 possible
// values, 0 to 14. The limits are fixed when the table is created, so widening them here does not
// reach a database that already has it. client_zone may be NULL, which stays distinct from zone 0,
// while an omitted sorties becomes 0.
std::string_view map_cell_zones_schema() {
  static const std::string text =
      batch({"map_cell_zones",
             {"map_id INTEGER NOT NULL", "cell_id INTEGER NOT NULL CHECK (cell_id BETWEEN 0 AND 559)",
              "zone INTEGER NOT NULL CHECK (zone BETWEEN 0 AND 14)", "sorties INTEGER NOT NULL DEFAULT 0",
              "client_zone INTEGER", "PRIMARY KEY (map_id, cell_id)"},
             true});
  return text;
}

// The key allows one landing map per position in a world. The same coordinates in another world
// are a separate row, so a lookup needs world_map too.
std::string_view travel_landing_schema() {
  static const std::string text =
      batch({"travel_landing",
             {"world_map INTEGER NOT NULL", "pos_x INTEGER NOT NULL", "pos_y INTEGER NOT NULL", "map_id INTEGER NOT NULL",
              "PRIMARY KEY (world_map, pos_x, pos_y)"}});
  return text;
}

const std::array<TextSchemaBatch, 14>& text_schema_batches() {
  static const auto batches = build_text_schema_batches();
  return batches;
}

// The text holds 27 statements. sqlite3_prepare compiles just the first statement of such a text,
// so it has to go through a call that runs them all, as sqlite3_exec does. Without an enclosing
// transaction, a failure halfway leaves the earlier tables in place.
std::string_view combat_catalog_schema() {
  static const std::string text = build_combat_catalog_schema();
  return text;
}

// Of these 35 columns, 22 also stand in the CREATE texts above with the same declaration; keep
// both equal, or old and new databases will get different defaults. The other 13, all in
// combat_spell_levels, are declared here alone, so a table fresh from combat_catalog_schema()
// still lacks them. SQLite adds a column at the end of a table, so positions can differ between
// databases: read and insert by column name. The array size must follow the number of entries.
const std::array<CatalogColumn, 35> kCatalogColumns{{
    {"combat_spell_levels", "max_cast_per_turn", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "max_cast_per_target", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "min_cast_interval", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "initial_cooldown", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "global_cooldown", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "range_can_be_boosted", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "cast_in_diagonal", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "need_free_cell", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "need_taken_cell", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "states_criterion", "TEXT NOT NULL DEFAULT ''"},
    {"combat_monsters", "can_tackle", "INTEGER NOT NULL DEFAULT 1"},
    {"combat_monsters", "summon_cost", "INTEGER NOT NULL DEFAULT 1"},
    {"combat_monster_grades", "pa_dodge", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_monster_grades", "pm_dodge", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "crit_damage_min", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "crit_damage_max", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "crit_probability", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "dynamic_element", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_monster_grades", "action_points", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_monster_grades", "movement_points", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_monster_grades", "bonus_range", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_monster_grades", "damage_reflect", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "ignore_ldv", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "zone_shape", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "zone_param1", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "zone_param2", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "zone_decrease_pct", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "zone_decrease_max", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "damage_differe_min", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "damage_differe_max", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_spell_levels", "min_player_level", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_monsters", "gfx_id", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_monsters", "race_id", "INTEGER NOT NULL DEFAULT -1"},
    {"combat_monsters", "is_archmonster", "INTEGER NOT NULL DEFAULT 0"},
    {"combat_monsters", "is_bounty", "INTEGER NOT NULL DEFAULT 0"},
}};

}  // namespace pm::refdata
