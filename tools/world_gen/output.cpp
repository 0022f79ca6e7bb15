/*
 * Builds the demo world in memory and turns it into files: component archives, an SQLite snapshot,
 * painted pictures, JSON answers, certificates and a manifest. Painting depends on ids, positions
 * and the seed, so the same inputs give the same pixels. Names must agree across outputs: the icon
 * names in the database, on disk and in the manifest all come from one function that hashes the
 * painted icon. Archives are recorded with digest and size as they are packed, and the manifest is
 * saved last, once the files it lists exist.
 */
#include "world_gen/output.hpp"

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "core/sqlite/sqlite.hpp"
#include "refdata/components.hpp"
#include "refdata/digest.hpp"
#include "world_gen/media.hpp"

namespace pm::worldgen {

namespace {

namespace stdfs = std::filesystem;
using Id = std::int64_t;

// The folder name below is this number written out by hand; change both together, since tiles are
// painted at one and stored under the other.
constexpr double kScale = 0.6;
constexpr const char* kScaleFolder = "0.6";
// Cells are measured in full-scale pixels but a tile in scaled ones: a 250-pixel tile covers 250 /
// 0.6 = 416.7 full-scale pixels, or about 4.8 cells across.
constexpr int kCellWidth = 86, kCellHeight = 50, kTile = 250;
// Same order as the five forms stored for each text; sub-area names are matched to languages by
// index.
constexpr std::array<const char*, 5> kLanguages{"fr", "en", "es", "de", "pt"};

// Missing parent folders are created and an existing file is replaced. A failed open also leaves
// the stream in error, so the single check after the write covers both cases.
void save(const stdfs::path& path, const std::string& bytes) {
  stdfs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, not an exception; callers that need the
// content must check for that.
std::string read(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string dump(const json::Value& v) { return v.dump(2) + "\n"; }

// Colours repeat after nine sub-areas: 11 and 20 both take index 2. Ids must not be negative, as
// they are cast to an unsigned index.
Rgb palette(Id subarea) {
  static constexpr Rgb kColours[] = {{94, 140, 72}, {128, 150, 84}, {96, 120, 96}, {150, 138, 92}, {180, 168, 110},
                                     {140, 120, 150}, {110, 100, 90}, {90, 90, 110}, {150, 110, 80}};
  return kColours[static_cast<std::size_t>(subarea) % std::size(kColours)];
}

// Pixel noise from the position and the seed, the same for the same inputs.
int noise(std::uint64_t seed, int x, int y) {
  // The products wrap around in unsigned arithmetic, which is well defined. The remainder of 17 is
  // 0 to 16, so the result lies between -8 and 8.
  std::uint64_t h = seed * 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(x) * 73856093u) ^
                    (static_cast<std::uint64_t>(y) * 19349663u);
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<int>(h % 17) - 8;
}

// Sums are made in int and clamped before narrowing: 250 + 30 gives 255 and 34 - 40 gives 0
// instead of wrapping round.
Rgb shade(Rgb c, int d) {
  const auto clamp = [](int v) { return static_cast<std::uint8_t>(std::max(0, std::min(255, v))); };
  return {clamp(c.r + d), clamp(c.g + d), clamp(c.b + d)};
}

// Picture geometry of one world, with an empty margin of one cell on each side, hence the + 3 on
// the inclusive bounds. World 1 at full size spans x -11 to 12 and y -8 to 8: 26 * 86 = 2236 by 19
// * 50 = 950 pixels. Scaled by 0.6 that needs 6 by 3 tiles. The origin is where cell [0, 0]
// starts, here at 1032, 450.
struct WorldPicture {
  int id;
  int min_x, max_x, min_y, max_y;
  std::map<std::pair<int, int>, Id> cells;  // outside cell → sub-area
  int origin_x() const { return (1 - min_x) * kCellWidth; }
  int origin_y() const { return (1 - min_y) * kCellHeight; }
  int width() const { return (max_x - min_x + 3) * kCellWidth; }
  int height() const { return (max_y - min_y + 3) * kCellHeight; }
  int per_row() const { return static_cast<int>(std::ceil(width() * kScale / kTile)); }
  int per_column() const { return static_cast<int>(std::ceil(height() * kScale / kTile)); }
};

// Gathers the outdoor level 0 maps of each world in world_ids. The bounds start inverted at plus
// and minus 2^20 so that the first cell replaces them; a world without such a map would keep them
// and get meaningless sizes.
std::vector<WorldPicture> pictures_of(const World& w) {
  std::vector<WorldPicture> out;
  for (int id : w.world_ids) {
    WorldPicture p{id, 1 << 20, -(1 << 20), 1 << 20, -(1 << 20), {}};
    for (const auto& m : w.maps) {
      if (m.world != id || m.level != 0 || !m.outdoor) continue;
      p.cells[{m.x, m.y}] = m.subarea;
      p.min_x = std::min(p.min_x, m.x);
      p.max_x = std::max(p.max_x, m.x);
      p.min_y = std::min(p.min_y, m.y);
      p.max_y = std::max(p.max_y, m.y);
    }
    out.push_back(std::move(p));
  }
  return out;
}

json::Value world_record(const WorldPicture& p) {
  json::Value r = json::Value::object();
  r["id"] = p.id;
  r["origineX"] = p.origin_x();
  r["origineY"] = p.origin_y();
  r["mapWidth"] = kCellWidth;
  r["mapHeight"] = kCellHeight;
  r["totalWidth"] = p.width();
  r["totalHeight"] = p.height();
  r["zoom"] = json::Value::array({kScale});
  r["startScale"] = kScale;
  r["visibleOnMap"] = true;
  return r;
}

// Tile n of the world at the scale: the cells painted in their sub-area's colour over the sea.
std::string tile(const WorldPicture& p, int n, std::uint64_t seed) {
  // Tiles are numbered from 1, row by row: with 6 per row, tile 8 is row 1, column 1, both counted
  // from 0.
  const int row = (n - 1) / p.per_row(), column = (n - 1) % p.per_row();
  return encode_jpeg(kTile, kTile, [&](int x, int y) {
    // From tile pixel to scaled picture, then to full-scale pixels, then to cell coordinates. In
    // world 1 at full size, the first pixel of tile 1 gives cx = (0 - 1032) / 86 = -12, the empty
    // column left of cell -11, so it is painted as sea.
    const double px = (column * kTile + x) / kScale, py = (row * kTile + y) / kScale;
    const double cx = (px - p.origin_x()) / kCellWidth, cy = (py - p.origin_y()) / kCellHeight;
    // floor and not a plain cast: -0.5 belongs to cell -1, while a cast would round it to 0.
    const int ix = static_cast<int>(std::floor(cx)), iy = static_cast<int>(std::floor(cy));
    auto it = p.cells.find({ix, iy});
    if (it == p.cells.end()) return shade(Rgb{34, 70, 118}, noise(seed, static_cast<int>(px), static_cast<int>(py)) / 2);
    // Darkens the left and top border of a cell. The two fractions differ because cells are wider
    // than high: 0.03 * 86 and 0.05 * 50 both come to about 2.5 pixels.
    const bool edge = cx - ix < 0.03 || cy - iy < 0.05;
    return shade(palette(it->second), edge ? -40 : noise(seed, static_cast<int>(px), static_cast<int>(py)));
  });
}

// Twice the size of a world cell, with a lighter cross through the centre. Dividing x and y by 4
// gives noise in blocks of 4 by 4 pixels, and adding the map id to the seed sets neighbouring maps
// apart.
std::string map_picture(const GameMap& m, std::uint64_t seed) {
  return encode_jpeg(172, 100, [&](int x, int y) {
    const Rgb base = m.outdoor ? palette(m.subarea) : Rgb{70, 62, 58};
    const bool path = std::abs(y - 50) < 6 || std::abs(x - 86) < 6;
    return shade(base, (path ? 30 : 0) + noise(seed + static_cast<std::uint64_t>(m.id), x / 4, y / 4));
  });
}

// A disc of radius 22 with two square eyes; eyes are tested first because they lie inside the
// body. The remainder binds before the sum, so channels peak at 60 + 179 = 239 and fit a byte.
std::string monster_icon(Id gfx) {
  return encode_png(64, 64, [&](int x, int y) {
    const int dx = x - 32, dy = y - 34;
    const bool body = dx * dx + dy * dy < 22 * 22;
    const bool eye = (std::abs(dx + 8) < 3 || std::abs(dx - 8) < 3) && std::abs(dy + 6) < 3;
    if (eye) return Rgb{250, 250, 250};
    if (!body) return Rgb{24, 24, 27};
    return Rgb{static_cast<std::uint8_t>(60 + gfx * 37 % 180), static_cast<std::uint8_t>(60 + gfx * 91 % 150),
               static_cast<std::uint8_t>(60 + gfx * 53 % 160)};
  });
}

// A diamond on black whose channels stay at 249 or below. These bytes also feed the digest in the
// file name, so a change to the drawing renames the icons.
std::string item_icon(Id item) {
  return encode_webp(48, 48, [&](int x, int y) {
    const bool gem = std::abs(x - 24) + std::abs(y - 24) < 18;
    return gem ? Rgb{static_cast<std::uint8_t>(90 + item * 13 % 160), static_cast<std::uint8_t>(80 + item * 29 % 170),
                     static_cast<std::uint8_t>(70 + item * 7 % 180)}
               : Rgb{0, 0, 0};
  });
}
// The icon's file name as the item table and the service name it: the item id and its content's digest.
std::string item_icon_name(Id item) { return fmt::format("{}-{}.webp", item, refdata::sha256_hex(item_icon(item)).substr(0, 12)); }

// Builds the database as a real file in `work`, reads it back whole and removes it. A leftover is
// deleted first, since the schema statements expect an empty database.
std::string snapshot_bytes(const World& w, const stdfs::path& work) {
  const stdfs::path db_path = work / "topology.db";
  stdfs::remove(db_path);
  {
    auto db = sql::Database::open(db_path, {sql::OpenMode::ReadWriteCreate});
    // These must run before BEGIN: SQLite ignores foreign_keys inside a transaction and cannot
    // change the journal mode there. With the checks off, rows may name texts that are inserted
    // last. DELETE journaling leaves one file to read once the work is committed.
    db.exec("PRAGMA foreign_keys = OFF; PRAGMA journal_mode = DELETE; PRAGMA page_size = 4096");
    db.exec("BEGIN");
    for (const auto& s : snapshot_schema()) db.exec(s);
    for (const auto& s : w.sql) db.exec(s);
    // the items' icon column names the icon files the service serves
    for (Id item : w.icon_items) db.exec(fmt::format("UPDATE items SET icon = '{}' WHERE item_id = {}", item_icon_name(item), item));
    db.exec("COMMIT");
    // VACUUM cannot run inside a transaction, so it follows COMMIT. The enclosing block then
    // closes the database before its file is read.
    db.exec("VACUUM");
  }
  std::string bytes = read(db_path);
  stdfs::remove(db_path);
  return bytes;
}

}  // namespace

json::Value demo_scenario(const World& w) {
  // The route worker's walk graph of world 1's exterior, in the shape it answers "editor_graph":
  // cells [x, y, map id], passages between exterior maps and doors into places, each
  // [from map, to map, zone transitions] (one zone per map here, so no transitions).
  std::map<Id, const GameMap*> by_id;
  // Holds pointers into w.maps, valid while `w` is unchanged. Being a std::map, it also lists the
  // cells in id order.
  for (const auto& m : w.maps)
    if (m.world == 1) by_id[m.id] = &m;
  // Ids outside world 1 are not in by_id, so they count as not exterior.
  const auto exterior = [&](Id id) {
    auto it = by_id.find(id);
    return it != by_id.end() && it->second->outdoor && it->second->level == 0;
  };
  json::Value cells = json::Value::array(), passages = json::Value::array(), doors = json::Value::array();
  for (const auto& [id, m] : by_id)
    if (exterior(id)) cells.push_back(json::Value::array({m->x, m->y, id}));
  for (const auto& s : w.sql)
    if (s.starts_with("INSERT INTO map_edges")) {
      Id from = 0, to = 0;
      // Reads the ids back from the statement text, so this format must match the one
      // Builder::edges() writes. If it does not, both ids stay 0, which is no map, and the edge is
      // skipped. An edge between two outside maps is a passage, one leading inside is a door, and
      // one leading out of a place is dropped.
      std::sscanf(s.c_str(), "INSERT INTO map_edges (from_map_id, to_map_id, kind) VALUES (%ld, %ld", &from, &to);
      if (exterior(from) && exterior(to))
        passages.push_back(json::Value::array({from, to, json::Value::array()}));
      else if (exterior(from) && by_id.contains(to))
        doors.push_back(json::Value::array({from, to, json::Value::array()}));
    }
  json::Value transports = json::Value::array();
  for (const auto* key : {"zaaps", "transporters"})
    for (const auto& t : w.facts[key]) transports.push_back(json::Value::array({t["x"], t["y"]}));
  const auto& demo = w.facts["demo_map"];
  json::Value sc = json::Value::object();
  // the runner reads the last line that holds an object: every transport usable
  sc["oneshot"]["compute-usable-transports"]["stdout"] = "{\"prenables\": null}\n";
  sc["oneshot"]["compute-reachable-transports"]["stdout"] = transports.dump() + "\n";
  sc["oneshot"]["compute-zone-entries"]["stdout"] = "[]\n";
  sc["transport_worker"]["ops"]["editor_graph"]["final"] = {{"cells", cells}, {"passages", passages}, {"doors", doors}};
  // every crossing passes
  sc["transport_worker"]["ops"]["judge_chain"]["final"] = {{"zones", json::Value::array()}, {"breaks", json::Value::array()}, {"detail", nullptr}};
  // The start position is the demo map at [0, 0], also reported when a sequence runs.
  json::Value position = {{"type", "position"}, {"x", demo["x"]}, {"y", demo["y"]}, {"map_id", demo["mapId"]}};
  // Watcher lines are given as raw output and so carry the marker themselves, whereas the runs
  // below wrap their messages under "ipc".
  sc["position_watcher"]["lines"] = json::Value::array({"@@IPC@@" + position.dump()});
  // A character sync reports the account's roster and one character; a sequence run writes one
  // finished session.
  const json::Value roster = {{"type", "account_roster"}, {"account", "compte-demo"}, {"readAt", 1767225600000},
                              {"servers", json::Value::array({json::Value{
                                              {"id", 1}, {"characters", json::Value::array({json::Value{{"name", "Brunelle"}},
                                                                                            json::Value{{"name", "Orlin"}}})}}})}};
  const json::Value character = {{"type", "character_snapshot"},
                                 {"character", {{"characterId", 1001}, {"name", "Brunelle"}, {"level", 42},
                                                {"serverId", 1}, {"mapId", demo["mapId"]}}}};
  sc["runs"]["sync"] = json::Value::array({json::Value{{"ipc", roster}}, json::Value{{"ipc", character}},
                                           json::Value{{"sleep", 0.2}}, json::Value{{"exit", 0}}});
  // The fixed session id with INSERT OR REPLACE leaves one row however often the run is repeated.
  // The duration of 1200 seconds matches the 20 minutes between the two times.
  sc["runs"]["sequence"] = json::Value::array(
      {json::Value{{"ipc", position}},
       json::Value{{"sql", "CREATE TABLE IF NOT EXISTS sessions (id TEXT PRIMARY KEY, status TEXT NOT NULL, started_at "
                           "TEXT, ended_at TEXT, last_active_at TEXT, duration_s REAL); INSERT OR REPLACE INTO sessions "
                           "(id, status, started_at, ended_at, last_active_at, duration_s) VALUES ('demo-session-1', "
                           "'completed', '2026-01-01T10:00:00', '2026-01-01T10:20:00', '2026-01-01T10:20:00', 1200)"}},
       json::Value{{"sleep", 0.5}}, json::Value{{"exit", 0}}});
  return sc;
}

// Returns the manifest it saved. Components must be added before the manifest is written, and the
// scratch folder has to exist before the snapshot is built.
json::Value write_world(const OutputOptions& options, const stdfs::path& dir) {
  const World w = make_world(options.world);
  const std::uint64_t seed = options.world.seed;
  // Seed 7 gives "demo-7", or "demo-7-small" for the small world. It follows the options and not
  // the content, which the digest covers.
  const std::string version = fmt::format("demo-{}{}", seed, options.world.small ? "-small" : "");
  // Clears leftovers such as tiles of a larger earlier world. Other files in `dir` stay.
  for (const char* sub : {"components", "gamedb", "tls", ".work"}) stdfs::remove_all(dir / sub);
  stdfs::create_directories(dir / ".work");

  json::Value manifest = json::Value::object();
  manifest["generator"] = std::string(kGeneratorVersion);
  manifest["seed"] = seed;
  manifest["entries"] = json::Value::array();
  // Packs, saves and records one archive. Digest and size are taken from the packed bytes, so they
  // describe the file as stored.
  const auto component = [&](const std::string& key, const std::string& target, std::vector<TarEntry> entries) {
    const std::string bytes = pack_tar_gz(std::move(entries));
    const std::string file = "components/" + key + ".tar.gz";
    save(dir / file, bytes);
    json::Value e = json::Value::object();
    e["key"] = key;
    e["target"] = target;
    e["sha256"] = refdata::sha256_hex(bytes);
    e["size"] = bytes.size();
    e["version"] = version;
    e["file"] = file;
    manifest["entries"].push_back(std::move(e));
  };

  // The bot and its interpreter.
  const std::string fakebot = read(options.fakebot);
  // read() gives an empty string for a missing file, so an empty bot file is refused as well.
  if (fakebot.empty()) throw std::runtime_error("fake bot not found: " + options.fakebot.string());
  component("bot-code-v2", options.target,
            {{"bot/main.py", fakebot, 0755}, {"bot/demo-scenario.json", dump(demo_scenario(w)), 0644}});
  // The interpreter is a shell wrapper that replaces itself with the system's python3 and passes
  // its arguments on unchanged.
  component("python-portable", options.target, {{"python/bin/python3", "#!/bin/sh\nexec /usr/bin/python3 \"$@\"\n", 0755}});

  // The reference snapshot.
  component("topology-refdata-v2", "universal", {{"topology.db", snapshot_bytes(w, dir / ".work"), 0644}});

  // World pictures: the tiles component and the public service's copies.
  const auto pictures = pictures_of(w);
  json::Value records = json::Value::array();
  std::vector<TarEntry> tiles;
  json::Value tile_facts = json::Value::object();
  for (const auto& p : pictures) {
    records.push_back(world_record(p));
    const int count = p.per_row() * p.per_column();
    tile_facts[std::to_string(p.id)] = {{"scale", kScaleFolder}, {"count", count}};
    for (int n = 1; n <= count; ++n) {
      const std::string name = fmt::format("worlds/{}/{}/{}.jpg", p.id, kScaleFolder, n);
      std::string bytes = tile(p, n, seed);
      // The loose copy is saved first because the next line moves the bytes into the archive
      // entry.
      save(dir / "gamedb" / "img" / name, bytes);
      tiles.push_back({name, std::move(bytes), 0644});
    }
  }
  // World 20 is listed without pictures of its own.
  json::Value listed = records;
  // The sizes follow the same margin rule as painted worlds: two cells by one give 4 by 3 cells.
  // The empty zoom list goes with the absence of tiles.
  listed.push_back({{"id", 20}, {"origineX", 0}, {"origineY", 0}, {"mapWidth", kCellWidth}, {"mapHeight", kCellHeight},
                    {"totalWidth", 4 * kCellWidth}, {"totalHeight", 3 * kCellHeight}, {"zoom", json::Value::array()},
                    {"startScale", kScale}, {"visibleOnMap", true}});
  tiles.push_back({"worlds.json", listed.dump() + "\n", 0644});
  component("worldmap-tiles", "universal", std::move(tiles));

  std::vector<TarEntry> icons;
  // Files are named by graphic id and not by monster id: monster 2001 has 3001.png.
  for (Id gfx : w.monster_gfx) icons.push_back({std::to_string(gfx) + ".png", monster_icon(gfx), 0644});
  component("monster-icons", "universal", std::move(icons));

  // The public game database.
  const stdfs::path db = dir / "gamedb";
  // Shaped as one page of a paged answer; the four worlds fit well within its limit, as do the
  // sub-areas further down.
  save(db / "worlds.json", dump({{"total", listed.size()}, {"limit", 50}, {"skip", 0}, {"data", listed}}));
  json::Value positions = json::Value::array();
  for (const auto& m : w.maps) {
    // World 900 holds the dungeon rooms, which have no place on a world map. Their pictures are
    // still written below.
    if (m.world == 900) continue;
    positions.push_back({{"id", m.id}, {"posX", m.x}, {"posY", m.y}, {"worldMap", m.world}, {"subAreaId", m.subarea},
                         {"outdoor", m.outdoor}, {"hasPriorityOnWorldmap", m.outdoor}});
  }
  save(db / "map-positions.json", dump(positions));
  json::Value subareas = json::Value::array();
  for (const auto& [id, name] : w.subarea_names) {
    json::Value names = json::Value::object();
    for (std::size_t i = 0; i < kLanguages.size(); ++i) names[kLanguages[i]] = w.texts.at(name)[i];
    subareas.push_back({{"id", id}, {"areaId", w.subarea_areas.at(id)}, {"name", names}});
  }
  save(db / "sub-areas.json", dump({{"total", subareas.size()}, {"limit", 500}, {"skip", 0}, {"data", subareas}}));
  std::map<Id, std::map<std::string, int>> per_map;
  // Counts spots per map and item: two spots of item 312 on a map give {"312": 2}. Item ids are
  // text because they become JSON keys.
  for (const auto& h : w.harvest) ++per_map[h.map_id][std::to_string(h.item_id)];
  json::Value harvestables = json::Value::array();
  for (const auto& [map_id, details] : per_map) {
    json::Value d = json::Value::object();
    for (const auto& [item, n] : details) d[item] = n;
    harvestables.push_back({{"id", map_id}, {"details", d}});
  }
  save(db / "recoltables2.json", dump(harvestables));
  for (const auto& m : w.maps) save(db / "img" / "maps" / "1" / (std::to_string(m.id) + ".jpg"), map_picture(m, seed));
  json::Value icon_names = json::Value::object();
  for (Id item : w.icon_items) {
    // The digest in the name makes this the same name the snapshot stored in the items table.
    const std::string name = item_icon_name(item);
    save(db / "item-icons" / name, item_icon(item));
    icon_names[std::to_string(item)] = name;
  }

  // The resolved list serves both the certificate and the manifest facts, so the defaults show up
  // there too.
  std::vector<std::string> hosts = options.hosts;
  if (hosts.empty())
    for (auto h : refdata::kAllowedComponentHosts) hosts.emplace_back(h);
  write_tls(dir / "tls", hosts);

  // Assigned before the next lines, which add to it; the other way round this would wipe out their
  // entries.
  manifest["facts"] = w.facts;
  manifest["facts"]["tiles"] = std::move(tile_facts);
  manifest["facts"]["item_icons"] = std::move(icon_names);
  manifest["facts"]["hosts"] = hosts;
  stdfs::remove_all(dir / ".work");
  save(dir / "manifest.json", dump(manifest));
  return manifest;
}

}  // namespace pm::worldgen
