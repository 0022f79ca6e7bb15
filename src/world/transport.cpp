#include "world/transport.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <sqlite3.h>

#include "core/json/compact_form.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "data/probes.hpp"
#include "world/placement.hpp"
#include "world/query.hpp"

namespace pm::world {

namespace {

#define PM_TRANSPORT_HEAD                                                                        \
  "SELECT p.poi_type, p.poi_subtype, p.pos_x, p.pos_y, p.access, p.destinations,\n"              \
  "p.picto_gfx,\n"                                                                               \
  "COALESCE(\n"                                                                                  \
  "(SELECT s.name_id FROM {landing} t\n"                                                         \
  "JOIN game_maps lm ON lm.map_id = t.map_id\n"                                                  \
  "JOIN subareas s ON s.subarea_id = lm.subarea_id\n"                                            \
  "WHERE t.world_map = ?1 AND t.pos_x = p.pos_x AND t.pos_y = p.pos_y),\n"                       \
  "(SELECT s.name_id FROM game_maps gm\n"                                                        \
  "JOIN subareas s ON s.subarea_id = gm.subarea_id\n"                                            \
  "WHERE gm.map_id = p.map_id AND ?1 = 1)\n"                                                     \
  ") as zone_name_id,\n"                                                                         \
  "p.hint_id, p.name_id, p.map_id\n"

// A JSON document stored as text; none when it is not one complete document (or nests deeper
// than the strict parser allows).
std::optional<json::Value> parse_document(std::string_view text) { return json::try_parse(text); }

// The destination of a point with exactly one destination carrying integer coordinates.
std::optional<std::pair<std::int64_t, std::int64_t>> single_destination(const std::optional<json::Value>& d) {
  if (!d || !d->is_array() || d->size() != 1) return std::nullopt;
  const json::Value& only = (*d)[0];
  if (!only.is_object()) return std::nullopt;
  auto coords = only.find("coords");
  if (coords == only.end() || !coords->is_array() || coords->size() < 2) return std::nullopt;
  const json::Value& x = (*coords)[0];
  const json::Value& y = (*coords)[1];
  if (!x.is_number_integer() || !y.is_number_integer()) return std::nullopt;
  // Unsigned values above the signed range do not qualify.
  if (x.is_number_unsigned() && x.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  if (y.is_number_unsigned() && y.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
    return std::nullopt;
  return std::pair{x.get<std::int64_t>(), y.get<std::int64_t>()};
}

}  // namespace

const std::string_view kTransportPointsSql = PM_TRANSPORT_HEAD
    "FROM pois p\n"
    "WHERE p.poi_type IN ('zaap', 'transporter') AND p.world_map = ?1\n"
    "ORDER BY p.poi_type, p.pos_x, p.pos_y, p.hint_id";

const std::string_view kTransportPointsByHintSql = PM_TRANSPORT_HEAD
    "FROM pois p\n"
    "JOIN game_hints h ON h.hint_id = p.hint_id\n"
    "WHERE p.poi_type IN ('zaap', 'transporter') AND h.world_map = ?1\n"
    "ORDER BY p.poi_type, p.pos_x, p.pos_y, p.hint_id";

#undef PM_TRANSPORT_HEAD

std::int32_t get_int32(const sql::Statement& st, int index) {
  const std::int64_t v = st.get_int64(index);
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    throw sql::ColumnError("integer out of range at index: " + std::to_string(index));
  return static_cast<std::int32_t>(v);
}

namespace {

// The parts of a point's key, written in place: the answer writes one key per row. `p` has
// room for what a part can take (22 bytes for a reference, 24 for the coordinates).
char* put_decimal(char* p, std::int64_t v) { return std::to_chars(p, p + 20, v).ptr; }

void append_kind(std::string& out, std::string_view poi_type, std::optional<std::string_view> poi_subtype) {
  out += poi_type == "zaap" ? std::string_view("zaap") : poi_subtype ? *poi_subtype : std::string_view("transporter");
}

char* put_point_ref(char* p, std::optional<std::int64_t> hint_id, std::optional<std::int64_t> map_id) {
  if (hint_id) {
    *p++ = 'h';
    return put_decimal(p, *hint_id);
  }
  if (map_id) {
    *p++ = 'm';
    return put_decimal(p, *map_id);
  }
  *p++ = 'x';
  return p;
}

char* put_coords(char* p, std::int32_t x, std::int32_t y) {
  *p++ = '_';
  p = put_decimal(p, x);
  *p++ = '_';
  return put_decimal(p, y);
}

void append_point_ref(std::string& out, std::optional<std::int64_t> hint_id, std::optional<std::int64_t> map_id) {
  char buf[24];
  out.append(buf, put_point_ref(buf, hint_id, map_id));
}

void append_coords(std::string& out, std::int32_t x, std::int32_t y) {
  char buf[24];
  out.append(buf, put_coords(buf, x, y));
}

// "_<ref>_<x>_<y>", the end of a point's key.
void append_ref_and_coords(std::string& out, std::optional<std::int64_t> hint_id, std::optional<std::int64_t> map_id,
                           std::int32_t x, std::int32_t y) {
  char buf[48];
  char* p = buf;
  *p++ = '_';
  p = put_point_ref(p, hint_id, map_id);
  out.append(buf, put_coords(p, x, y));
}

}  // namespace

std::string format_point_ref(std::optional<std::int64_t> hint_id, std::optional<std::int64_t> map_id) {
  std::string out;
  append_point_ref(out, hint_id, map_id);
  return out;
}

std::string transport_picto_key(std::string_view poi_type, const std::optional<std::string>& poi_subtype,
                                std::string_view point_ref, std::int32_t x, std::int32_t y) {
  std::string out;
  append_kind(out, poi_type, poi_subtype ? std::optional<std::string_view>(*poi_subtype) : std::nullopt);
  out += '_';
  out += point_ref;
  append_coords(out, x, y);
  return out;
}

json::Value zaap_formula() {
  json::Value f = json::Value::object();
  f["multiplier"] = 10;
  f["special_zones"]["incarnam"]["divisor"] = 4;
  return f;
}

namespace {

// The compact text of a stored document, read from column `index`: the bytes as SQLite holds
// them when they are already in that form (most are: a compact document is well-formed UTF-8),
// else the checked text parsed and written again; none when it is not one document. Throws
// sql::ColumnError as Statement::get_text does for text that is not UTF-8.
std::optional<std::string_view> stored_document(const sql::Statement& st, int index, std::string& scratch) {
  const int type = sqlite3_column_type(st.handle(), index);
  if (type == SQLITE_NULL) return std::nullopt;
  if (type == SQLITE_TEXT) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st.handle(), index));
    const std::string_view bytes(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st.handle(), index)));
    if (json::is_compact_form(bytes)) return bytes;
  }
  auto parsed = parse_document(st.get_text_view(index));
  if (!parsed) return std::nullopt;
  scratch = json::to_compact(*parsed);
  return std::string_view(scratch);
}

// `statement` with its `{landing}` source read from travel_landing. The statement is prepared
// on the table straight away, so the usual reference data (which holds it) costs no schema
// probe per call; when that does not prepare, the table is probed as before, so data without it
// reads no landings and a probe or statement that fails answers its own text.
Result<sql::Statement> prepare_with_landing(sql::Database& db, std::string_view statement, const Subject& subject) {
  try {
    return db.prepare(replace_all(std::string(statement), "{landing}", "travel_landing"));
  } catch (const std::exception&) {
  }
  auto landing = landing_source(db);
  if (!landing) return fail(landing.error());
  return prepare(db, replace_all(std::string(statement), "{landing}", *landing), subject);
}

// Where one written point's id and stored destinations sit in the answer text.
struct WrittenPoint {
  std::size_t id_begin, id_end;  // the id's escaped text, without its quotes
  std::uint64_t cell;            // its coordinates, which equal ids share
  std::size_t destinations_begin = 0, destinations_size = 0;
  bool has_destinations = false;
};

}  // namespace

Result<json::Text> query_transport_points(sql::Database& db, std::int64_t world_map, std::string_view statement) {
  const Subject subject = Subject::standard("transport");
  auto st = prepare_with_landing(db, statement, subject);
  if (!st) return fail(st.error());
  try {
    st->bind_all(world_map);
  } catch (const std::exception& e) {
    return fail(subject.start + e.what());
  }

  // Each point is written as its row is read; ids shared by several points are told apart
  // afterwards by their one destination.
  json::TextWriter w;
  w.begin_object();
  static const std::string formula = json::to_compact(zaap_formula());
  w.key("zaap_formula").raw(formula);
  w.key("items").begin_array();
  std::vector<WrittenPoint> written;
  std::string id, access_scratch, destinations_scratch;
  auto done = each_row(*st, subject, BadRow::LeaveOut, [&](sql::Statement& row) {
    // Every value is read before anything is written, so a row that does not read leaves nothing.
    const std::string_view type = row.get_text_view(0);
    const std::optional<std::string_view> subtype = row.get_optional_text_view(1);
    const std::int32_t x = get_int32(row, 2), y = get_int32(row, 3);
    const auto access = stored_document(row, 4, access_scratch);
    const auto destinations = stored_document(row, 5, destinations_scratch);
    const auto picto = row.get_optional_int64(6);
    const auto zone = row.get_optional_int64(7);
    const auto hint = row.get_optional_int64(8);
    const auto name = row.get_optional_int64(9);
    const auto map = row.get_optional_int64(10);

    // "<kind>_<ref>_<x>_<y>", the key transport_picto_key makes, without its copies.
    id.clear();
    append_kind(id, type, subtype);
    append_ref_and_coords(id, hint, map, x, y);

    WrittenPoint at{};
    at.cell = std::uint64_t(std::uint32_t(x)) << 32 | std::uint32_t(y);
    w.begin_object();
    w.key("id");
    at.id_begin = w.size() + 1;  // past the separator-free opening quote
    w.string(id);
    at.id_end = w.size() - 1;
    w.key("type").string(type);
    w.key("nameId").value(name);
    w.key("hintId").value(hint);
    w.key("coords").begin_array().integer(x).integer(y).end_array();
    w.key("mapId").value(map);
    if (zone) w.key("zoneNameId").integer(*zone);
    if (subtype) w.key("transport_subtype").string(*subtype);
    if (picto) w.key("picto_gfx").integer(*picto);
    if (access) w.key("access").raw(*access);
    if (destinations) {
      w.key("destinations");
      at.destinations_begin = w.size();
      w.raw(*destinations);
      at.destinations_size = destinations->size();
      at.has_destinations = true;
    }
    w.end_object();
    written.push_back(at);
  });
  if (!done) return fail(done.error());
  w.end_array().end_object();
  auto text = std::move(w).finish();
  if (!text) return text;

  // Shared ids: equal escaped texts are equal ids.
  const std::string& out = text->json;
  const auto id_of = [&](const WrittenPoint& p) { return std::string_view(out).substr(p.id_begin, p.id_end - p.id_begin); };
  // Ids grouped by their coordinates (part of the id), equal texts confirmed within a group.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order(written.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = {written[i].cell, i};
  std::sort(order.begin(), order.end());
  std::vector<std::uint32_t> shared;  // points whose id another point holds too
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i + 1;
    while (j < order.size() && order[j].first == order[i].first) ++j;
    for (std::size_t a = i; a < j; ++a)
      for (std::size_t b = i; b < j; ++b)
        if (a != b && id_of(written[order[a].second]) == id_of(written[order[b].second])) {
          shared.push_back(order[a].second);
          break;
        }
    i = j;
  }
  // (position of an id's closing quote, suffix to insert there), in text order.
  std::vector<std::pair<std::size_t, std::string>> suffixes;
  for (const std::uint32_t k : shared) {
    const WrittenPoint& p = written[k];
    if (!p.has_destinations) continue;
    const auto to =
        single_destination(parse_document(std::string_view(out).substr(p.destinations_begin, p.destinations_size)));
    if (to) suffixes.emplace_back(p.id_end, "_to_" + decimal(to->first) + "_" + decimal(to->second));
  }
  if (suffixes.empty()) return text;
  std::sort(suffixes.begin(), suffixes.end());
  std::string spliced;
  std::size_t extra = 0;
  for (const auto& s : suffixes) extra += s.second.size();
  spliced.reserve(out.size() + extra);
  std::size_t from = 0;
  for (const auto& [at, suffix] : suffixes) {
    spliced.append(out, from, at - from);
    spliced += suffix;
    from = at;
  }
  spliced.append(out, from, std::string::npos);
  return json::Text{std::move(spliced)};
}

Result<json::Text> get_transport_network(sql::Database& db, std::int64_t world_map) {
  return query_transport_points(db, world_map, kTransportPointsSql);
}

Result<json::Text> get_transport_pictos(sql::Database& db, std::int64_t world_map) {
  bool by_hint = false;
  try {
    auto st = db.prepare("SELECT EXISTS (SELECT 1 FROM game_hints WHERE world_map IS NOT NULL)");
    if (st.step()) by_hint = st.get_int64(0) != 0;
  } catch (const std::exception& e) {
    const std::string_view why = e.what();
    // Reference data without hints or without their world maps reads the points' own world map.
    if (!why.starts_with("no such table") && !why.starts_with("no such column"))
      return fail(std::string("❌ Erreur requête transport: ") + e.what());
  }
  return query_transport_points(db, world_map, by_hint ? kTransportPointsByHintSql : kTransportPointsSql);
}

Result<json::Value> get_bank_pois(sql::Database& db, std::int64_t world_map) {
  auto landing = landing_source(db);
  if (!landing) return fail(landing.error());
  const std::string sql = replace_all(
      "SELECT b.pos_x, b.pos_y, b.access,\n"
      "s.name_id as zone_name_id,\n"
      "a.name_id as area_name_id,\n"
      "b.hint_id, b.name_id, b.map_id\n"
      "FROM (SELECT p.pos_x, p.pos_y, p.access, p.hint_id, p.name_id, p.map_id,\n"
      "COALESCE(\n"
      "(SELECT s.subarea_id FROM {landing} t\n"
      "JOIN game_maps lm ON lm.map_id = t.map_id\n"
      "JOIN subareas s ON s.subarea_id = lm.subarea_id\n"
      "WHERE t.world_map = ?1 AND t.pos_x = p.pos_x AND t.pos_y = p.pos_y\n"
      "AND s.name_id IS NOT NULL),\n"
      "(SELECT s.subarea_id FROM game_maps gm\n"
      "JOIN subareas s ON s.subarea_id = gm.subarea_id\n"
      "WHERE gm.map_id = p.map_id AND ?1 = 1 AND s.name_id IS NOT NULL)\n"
      ") as subarea_id\n"
      "FROM pois p\n"
      "WHERE p.poi_type = 'bank' AND p.access IS NOT NULL AND p.world_map = ?1) b\n"
      "LEFT JOIN subareas s ON s.subarea_id = b.subarea_id\n"
      "LEFT JOIN areas a ON a.area_id = s.area_id\n"
      "ORDER BY b.pos_x, b.pos_y, b.hint_id",
      "{landing}", *landing);
  auto rows = query_rows<json::Value>(
      db, sql, Subject::standard("banques"), BadRow::LeaveOut,
      [](sql::Statement& st) {
        const std::int32_t x = get_int32(st, 0), y = get_int32(st, 1);
        (void)st.get_optional_text(2);
        const auto zone = st.get_optional_int64(3);
        const auto area = st.get_optional_int64(4);
        const auto hint = st.get_optional_int64(5);
        const auto name = st.get_optional_int64(6);
        const auto map = st.get_optional_int64(7);
        json::Value bank = json::Value::object();
        bank["id"] = "bank_" + format_point_ref(hint, map) + "_" + decimal(x) + "_" + decimal(y);
        bank["nameId"] = json_or_null(name);
        bank["hintId"] = json_or_null(hint);
        bank["coords"] = json::Value::array({x, y});
        if (zone) bank["zoneNameId"] = *zone;
        if (area) bank["areaNameId"] = *area;
        return bank;
      },
      world_map);
  if (!rows) return fail(rows.error());
  return json::Value(std::move(*rows));
}

Result<json::Value> get_auction_house_pois(sql::Database& db, std::int64_t world_map) {
  auto rows = query_rows<json::Value>(
      db,
      "SELECT p.pos_x, p.pos_y, p.poi_subtype, p.picto_gfx, p.map_id\n"
      "FROM pois p\n"
      "WHERE p.poi_type = 'auction_house' AND p.poi_subtype IS NOT NULL AND p.world_map = ?1\n"
      "ORDER BY p.poi_subtype, p.pos_x, p.pos_y",
      Subject::standard("hôtels de vente"), BadRow::LeaveOut,
      [](sql::Statement& st) {
        const std::int32_t x = get_int32(st, 0), y = get_int32(st, 1);
        const std::string kind = st.get_text(2);
        json::Value house = json::Value::object();
        house["id"] = "auction_house_" + kind + "_" + decimal(x) + "_" + decimal(y);
        house["coords"] = json::Value::array({x, y});
        house["kind"] = kind;
        house["pictoGfx"] = json_or_null(st.get_optional_int64(3));
        house["mapId"] = json_or_null(st.get_optional_int64(4));
        return house;
      },
      world_map);
  if (!rows) return fail(rows.error());
  return json::Value(std::move(*rows));
}

Result<std::vector<std::int64_t>> active_zaap_map_ids(sql::Database& db) {
  auto exists = data::probe_table_exists(db, "game_zaaps");
  if (!exists) return fail(exists.error());
  if (!*exists) return std::vector<std::int64_t>{};
  return query_rows<std::int64_t>(db, "SELECT map_id FROM game_zaaps WHERE activated = 1 ORDER BY map_id",
                                  Subject::single("❌ Lecture des zaaps actifs: "), BadRow::Fail,
                                  [](sql::Statement& st) { return st.get_int64(0); });
}

}  // namespace pm::world
