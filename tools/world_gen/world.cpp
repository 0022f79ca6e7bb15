/*
 * Invents a whole game world from a seed and returns it as maps, texts, SQL inserts and JSON facts
 * that state what the data should show. A builder runs its steps in a fixed sequence, and they
 * share one random generator and one text id counter. The order is therefore part of the result: a
 * step or draw added in the middle shifts the names and ids after it, so new content belongs at
 * the end. Maps and texts gather in memory and become SQL in the last step. The schema returned
 * separately must be executed before those inserts.
 */
#include "world_gen/world.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

#include "reference_layout/reference_layout.hpp"
#include "refdata/schema_catalog.hpp"

namespace pm::worldgen {

namespace {

using Id = std::int64_t;

// A linear congruential generator whose 64-bit state wraps around on purpose. Its sequence depends
// on the seed and the number of draws so far, so even a draw whose result is thrown away affects
// later ones.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    // Drops the low bits, which repeat with short periods in this kind of generator, and leaves a
    // 31-bit value.
    return state_ >> 33;
  }
  // Gives 0 to n - 1; n must be positive, as 0 would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

// Makes an SQL string literal by doubling single quotes: L'île becomes 'L''île'. It supplies the
// outer quotes, so templates put none around it.
std::string q(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}
// An absent id becomes the bare word NULL, not a quoted string.
std::string opt(std::optional<Id> v) { return v ? std::to_string(*v) : "NULL"; }

// A fixed time instead of the clock, so that it adds no difference between runs.
constexpr const char* kStamp = "2026-01-01 00:00:00";

// A deterministic invented proper name of two or three syllables.
std::string proper_name(Rng& rng) {
  static constexpr std::array<const char*, 24> kSyl{"bru", "ne", "lan", "do", "ka", "ri", "mo", "sel", "ta", "vé",
                                                     "or", "lin", "gu", "pha", "zo", "mir", "an", "tel", "qua", "ro",
                                                     "bé", "lu", "fen", "dra"};
  std::string out;
  // Takes 3 or 4 draws: one for the length and one per syllable. Nothing rules out the same name
  // twice, so rows are told apart by text id and not by name.
  const int n = 2 + rng.below(2);
  for (int i = 0; i < n; ++i) out += kSyl[static_cast<std::size_t>(rng.below(static_cast<int>(kSyl.size())))];
  // Capital first letter (the syllables start with ASCII letters).
  out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Hands out text ids from 10000 upwards without reuse. It keeps a reference to the World it fills,
// which must therefore outlive it and stay in place.
struct Texts {
  World& w;
  Id next = 10'000;
  // Five forms built from one invented name: {fr, en, es, de, pt} templates with "{}".
  Id add(const std::array<const char*, 5>& forms, const std::string& name) {
    std::vector<std::string> v;
    // The templates are chosen at run time, hence fmt::runtime; a malformed one fails when it is
    // formatted and not at compile time.
    for (const char* f : forms) v.push_back(fmt::format(fmt::runtime(f), name));
    w.texts[next] = v;
    return next++;
  }
  Id same(const std::string& name) { return add({"{}", "{}", "{}", "{}", "{}"}, name); }
};

// Here and below the order is French, English, Spanish, German, Portuguese. With the name Bruka
// this set gives "Vallée de Bruka", "Bruka Vale", "Valle de Bruka", "Brukatal" and "Vale de
// Bruka".
constexpr std::array<const char*, 5> kVale{"Vallée de {}", "{} Vale", "Valle de {}", "{}tal", "Vale de {}"};
constexpr std::array<const char*, 5> kWoods{"Bois de {}", "{} Woods", "Bosque de {}", "{}wald", "Bosque de {}"};
constexpr std::array<const char*, 5> kHills{"Collines de {}", "{} Hills", "Colinas de {}", "{}hügel", "Colinas de {}"};
constexpr std::array<const char*, 5> kCoast{"Côte de {}", "{} Coast", "Costa de {}", "{}küste", "Costa de {}"};
constexpr std::array<const char*, 5> kMarsh{"Marais de {}", "{} Marsh", "Pantano de {}", "{}moor", "Pântano de {}"};
constexpr std::array<const char*, 5> kIsland{"Île de {}", "{} Island", "Isla de {}", "{}insel", "Ilha de {}"};
constexpr std::array<const char*, 5> kCaves{"Grottes de {}", "{} Caves", "Cuevas de {}", "{}höhlen", "Grutas de {}"};
constexpr std::array<const char*, 5> kHouse{"Maison de {}", "House of {}", "Casa de {}", "Haus {}", "Casa de {}"};
constexpr std::array<const char*, 5> kRealm{"Royaume de {}", "Realm of {}", "Reino de {}", "Reich {}", "Reino de {}"};
constexpr std::array<const char*, 5> kDim{"Dimension de {}", "{} Dimension", "Dimensión de {}", "{}-Dimension",
                                          "Dimensão de {}"};
constexpr std::array<const char*, 5> kZone{"Enclave de {}", "{} Enclave", "Enclave de {}", "{}-Enklave", "Enclave de {}"};
constexpr std::array<const char*, 5> kLair{"Terrier de {}", "{} Burrow", "Madriguera de {}", "{}bau", "Toca de {}"};
constexpr std::array<const char*, 5> kCrypt{"Crypte de {}", "{} Crypt", "Cripta de {}", "{}gruft", "Cripta de {}"};
constexpr std::array<const char*, 5> kRoom{"Salle {}", "Room {}", "Sala {}", "Saal {}", "Sala {}"};
constexpr std::array<const char*, 5> kFeast{"Fête de {}", "{} Festival", "Fiesta de {}", "{}fest", "Festa de {}"};
constexpr std::array<const char*, 5> kKey{"Clé de {}", "{} Key", "Llave de {}", "{}schlüssel", "Chave de {}"};
// The bare name in all languages. Besides monsters it names items, item types, breeds and
// companions.
constexpr std::array<const char*, 5> kBeast{"{}", "{}", "{}", "{}", "{}"};
constexpr std::array<const char*, 5> kBoss{"{} le Grand", "{} the Great", "{} el Grande", "{} der Große",
                                           "{} o Grande"};
constexpr std::array<const char*, 5> kFamily{"Famille {}", "{} family", "Familia {}", "Familie {}", "Família {}"};
constexpr std::array<const char*, 5> kTrophy{"Trophée de {}", "{} trophy", "Trofeo de {}", "{}trophäe", "Troféu de {}"};
constexpr std::array<const char*, 5> kZaap{"Portail de {}", "{} Gate", "Portal de {}", "{}tor", "Portal de {}"};
constexpr std::array<const char*, 5> kFerry{"Passeur de {}", "{} Ferry", "Barquero de {}", "{}fähre", "Balsa de {}"};
constexpr std::array<const char*, 5> kBank{"Banque de {}", "{} Bank", "Banco de {}", "{}bank", "Banco de {}"};

// A profession with its three harvestable types. The index in kResources serves as the
// profession's number elsewhere: it selects item type 1001 + i, graphic 700 + i and the pairs in
// harvest(), so reordering the table changes all of these.
struct ResourceKind {
  const char* profession;
  std::array<std::pair<const char*, Id>, 3> types;  // key, item id
};
// The five professions with three resource keys each (the catalogue's keys and item ids).
constexpr std::array<ResourceKind, 5> kResources{{
    {"Mineur", {{{"fer", 312}, {"cuivre", 441}, {"bronze", 442}}}},
    {"Bucheron", {{{"bois_de_frene", 303}, {"bois_de_chataignier", 473}, {"bois_de_noyer", 476}}}},
    {"Alchimiste", {{{"ortie", 421}, {"sauge", 428}, {"trefle_a_5_feuilles", 395}}}},
    {"Paysan", {{{"ble", 289}, {"orge", 400}, {"avoine", 533}}}},
    {"Pecheur", {{{"goujon", 1782}, {"greuvette", 598}, {"truite", 1844}}}},
}};

// Packs a cell into an id: with base 100000, [0, 0] is 105050 and [1, -1] is 105149. Ids stay
// unique while y is between -50 and 49; beyond that they would run into the next column. Bases lie
// far enough apart to keep the worlds separate.
Id outdoor_id(int base, int x, int y) { return base + (x + 50) * 100 + (y + 50); }

// Builds an SQL blob literal in which each bit is set with a chance of `density` percent. It uses
// eight draws per byte, so the 70-byte blobs take 560 draws.
std::string bits_blob(Rng& rng, int bytes, int density) {
  std::string hex;
  for (int i = 0; i < bytes; ++i) {
    int b = 0;
    for (int k = 0; k < 8; ++k)
      if (rng.below(100) < density) b |= 1 << k;
    hex += fmt::format("{:02X}", b);
  }
  return "X'" + hex + "'";
}

// Holds the state the steps share. It serves for a single build, because build() moves the
// finished world out. Steps rely on earlier ones: points of interest need their maps to exist,
// routes need the places and the island, and the extra zaap and loop append to lists that earlier
// steps created.
class Builder {
 public:
  explicit Builder(const GenOptions& o) : rng_(o.seed), texts_{w_} { w_.options = o; }

  World build() {
    // Must be set before any step runs. The mainland is a square of 2 * radius + 1 cells a side:
    // 17 by 17 = 289 maps, or 7 by 7 = 49 for the small world.
    radius_ = w_.options.small ? 3 : 8;
    worlds();
    areas();
    outdoor_world1();
    levels();
    island();
    other_worlds();
    edges();
    items();
    harvest();
    monsters();
    dungeons();
    points_of_interest();
    extras();
    routes();
    place_zaap();
    other_world_loop();
    maps_and_texts();
    return std::move(w_);
  }

 private:
  void add(std::string s) { w_.sql.push_back(std::move(s)); }
  Id text(const std::array<const char*, 5>& forms) { return texts_.add(forms, proper_name(rng_)); }

  // The returned reference is valid until the next call, as the vector may move its elements when
  // it grows. For the same reason by_id_ stores positions and not pointers.
  GameMap& map(Id id, int x, int y, int world, Id subarea, bool outdoor = true, int level = 0) {
    w_.maps.push_back({id, x, y, world, subarea, outdoor, level});
    by_id_[id] = w_.maps.size() - 1;
    return w_.maps.back();
  }
  // An unknown id throws std::out_of_range, so a step that names a map before it is created fails
  // at once.
  const GameMap& at(Id id) const { return w_.maps[by_id_.at(id)]; }

  // The zaap column may start out as NULL; the steps that place zaaps fill it in with an UPDATE.
  // Name and area are also kept in the World for the facts and the JSON files.
  void subarea(Id id, Id area, const std::array<const char*, 5>& forms, std::optional<Id> zaap = {}) {
    const Id name = text(forms);
    w_.subarea_names[id] = name;
    w_.subarea_areas[id] = area;
    add(fmt::format("INSERT INTO subareas (subarea_id, zaap_map_id, fetched_at, area_id, name_id) VALUES ({}, {}, {}, "
                    "{}, {})",
                    id, opt(zaap), q(kStamp), area, name));
  }

  void worlds() {
    struct W {
      int id;
      const char* nature;
      const char* coverage;
      const std::array<const char*, 5>* forms;
    };
    // The sentence form is chosen by the nature of the world. Worlds 20 and 21 are listed without
    // tiles.
    const W list[] = {{1, "monde_ouvert", "actif", &kRealm},
                      {2, "dimension", "actif", &kDim},
                      {13, "zone_speciale", "pilote", &kZone},
                      {20, "monde_ouvert", "actif", &kRealm},
                      {21, "zone_speciale", "repertorie", &kZone}};
    json::Value facts = json::Value::array();
    for (const auto& wd : list) {
      const Id name = text(*wd.forms);
      world_names_[wd.id] = name;
      // The monster level range grows with the world number: world 13 gets 14 to 125.
      add(fmt::format("INSERT INTO worlds (world_map, nature, coverage, mob_level_min, mob_level_max, name_id) VALUES "
                      "({}, {}, {}, {}, {}, {})",
                      wd.id, q(wd.nature), q(wd.coverage), 1 + wd.id, 60 + wd.id * 5, name));
      json::Value f = json::Value::object();
      f["id"] = wd.id;
      f["nature"] = wd.nature;
      f["coverage"] = wd.coverage;
      f["nameId"] = name;
      // Index 0 is the French form, the one the facts use for names.
      f["name"] = w_.texts[name][0];
      f["tiles"] = wd.id == 1 || wd.id == 2 || wd.id == 13;
      facts.push_back(std::move(f));
    }
    // The worlds that get painted; keep it in step with the "tiles" fact above.
    w_.world_ids = {1, 2, 13};
    w_.facts["worlds"] = std::move(facts);
  }

  // Three areas, the last one a coast. Sub-areas refer to them by the ids 1 to 3.
  void areas() {
    for (Id a = 1; a <= 3; ++a)
      add(fmt::format("INSERT INTO areas (area_id, fetched_at, name_id) VALUES ({}, {}, {})", a, q(kStamp),
                      text(a == 3 ? kCoast : kVale)));
  }

  // World 1 outside: a square of cells around [0, 0] in four sub-areas (by quadrant).
  void outdoor_world1() {
    subarea(1, 1, kWoods);
    subarea(2, 1, kHills);
    subarea(3, 2, kMarsh);
    subarea(4, 2, kVale);
    // Maps are created column by column, and harvest() later walks them in that order, so changing
    // the loops changes which map gets which resources.
    for (int x = -radius_; x <= radius_; ++x)
      for (int y = -radius_; y <= radius_; ++y) map(outdoor_id(100'000, x, y), x, y, 1, quadrant(x, y));
  }
  // Zero counts as positive on both axes, so [0, 0] falls in sub-area 2 and [1, -1] in sub-area 1.
  static Id quadrant(int x, int y) { return x >= 0 ? (y < 0 ? 1 : 2) : (y < 0 ? 3 : 4); }

  // Level −1: two places behind doors (the second conditioned); level 1: the rooms of a house.
  void levels() {
    subarea(7, 2, kCaves);
    subarea(8, 2, kCaves);
    subarea(9, 1, kHouse);
    // An inner place whose first cell lies at the coordinates of its outside door. The cells are
    // listed in walking order, each next to the one before. A null criterion leaves the door free.
    struct Place {
      Id subarea;
      int level;
      std::vector<std::pair<int, int>> cells;
      const char* criterion;
    };
    const std::vector<Place> places{{7, -1, {{1, 1}, {2, 1}, {2, 2}}, nullptr},
                                    {8, -1, {{-2, -2}, {-2, -1}}, "Qf=7001"},
                                    {9, 1, {{0, 2}, {1, 2}}, nullptr}};
    Id next = 200'000;
    json::Value doors = json::Value::array();
    for (const auto& p : places) {
      std::vector<Id> ids;
      for (auto [x, y] : p.cells) {
        // The counter runs on through all places, with 10000 added on level 1: the caves get
        // 200000 to 200004 and the house 210005 and 210006.
        const Id id = p.level == 1 ? next + 10'000 : next;
        ++next;
        map(id, x, y, 1, p.subarea, false, p.level);
        add(fmt::format("INSERT INTO game_map_levels (map_id, level) VALUES ({}, {})", id, p.level));
        ids.push_back(id);
      }
      // Chains the rooms in order. Starting from 1 means a place with one room would get no inner
      // link.
      for (std::size_t i = 1; i < ids.size(); ++i) link(ids[i - 1], ids[i], "border", 7, nullptr);
      const auto [dx, dy] = p.cells.front();
      const Id outside = outdoor_id(100'000, dx, dy);
      // The criterion goes on both directions of the door, so leaving the second place is
      // conditioned like entering it.
      link(outside, ids.front(), "cell", 300, p.criterion);
      json::Value d = json::Value::object();
      d["mapId"] = outside;
      d["x"] = dx;
      d["y"] = dy;
      d["level"] = 0;
      d["targetLevel"] = p.level;
      d["targetMapId"] = ids.front();
      d["conditioned"] = p.criterion != nullptr;
      d["subareaId"] = p.subarea;
      d["mapIds"] = ids;
      doors.push_back(std::move(d));
      // Later steps address the places by position: 0 and 1 are the caves, 2 is the house.
      level_places_.push_back(ids);
    }
    w_.facts["doors"] = std::move(doors);
  }

  // The seasonal island (east, not joined to the mainland) and an unreleased place (west).
  void island() {
    subarea(5, 3, kIsland);
    subarea(6, 3, kIsland);
    std::vector<Id> island, unreleased;
    // Starting at radius + 3 leaves two empty columns, so edges() finds no neighbour and the
    // island stays cut off from the mainland. The place in the west keeps the same distance.
    for (int x = radius_ + 3; x <= radius_ + 4; ++x)
      for (int y = -1; y <= 1; ++y) island.push_back(map(outdoor_id(100'000, x, y), x, y, 1, 5).id);
    for (int y = 0; y <= 1; ++y) unreleased.push_back(map(outdoor_id(100'000, -radius_ - 3, y), -radius_ - 3, y, 1, 6).id);
    const Id feast = text(kFeast);
    // The departure map is the mainland's eastern cell in row 0, where the ferry to the island is
    // placed later.
    add(fmt::format("INSERT INTO seasonal_events (event_id, name_id, criterion_atom, departure_map, enabled) VALUES (1, "
                    "{}, 'Ev=1', {}, 0)",
                    feast, outdoor_id(100'000, radius_, 0)));
    for (Id m : island) add(fmt::format("INSERT INTO seasonal_closed_maps (event_id, map_id) VALUES (1, {})", m));
    // Event -1 marks maps that belong to no season; it has no row in seasonal_events, and its fact
    // has a null name id.
    for (Id m : unreleased) add(fmt::format("INSERT INTO seasonal_closed_maps (event_id, map_id) VALUES (-1, {})", m));
    // Kept for the route that tours the island.
    island_ = island;
    json::Value s = json::Value::array();
    s.push_back({{"eventId", 1}, {"nameId", feast}, {"name", w_.texts[feast][0]}, {"subareaIds", {5}},
                 {"mapIds", island}, {"unreleased", false}});
    s.push_back({{"eventId", -1}, {"nameId", nullptr}, {"subareaIds", {6}}, {"mapIds", unreleased},
                 {"unreleased", true}});
    w_.facts["seasonal"] = std::move(s);
  }

  void other_worlds() {
    subarea(20, 3, kDim);
    subarea(30, 3, kZone);
    subarea(40, 3, kVale);
    // World 2 gets 5 by 5 maps, world 13 gets 3 by 3 and world 20 two side by side. Their
    // coordinates overlap with world 1, and the id bases keep the maps apart.
    for (int x = -2; x <= 2; ++x)
      for (int y = -2; y <= 2; ++y) map(outdoor_id(300'000, x, y), x, y, 2, 20);
    for (int x = -1; x <= 1; ++x)
      for (int y = -1; y <= 1; ++y) map(outdoor_id(400'000, x, y), x, y, 13, 30);
    for (int x = 0; x <= 1; ++x) map(outdoor_id(600'000, x, 0), x, 0, 20, 40);
  }

  // Records both directions, with the way back on the next cell number. The criterion is copied,
  // but `kind` is kept as a pointer and so must be a string literal.
  void link(Id from, Id to, const char* kind, int cell, const char* criterion) {
    edges_.push_back({from, to, kind, cell, criterion ? std::optional<std::string>(criterion) : std::nullopt});
    edges_.push_back({to, from, kind, cell + 1, criterion ? std::optional<std::string>(criterion) : std::nullopt});
  }

  // Borders between neighbouring outside maps of one world.
  void edges() {
    // Indexed by world as well, so maps with equal coordinates in different worlds are not joined.
    // Inner maps are left out and connect through their own links.
    std::map<std::tuple<int, int, int>, Id> outside;
    for (const auto& m : w_.maps)
      if (m.outdoor && m.level == 0) outside[{m.world, m.x, m.y}] = m.id;
    for (const auto& [key, id] : outside) {
      const auto [world, x, y] = key;
      // Looking right and down is enough: link() adds the way back, so each pair of neighbours is
      // joined once.
      if (auto it = outside.find({world, x + 1, y}); it != outside.end()) link(id, it->second, "border", 279, nullptr);
      if (auto it = outside.find({world, x, y + 1}); it != outside.end()) link(id, it->second, "border", 545, nullptr);
    }
    for (const auto& e : edges_) {
      // The direction is derived from the cell: 279 % 8 = 7, and the way back on 280 gives 0.
      add(fmt::format("INSERT INTO game_edges (from_map_id, from_zone, to_map_id, to_zone, kind, cell_id, direction, "
                      "criterion) VALUES ({}, 0, {}, 0, {}, {}, {}, {})",
                      e.from, e.to, q(e.kind), e.cell, e.cell % 8, e.criterion ? q(*e.criterion) : "NULL"));
      // demo_scenario() reads these ids back with a matching sscanf pattern. Changing the column
      // list or the spacing here would leave its passages and doors empty.
      add(fmt::format("INSERT INTO map_edges (from_map_id, to_map_id, kind) VALUES ({}, {}, {})", e.from, e.to,
                      q(e.kind)));
    }
  }

  // Item categories of the game data: 1 consumables, 2 resources, 3 quest items.
  static constexpr int kConsumables = 1, kResourceCategory = 2, kQuestItems = 3;
  // Item types the game gives fixed ids: soul stones and loot pouches (whose contents are listed).
  static constexpr Id kSoulStoneType = 85, kPouchType = 184;

  void item_type(Id type, int category, Id name) {
    add(fmt::format("INSERT INTO item_types (type_id, category_id, name_id) VALUES ({}, {}, {})", type, category, name));
  }

  void items() {
    // Types: one resource type per profession, the monster parts (resources too), dungeon keys
    // (quest items), soul stones and loot pouches.
    for (int i = 0; i < 5; ++i)
      item_type(1001 + i, kResourceCategory,
                texts_.add({"Ressource {}", "{} resource", "Recurso {}", "Rohstoff {}", "Recurso {}"},
                           kResources[static_cast<std::size_t>(i)].profession));
    item_type(1010, kQuestItems, text(kKey));
    item_type(1020, kResourceCategory, text(kTrophy));
    item_type(kSoulStoneType, kQuestItems, text(kBeast));
    item_type(kPouchType, kConsumables, text(kBeast));
    for (int i = 0; i < 5; ++i) {
      const auto& r = kResources[static_cast<std::size_t>(i)];
      // The three items of a profession are of level 1, 21 and 41.
      for (int k = 0; k < 3; ++k) item(r.types[static_cast<std::size_t>(k)].second, 1001 + i, 1 + 20 * k, r.profession);
    }
    item(9001, 1010, 30);
    item(9002, 1010, 60);
    // Twelve monster parts, 9100 to 9111, of level 5 to 60. The drops in monsters() pick from them
    // modulo 12, so the count must stay the same in both places.
    for (int i = 0; i < 12; ++i) item(9100 + i, 1020, 5 + i * 5);
    item(9200, kSoulStoneType, 50);
    item(9300, kPouchType, 10);  // a loot pouch holding two resources
    // Both contents are harvest items from kResources: the first of the miner and the first of the
    // woodcutter.
    add("INSERT INTO item_contents (item_id, content_item_id, quantity) VALUES (9300, 312, 5), (9300, 303, 3)");
    add("INSERT INTO consumable_heals (item_id, heal_min, heal_max, weight, criterion) VALUES (9101, 10, 20, 1, '')");
  }

  // With a job the item is named after its resource key and no random draw is made; otherwise it
  // gets an invented name. The icon column holds the plain id for now, and snapshot_bytes()
  // replaces it with the icon's file name for the items collected in icon_items.
  void item(Id id, Id type, int level, const char* job = nullptr) {
    const Id name = job ? texts_.add({"{}", "{}", "{}", "{}", "{}"}, key_name(id)) : text(kBeast);
    add(fmt::format("INSERT INTO items (item_id, type_id, level, job_id, icon, name_id) VALUES ({}, {}, {}, {}, {}, {})",
                    id, type, level, job ? "1" : "NULL", q(std::to_string(id)), name));
    w_.icon_items.push_back(id);
    items_[id] = name;
  }
  // Turns a key into a label: "bois_de_frene" becomes "Bois de frene". The capital is computed by
  // ASCII offset, so keys must start with a lowercase ASCII letter. An id outside the table gives
  // "?".
  static std::string key_name(Id item) {
    for (const auto& r : kResources)
      for (const auto& [key, id] : r.types)
        if (id == item) {
          std::string s = key;
          std::replace(s.begin(), s.end(), '_', ' ');
          s[0] = static_cast<char>(s[0] - 'a' + 'A');
          return s;
        }
    return "?";
  }

  // Harvest spots: outside, the professions of each quadrant; inside, one profession per place.
  void harvest() {
    // Indexed by sub-area minus 1, with positions in kResources as values: sub-area 1 has Mineur
    // and Bucheron.
    static constexpr std::array<std::array<int, 2>, 4> kByQuadrant{{{0, 1}, {1, 3}, {2, 3}, {4, 1}}};
    std::set<std::tuple<Id, int, std::string>> seen;
    const auto spot = [&](const GameMap& m, int profession) {
      const auto& r = kResources[static_cast<std::size_t>(profession)];
      const auto& [key, item] = r.types[static_cast<std::size_t>(rng_.below(3))];
      // Cells range from 40 to 519.
      const int cell = 40 + rng_.below(480);
      // The same resource on the same cell of a map is skipped, not drawn again, so a map can end
      // up with fewer spots than asked for.
      if (!seen.insert({m.id, cell, key}).second) return;
      w_.harvest.push_back({m.id, cell, key, r.profession, item});
      add(fmt::format("INSERT INTO harvest_resources (map_id, cell_id, resource_type, profession, gfx_id) VALUES ({}, "
                      "{}, {}, {}, {})",
                      m.id, cell, q(key), q(r.profession), 700 + profession));
    };
    for (const auto& m : w_.maps) {
      if (m.level != 0) continue;
      if (m.world == 1 && m.subarea <= 4) {
        const auto& pair = kByQuadrant[static_cast<std::size_t>(m.subarea - 1)];
        // Between 0 and 3 spots that alternate between the quadrant's two professions: 3 give
        // first, second, first. Many maps may thus have none.
        const int n = rng_.below(4);
        for (int i = 0; i < n; ++i) spot(m, pair[static_cast<std::size_t>(i % 2)]);
      } else if (m.world == 1 && m.subarea == 5) {
        spot(m, 4);
      } else if (m.world == 2) {
        spot(m, 0);
      }
    }
    for (std::size_t p = 0; p < level_places_.size(); ++p)
      for (Id id : level_places_[p]) {
        // The caves get two mining spots per room; the rooms of the house get one of Alchimiste
        // and one of Paysan.
        spot(at(id), p == 2 ? 2 : 0);
        spot(at(id), p == 2 ? 3 : 0);
      }
    // Every profession on world 1 at least once (the first map of the first quadrant).
    for (int p = 0; p < 5; ++p) spot(at(outdoor_id(100'000, 1, -1)), p);
    json::Value totals = json::Value::object();
    // Counts world 1 with its caves and house. The dungeon spots come later and belong to world
    // 900, so they are not part of these totals.
    for (const auto& h : w_.harvest)
      if (at(h.map_id).world == 1) totals[h.type] = totals.value(h.type, 0) + 1;
    w_.facts["harvest_totals_world1"] = std::move(totals);
  }

  void monsters() {
    for (Id s = 1; s <= 3; ++s)
      add(fmt::format("INSERT INTO combat_monster_super_races (super_race_id, name_id) VALUES ({}, {})", s,
                      text(kFamily)));
    // Two races per super race: 1 and 2 go to 1, 3 and 4 to 2, 5 and 6 to 3.
    for (Id r = 1; r <= 6; ++r)
      add(fmt::format("INSERT INTO combat_monster_races (race_id, super_race_id, name_id) VALUES ({}, {}, {})", r,
                      (r + 1) / 2, text(kFamily)));
    json::Value facts = json::Value::array();
    for (Id m = 2001; m <= 2040; ++m) {
      // Fixed ids carry the special kinds: 2001 and 2002 are archmonsters, 2003 is a bounty, and
      // 2039 and 2040 are the two dungeon bosses.
      const bool boss = m >= 2039, arch = m == 2001 || m == 2002, bounty = m == 2003;
      const Id gfx = 3000 + (m - 2000);
      const Id name = text(boss ? kBoss : kBeast);
      const Id race = 1 + (m - 2001) % 6;
      add(fmt::format("INSERT INTO combat_monsters (monster_id, is_boss, can_tackle, summon_cost, gfx_id, race_id, "
                      "is_archmonster, is_bounty, name_id) VALUES ({}, {}, 1, 1, {}, {}, {}, {}, {})",
                      m, boss ? 1 : 0, gfx, race, arch ? 1 : 0, bounty ? 1 : 0, name));
      w_.monster_gfx.push_back(gfx);
      // Levels rise by 3 per monster and 2 per grade: 2001 has 7, 9 and 11, and 2040 starts from
      // 122. Life grows with both, plus a random 0 to 19.
      const int base = 5 + static_cast<int>(m - 2001) * 3;
      for (int g = 1; g <= 3; ++g)
        add(fmt::format("INSERT INTO combat_monster_grades (monster_id, grade, level, life_points, res_earth, res_fire, "
                        "action_points, movement_points) VALUES ({}, {}, {}, {}, {}, {}, 6, 3)",
                        m, g, base + g * 2, 40 + base * 10 + g * 25 + rng_.below(20), rng_.below(20), rng_.below(20)));
      // Two neighbouring parts that wrap at the end of the list: 2012 drops 9111 and 9100. The
      // lower rate is at most 10 and the upper one at least 11, so the range cannot be inverted.
      for (int d = 0; d < 2; ++d)
        add(fmt::format("INSERT INTO combat_monster_drops (monster_id, drop_id, item_id, rate_min, rate_max, criteria) "
                        "VALUES ({}, {}, {}, {}, {}, '')",
                        m, d + 1, 9100 + (m - 2001 + d) % 12, 1 + rng_.below(10), 11 + rng_.below(20)));
      // Besides their parts: a soul stone and a loot pouch from one, ore from those below ground.
      if (m == 2010)
        add("INSERT INTO combat_monster_drops (monster_id, drop_id, item_id, rate_min, rate_max, criteria) VALUES "
            "(2010, 3, 9200, 1, 2, ''), (2010, 4, 9300, 2, 4, '')");
      if (m >= 2031 && m <= 2034)
        add(fmt::format("INSERT INTO combat_monster_drops (monster_id, drop_id, item_id, rate_min, rate_max, criteria) "
                        "VALUES ({}, 3, {}, 5, 15, '')",
                        m, kResources[0].types[0].second));
      // Where they live: bosses in their dungeon, the rest spread over world 1, the places and world 2.
      std::vector<Id> subareas;
      // The bosses are tested first, or they would fall through to the last branch and live in
      // world 2. Sub-areas 10 and 11 are named here before dungeons() creates them.
      if (m == 2039) subareas = {10};
      else if (m == 2040) subareas = {11};
      else if (m <= 2030) subareas = {1 + (m - 2001) % 4};
      else if (m <= 2034) subareas = {7, 8};
      else if (m <= 2036) subareas = {10, 11};
      else subareas = {20};
      // One monster lives both on the mainland and on the seasonal island.
      if (m == 2005) subareas.push_back(5);
      for (Id s : subareas)
        add(fmt::format("INSERT INTO combat_monster_subareas (monster_id, subarea_id) VALUES ({}, {})", m, s));
      json::Value f = json::Value::object();
      f["id"] = m;
      f["gfxId"] = gfx;
      f["raceId"] = race;
      f["isBoss"] = boss;
      f["isArchmonster"] = arch;
      f["isBounty"] = bounty;
      f["subareaIds"] = subareas;
      facts.push_back(std::move(f));
    }
    w_.facts["monsters"] = std::move(facts);
  }

  // Two dungeons entered from world 1: 12 (open, with a key) and 59 (always listed, locked).
  void dungeons() {
    subarea(10, 2, kLair);
    subarea(11, 2, kCrypt);
    struct D {
      Id id, subarea, boss, key;
      int x, y, level, playable;
      const std::array<const char*, 5>* forms;
    };
    // The entrances lie near opposite corners, one cell in from the edge: [7, -7] and [-7, 7] at
    // full size. The value after the level is `playable`; 0 makes the dungeon locked in the facts.
    const D list[] = {{12, 10, 2039, 9001, radius_ - 1, -radius_ + 1, 30, 1, &kLair},
                      {59, 11, 2040, 9002, -radius_ + 1, radius_ - 1, 60, 0, &kCrypt}};
    json::Value facts = json::Value::array();
    for (const auto& d : list) {
      const Id entrance = outdoor_id(100'000, d.x, d.y);
      const Id name = text(*d.forms);
      add(fmt::format("INSERT INTO combat_dungeons (dungeon_id, entrance_map_id, min_level, subarea_id, name_id) VALUES "
                      "({}, {}, {}, {}, {})",
                      d.id, entrance, d.level, d.subarea, name));
      add(fmt::format("INSERT INTO combat_dungeon_access (dungeon_id, difficulty, keyring, playable) VALUES ({}, {}, 1, "
                      "{})",
                      d.id, d.id == 12 ? 2 : 4, d.playable));
      add(fmt::format("INSERT INTO combat_dungeon_keys (dungeon_id, item_id, quantity) VALUES ({}, {}, 1)", d.id, d.key));
      add(fmt::format("INSERT INTO combat_dungeon_bosses (dungeon_id, monster_id) VALUES ({}, {})", d.id, d.boss));
      std::vector<Id> rooms;
      for (int r = 1; r <= 4; ++r) {
        // Dungeon 12 gets rooms 500121 to 500124. Ten ids are set aside per dungeon, so the rank
        // must stay below 10.
        const Id room = 500'000 + d.id * 10 + r;
        rooms.push_back(room);
        // Rooms repeat the entrance's coordinates but sit in world 900 and are not outdoor, which
        // keeps them off the painted maps and the published positions.
        map(room, d.x, d.y, 900, d.subarea, false);
        add(fmt::format("INSERT INTO game_map_references (map_id, reference_map_id) VALUES ({}, {})", room, entrance));
        add(fmt::format("INSERT INTO combat_dungeon_rooms (dungeon_id, map_id) VALUES ({}, {})", d.id, room));
        add(fmt::format("INSERT INTO combat_dungeon_room_ranks (dungeon_id, map_id, rank, name_id) VALUES ({}, {}, {}, "
                        "{})",
                        d.id, room, r, text(kRoom)));
        add(fmt::format("INSERT INTO combat_dungeon_fight_maps (dungeon_id, map_id, fight_map_id) VALUES ({}, {}, {})",
                        d.id, room, room));
        // At 2 percent, about 11 of the 560 bits are set for each side.
        add(fmt::format("INSERT INTO combat_fight_map_placements (fight_map_id, red, blue) VALUES ({}, {}, {})", room,
                        bits_blob(rng_, 70, 2), bits_blob(rng_, 70, 2)));
        grid(room);
        if (r > 1) link(rooms[static_cast<std::size_t>(r - 2)], room, "cell", 400, nullptr);
      }
      link(entrance, rooms.front(), "cell", 250, nullptr);
      // A few resources in the first room.
      const auto& rk = kResources[d.id == 12 ? 0 : 1];
      // A fixed cell and resource, without random draws: iron in dungeon 12 and ash wood in the
      // other.
      w_.harvest.push_back({rooms.front(), 222, rk.types[0].first, rk.profession, rk.types[0].second});
      add(fmt::format("INSERT INTO harvest_resources (map_id, cell_id, resource_type, profession) VALUES ({}, 222, {}, "
                      "{})",
                      rooms.front(), q(rk.types[0].first), q(rk.profession)));
      json::Value f = json::Value::object();
      f["id"] = d.id;
      f["nameId"] = name;
      f["entranceMapId"] = entrance;
      f["coords"] = {d.x, d.y};
      f["level"] = d.level;
      f["locked"] = d.playable == 0;
      f["roomMapIds"] = rooms;
      f["bossMonsterIds"] = {d.boss};
      f["keyItemId"] = d.key;
      facts.push_back(std::move(f));
    }
    w_.facts["dungeons"] = std::move(facts);
  }

  // The 70-byte masks hold 560 bits, the same number as the bytes in the zeroed floors blob. The
  // id is remembered so that extras() can list the maps that have a grid.
  void grid(Id map_id) {
    add(fmt::format("INSERT INTO map_grids (map_id, mov, los, floors, combat_zone) VALUES ({}, {}, {}, {}, {})", map_id,
                    bits_blob(rng_, 70, 85), bits_blob(rng_, 70, 90), "zeroblob(560)", bits_blob(rng_, 70, 60)));
    grids_.push_back(map_id);
  }

  // Writes a hint and a point of interest that share the hint id, so `hint` must not repeat.
  // Coordinates and world come from the map, which must already exist. Empty access or
  // destinations and a missing name become NULL. The returned fact holds the common fields;
  // callers add their own, or drop it when it should not be listed.
  json::Value poi(const char* type, const char* subtype, Id map_id, const std::string& access,
                  const std::string& destinations, Id hint, Id picto, std::optional<Id> name) {
    const auto& m = at(map_id);
    add(fmt::format("INSERT INTO game_hints (hint_id, gfx, map_id, pos_x, pos_y, world_map) VALUES ({}, {}, {}, {}, {}, "
                    "{})",
                    hint, picto, map_id, m.x, m.y, m.world));
    add(fmt::format("INSERT INTO pois (map_id, pos_x, pos_y, poi_type, poi_subtype, access, actions, destinations, "
                    "world_map, picto_gfx, hint_id, name_id) VALUES ({}, {}, {}, {}, {}, {}, NULL, {}, {}, {}, {}, {})",
                    map_id, m.x, m.y, q(type), subtype ? q(subtype) : "NULL", access.empty() ? "NULL" : q(access),
                    destinations.empty() ? "NULL" : q(destinations), m.world, picto, hint, opt(name)));
    json::Value f = json::Value::object();
    f["mapId"] = map_id;
    f["x"] = m.x;
    f["y"] = m.y;
    f["hintId"] = hint;
    if (subtype) f["subtype"] = subtype;
    return f;
  }

  // Zaaps, transporters, banks and auction houses of world 1 (and a zaap on world 2).
  void points_of_interest() {
    Id hint = 1;
    json::Value zaaps = json::Value::array();
    // The cells follow the radius: [0, 0], [7, 6] and [-7, -6] at full size. The first two both
    // lie in sub-area 2, so the later UPDATE decides which zaap that sub-area names.
    const std::vector<std::pair<int, int>> zaap_cells{{0, 0}, {radius_ - 1, radius_ - 2}, {-radius_ + 1, -radius_ + 2}};
    for (auto [x, y] : zaap_cells) {
      const Id id = outdoor_id(100'000, x, y);
      const Id cell = 200 + rng_.below(200);
      add(fmt::format("INSERT INTO game_zaaps (map_id, subarea_id, activated, cell_id, zone) VALUES ({}, {}, 1, {}, 0)",
                      id, at(id).subarea, cell));
      add(fmt::format("UPDATE subareas SET zaap_map_id = {} WHERE subarea_id = {}", id, at(id).subarea));
      auto f = poi("zaap", nullptr, id, "", "", hint++, 410, texts_.add(kZaap, proper_name(rng_)));
      f["cellId"] = cell;
      zaaps.push_back(std::move(f));
    }
    const Id w2zaap = outdoor_id(300'000, 0, 0);
    add(fmt::format("INSERT INTO game_zaaps (map_id, subarea_id, activated, cell_id, zone) VALUES ({}, 20, 1, 300, 0)",
                    w2zaap));
    // The result is dropped because the "zaaps" fact describes world 1.
    poi("zaap", nullptr, w2zaap, "", "", hint++, 410, text(kZaap));
    w_.facts["zaaps"] = std::move(zaaps);

    json::Value transporters = json::Value::array();
    const Id ferry = outdoor_id(100'000, radius_, 0);
    // Doubled braces are literal ones for fmt. At full size this gives
    // [{"coords":[11,0],"cost":50,"text_id":...}], with the first island sub-area's name as the
    // label.
    const auto dest1 = fmt::format("[{{\"coords\":[{},{}],\"cost\":50,\"text_id\":{}}}]", radius_ + 3, 0,
                                   w_.subarea_names[5]);
    auto t1 = poi("transporter", "boat", ferry, "{\"kind\":\"free\"}", dest1, hint++, 420, text(kFerry));
    t1["destinations"] = json::Value::array({json::Value{{"coords", {radius_ + 3, 0}}, {"cost", 50}}});
    transporters.push_back(std::move(t1));
    const Id portal = outdoor_id(100'000, -1, 1);
    // One portal with two destinations, each at [0, 0] of its world and labelled with the world's
    // own name, which worlds() stored.
    const auto dest2 = fmt::format("[{{\"coords\":[0,0],\"cost\":200,\"text_id\":{},\"world_map\":2}},"
                                   "{{\"coords\":[0,0],\"cost\":300,\"text_id\":{},\"world_map\":13}}]",
                                   world_names_[2], world_names_[13]);
    auto t2 = poi("transporter", "portal", portal, "{\"kind\":\"free\"}", dest2, hint++, 421, text(kFerry));
    t2["worlds"] = {2, 13};
    transporters.push_back(std::move(t2));
    w_.facts["transporters"] = std::move(transporters);

    json::Value banks = json::Value::array();
    for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 0}, {-2, 2}})
      banks.push_back(poi("bank", nullptr, outdoor_id(100'000, x, y), "{\"kind\":\"free\"}", "", hint++, 430,
                          text(kBank)));
    // A bank without access is not a bank the queries show.
    poi("bank", nullptr, outdoor_id(100'000, 2, 2), "", "", hint++, 430, text(kBank));
    w_.facts["banks"] = std::move(banks);

    json::Value houses = json::Value::array();
    houses.push_back(poi("auction_house", "resources", outdoor_id(100'000, 0, 1), "", "", hint++, 440, {}));
    houses.push_back(poi("auction_house", "equipment", outdoor_id(100'000, 1, 1), "", "", hint++, 441, {}));
    w_.facts["auction_houses"] = std::move(houses);
    add(fmt::format("INSERT INTO travel_landing (world_map, pos_x, pos_y, map_id) VALUES (1, 0, 0, {})",
                    outdoor_id(100'000, 0, 0)));
  }

  // A zaap inside a place: in the second room of the house (level 1), reached through its door.
  // Built last so that the rest of the world keeps its names and text ids.
  void place_zaap() {
    // The last room of the house, map 210006 at [1, 2].
    const Id id = level_places_[2].back();
    const auto& m = at(id);
    const Id cell = 200 + rng_.below(200);
    add(fmt::format("INSERT INTO game_zaaps (map_id, subarea_id, activated, cell_id, zone) VALUES ({}, {}, 1, {}, 0)", id,
                    m.subarea, cell));
    add(fmt::format("UPDATE subareas SET zaap_map_id = {} WHERE subarea_id = {}", id, m.subarea));
    const Id name = texts_.add(kZaap, proper_name(rng_));
    // Hint 50 here and 51 for the return portal are clear of the running counter, which ends at
    // 11.
    auto f = poi("zaap", nullptr, id, "", "", 50, 410, name);
    f["cellId"] = cell;
    f["name"] = w_.texts[name][0];
    f["level"] = m.level;
    f["subareaId"] = m.subarea;
    w_.facts["zaaps"].push_back(std::move(f));
  }

  // A loop through another world: from the portal of world 1 into world 2, a few maps there, back
  // through a portal of world 2 that lands west of the start, and home on foot. Built after the
  // rest so that every earlier id, name and draw stays as it was.
  void other_world_loop() {
    const auto w1 = [](int x, int y) { return outdoor_id(100'000, x, y); };
    const auto w2 = [](int x, int y) { return outdoor_id(300'000, x, y); };
    const Id back = w2(1, 1);
    // Lies inside the mainland at both world sizes, as the small one reaches to -3.
    const auto landing = std::pair{-3, -1};
    const auto dest = fmt::format("[{{\"coords\":[{},{}],\"cost\":200,\"text_id\":{},\"world_map\":1}}]", landing.first,
                                  landing.second, world_names_[1]);
    auto portal = poi("transporter", "portal", back, "{\"kind\":\"free\"}", dest, 51, 421, text(kFerry));
    portal["world"] = 2;
    portal["destination"] = {{"world", 1}, {"x", landing.first}, {"y", landing.second}};
    w_.facts["return_portal"] = std::move(portal);

    // world 1: west of the portal, to the portal; world 2: from its landing to the way back;
    // world 1 again: from the landing up to the start's neighbour
    const std::vector<Id> maps{w1(-3, 1), w1(-2, 1), w1(-1, 1), w2(0, 0), w2(1, 0), w2(1, 1),
                               w1(landing.first, landing.second), w1(-3, 0)};
    // routes() must have filled the list before: with its four sequences this one gets row 5.
    const Id row_id = static_cast<Id>(w_.facts["sequences"].size()) + 1;
    const char* id = "demo-dimension";
    const char* name = "Détour par la dimension";
    add(fmt::format("INSERT INTO sequences (id, sequence_id, name, description, is_default, created_at, updated_at, "
                    "user_id, cloud_pending) VALUES ({}, {}, {}, NULL, 1, {}, {}, NULL, 0)",
                    row_id, q(id), q(name), q("2026-01-01T00:00:00"), q("2026-01-01T00:00:00")));
    int order = 0;
    json::Value worlds = json::Value::array();
    for (Id m : maps) {
      add(fmt::format("INSERT INTO sequence_steps (sequence_id, map_id, step_order, direction, actions) VALUES ({}, {}, "
                      "{}, NULL, NULL)",
                      row_id, m, order++));
      // One world per step, giving 1, 1, 1, 2, 2, 2, 1, 1, so the two crossings can be read from
      // the list.
      worlds.push_back(at(m).world);
    }
    json::Value f = json::Value::object();
    f["id"] = id;
    f["rowId"] = row_id;
    f["name"] = name;
    f["startMapId"] = maps.front();
    f["mapIds"] = maps;
    f["worlds"] = std::move(worlds);
    w_.facts["sequences"].push_back(std::move(f));
  }

  void extras() {
    grid(outdoor_id(100'000, 0, 0));
    grid(outdoor_id(100'000, 1, 0));
    // Runs after dungeons(), so the list holds its eight rooms as well as the two maps above.
    w_.facts["grid_map_ids"] = grids_;
    add(fmt::format("INSERT INTO world_access_requirements (world_map, tags, min_level, cost_kamas, fiabilite) VALUES "
                    "(2, 'conditionne_portail', 50, 200, 'verifie_live')"));
    add(fmt::format("INSERT INTO world_access_requirements (world_map, tags, min_level, fiabilite) VALUES (13, "
                    "'conditionne_quete', 80, 'source_communautaire')"));
    add("INSERT INTO world_access_requirements (subarea_id, tags, fiabilite) VALUES (8, 'conditionne_objet_cle', "
        "'incertain')");
    add("INSERT INTO basic_account_subareas (subarea_id, allowed) VALUES (1, 1), (2, 1), (3, 0), (4, 0)");
    for (Id c = 1; c <= 3; ++c)
      add(fmt::format("INSERT INTO game_challenges (id, name_id, description_id, icon_id, category_id) VALUES ({}, {}, "
                      "{}, {}, 1)",
                      c, text(kTrophy), text(kTrophy), 50 + c));
    add(fmt::format("INSERT INTO game_companions (companion_id, name_id, description_id) VALUES (1, {}, {})",
                    text(kBeast), text(kBeast)));
    for (Id b = 1; b <= 3; ++b)
      add(fmt::format("INSERT INTO game_breeds (breed_id, short_name_id) VALUES ({}, {})", b, text(kBeast)));
    add(fmt::format("INSERT INTO game_data_version (id, client_files, extracted_at) VALUES (1, 'demo-{}', {})",
                    w_.options.seed, q(kStamp)));
    // World 21 gets no zone row.
    for (int wd : {1, 2, 13, 20})
      add(fmt::format("INSERT INTO world_zones (world_map, visible_on_map, name_id) VALUES ({}, 1, {})", wd,
                      world_names_[wd]));
  }

  // Default sequences and circuits: two sharing a start cell, one starting below ground, one
  // crossing the island.
  void routes() {
    struct S {
      const char* id;
      const char* name;
      std::vector<Id> maps;
    };
    // Walks a row of cells in either direction, both ends included: from 1 to 7 goes east and from
    // 7 to 1 goes west.
    const auto row = [&](int y, int from, int to) {
      std::vector<Id> v;
      for (int x = from; from <= to ? x <= to : x >= to; from <= to ? ++x : --x) v.push_back(outdoor_id(100'000, x, y));
      return v;
    };
    // Out along y = -1 and back along y = -2, which ends at [1, -2], right beside the start. At
    // full size that is 14 maps.
    std::vector<Id> forest = row(-1, 1, radius_ - 1), back = row(-2, radius_ - 1, 1);
    forest.insert(forest.end(), back.begin(), back.end());
    // Starts on the same cell as the forest route, then follows the column x = 1 to the row before
    // the edge.
    std::vector<Id> mine = row(-1, 1, 1);
    for (int y = -2; y >= -radius_ + 1; --y) mine.push_back(outdoor_id(100'000, 1, y));
    std::vector<Id> caves = level_places_[0];
    // Repeats the first room at the end to bring the route back to its start.
    caves.push_back(caves.front());
    std::vector<Id> isle = island_;
    const std::vector<S> list{{"demo-foret", "Forêt du matin", forest},
                              {"demo-mine", "Filon du nord", mine},
                              {"demo-grottes", "Sous les collines", caves},
                              {"demo-ile", "Tour de l'île", isle}};
    json::Value facts = json::Value::array();
    // Steps refer to this number, while the circuit below names its sequences by text id. Renaming
    // an id in the list therefore means changing the circuit too.
    Id row_id = 1;
    for (const auto& s : list) {
      add(fmt::format("INSERT INTO sequences (id, sequence_id, name, description, is_default, created_at, updated_at, "
                      "user_id, cloud_pending) VALUES ({}, {}, {}, NULL, 1, {}, {}, NULL, 0)",
                      row_id, q(s.id), q(s.name), q("2026-01-01T00:00:00"), q("2026-01-01T00:00:00")));
      int order = 0;
      for (Id m : s.maps)
        add(fmt::format("INSERT INTO sequence_steps (sequence_id, map_id, step_order, direction, actions) VALUES ({}, "
                        "{}, {}, NULL, NULL)",
                        row_id, m, order++));
      json::Value f = json::Value::object();
      f["id"] = s.id;
      f["rowId"] = row_id;
      f["name"] = s.name;
      f["startMapId"] = s.maps.front();
      f["mapIds"] = s.maps;
      facts.push_back(std::move(f));
      ++row_id;
    }
    w_.facts["sequences"] = std::move(facts);
    add("INSERT INTO circuits (circuit_id, name, description, bank_strategy, bank_coords, is_default, created_at, "
        "updated_at, loop_closed, user_id, transport_exclusions, extra_blocks, blocks, cloud_pending) VALUES ('c_demo', "
        "'Circuit de démonstration', 'Forêt puis filon', 'nearest', NULL, 1, '2026-01-01T00:00:00', "
        "'2026-01-01T00:00:00', 1, NULL, NULL, NULL, "
        "'[{\"type\":\"sequence\",\"source\":\"demo-foret\"},{\"type\":\"sequence\",\"source\":\"demo-mine\"}]', 0)");
    // The circuit runs the first sequence once and the second twice.
    add("INSERT INTO circuit_items (circuit_id, sequence_id, item_order, repeat_count) VALUES ('c_demo', 'demo-foret', "
        "1, 1), ('c_demo', 'demo-mine', 2, 2)");
    w_.facts["circuits"] = json::Value::array(
        {json::Value{{"id", "c_demo"}, {"sequenceIds", {"demo-foret", "demo-mine"}}}});
  }

  // Must be the last step: it writes out the maps and texts gathered by the others, and anything
  // added later would be missing from the snapshot. Level rows are added for outside maps alone,
  // since levels() has already written those of the inner places.
  void maps_and_texts() {
    json::Value facts = json::Value::object();
    std::map<int, int> per_world;
    for (const auto& m : w_.maps) {
      add(fmt::format("INSERT INTO game_maps (map_id, pos_x, pos_y, world_map, subarea_id, teleport_from, teleport_to, "
                      "priority_on_worldmap, outdoor, travel_allowed) VALUES ({}, {}, {}, {}, {}, 0, 0, {}, {}, 1)",
                      m.id, m.x, m.y, m.world, m.subarea, m.outdoor ? 1 : 0, m.outdoor ? 1 : 0));
      add(fmt::format("INSERT INTO map_nodes (map_id, pos_x, pos_y, world_map) VALUES ({}, {}, {}, {})", m.id, m.x, m.y,
                      m.world));
      // Outside maps are level 0 of their world (the queries read every shown cell from the levels).
      if (m.level == 0 && m.outdoor)
        add(fmt::format("INSERT INTO game_map_levels (map_id, level) VALUES ({}, 0)", m.id));
      ++per_world[m.world];
    }
    // Counts include inner maps: world 1 at full size has 289 mainland maps, 7 in places and 8 on
    // the two closed spots, 304 in all. The dungeon rooms are counted under "900".
    for (const auto& [world, n] : per_world) facts[std::to_string(world)] = n;
    w_.facts["map_counts"] = std::move(facts);
    for (const auto& [id, v] : w_.texts)
      add(fmt::format("INSERT INTO game_texts (text_id, fr, en, es, de, pt) VALUES ({}, {}, {}, {}, {}, {})", id, q(v[0]),
                      q(v[1]), q(v[2]), q(v[3]), q(v[4])));
    json::Value subareas = json::Value::array();
    for (const auto& [id, name] : w_.subarea_names)
      subareas.push_back({{"id", id}, {"areaId", w_.subarea_areas[id]}, {"nameId", name}, {"name", w_.texts[name][0]}});
    w_.facts["subareas"] = std::move(subareas);
    // The map where the scripted bot of demo_scenario() reports its position.
    w_.facts["demo_map"] = {{"mapId", outdoor_id(100'000, 0, 0)}, {"x", 0}, {"y", 0}, {"world", 1}};
    w_.facts["radius"] = radius_;
  }

  // One direction of a connection. `kind` is borrowed from a string literal, while the criterion
  // is owned.
  struct Edge {
    Id from, to;
    const char* kind;
    int cell;
    std::optional<std::string> criterion;
  };

  // Declared before texts_, which is initialised with a reference to it.
  World w_;
  Rng rng_;
  Texts texts_;
  int radius_ = 8;
  // Map id to position in w_.maps; it stays valid because maps are appended and not removed or
  // reordered.
  std::map<Id, std::size_t> by_id_;
  // World number to the text id of its name, reused as destination label and zone name.
  std::map<int, Id> world_names_;
  std::map<Id, Id> items_;
  std::vector<Edge> edges_;
  std::vector<std::vector<Id>> level_places_;
  std::vector<Id> island_;
  std::vector<Id> grids_;
};

}  // namespace

World make_world(const GenOptions& options) { return Builder(options).build(); }

// Statements in the order they must be executed. The routing tables' names are taken out of the
// reference schema because their mirrors already head the list, and the route tables' layout
// closes it.
std::vector<std::string> snapshot_schema() {
  std::set<std::string> routing;
  for (auto name : refdata::routing_table_names()) routing.emplace(name);
  std::vector<std::string> out{std::string(refdata::routing_table_mirrors())};
  for (auto& s : layout::reference_schema({.without_tables = routing, .snapshot_tables = true})) out.push_back(s);
  for (const auto& s : layout::route_tables_layout()) out.push_back(s);
  return out;
}

}  // namespace pm::worldgen
