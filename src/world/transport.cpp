#include "world/transport.hpp"

#include <limits>
#include <unordered_map>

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

// The compact text of a stored document: the text itself when it is already in that form (most
// are), else the parsed document written again; none when it is not one.
std::optional<std::string> compact_document(std::string_view text) {
  if (json::is_compact_form(text)) return std::string(text);
  auto parsed = parse_document(text);
  if (!parsed) return std::nullopt;
  return json::to_compact(*parsed);
}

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

std::string format_point_ref(std::optional<std::int64_t> hint_id, std::optional<std::int64_t> map_id) {
  if (hint_id) return "h" + decimal(*hint_id);
  if (map_id) return "m" + decimal(*map_id);
  return "x";
}

std::string transport_picto_key(std::string_view poi_type, const std::optional<std::string>& poi_subtype,
                                std::string_view point_ref, std::int32_t x, std::int32_t y) {
  std::string kind = poi_type == "zaap" ? std::string("zaap") : poi_subtype ? *poi_subtype : std::string("transporter");
  return kind + "_" + std::string(point_ref) + "_" + decimal(x) + "_" + decimal(y);
}

json::Value zaap_formula() {
  json::Value f = json::Value::object();
  f["multiplier"] = 10;
  f["special_zones"]["incarnam"]["divisor"] = 4;
  return f;
}

namespace {

// One transport point as read, before its id is known to be shared.
struct TransportPoint {
  std::string id, type;
  std::optional<std::string> subtype;
  std::int32_t x = 0, y = 0;
  std::optional<std::int64_t> picto, zone, hint, name, map;
  std::optional<std::string> access, destinations;  // compact JSON text
};

void write_point(json::TextWriter& w, const TransportPoint& p, std::string_view id) {
  w.begin_object();
  w.key("id").string(id);
  w.key("type").string(p.type);
  w.key("nameId").value(p.name);
  w.key("hintId").value(p.hint);
  w.key("coords").begin_array().integer(p.x).integer(p.y).end_array();
  w.key("mapId").value(p.map);
  if (p.zone) w.key("zoneNameId").integer(*p.zone);
  if (p.subtype) w.key("transport_subtype").string(*p.subtype);
  if (p.picto) w.key("picto_gfx").integer(*p.picto);
  if (p.access) w.key("access").raw(*p.access);
  if (p.destinations) w.key("destinations").raw(*p.destinations);
  w.end_object();
}

}  // namespace

Result<json::Text> query_transport_points(sql::Database& db, std::int64_t world_map, std::string_view statement) {
  auto landing = landing_source(db);
  if (!landing) return fail(landing.error());
  const std::string sql = replace_all(std::string(statement), "{landing}", *landing);
  auto points = query_rows<TransportPoint>(
      db, sql, Subject::standard("transport"), BadRow::LeaveOut,
      [](sql::Statement& st) {
        TransportPoint p;
        p.type = st.get_text(0);
        p.subtype = st.get_optional_text(1);
        p.x = get_int32(st, 2);
        p.y = get_int32(st, 3);
        const auto access = st.get_optional_text(4);
        const auto destinations = st.get_optional_text(5);
        p.picto = st.get_optional_int64(6);
        p.zone = st.get_optional_int64(7);
        p.hint = st.get_optional_int64(8);
        p.name = st.get_optional_int64(9);
        p.map = st.get_optional_int64(10);
        p.id = transport_picto_key(p.type, p.subtype, format_point_ref(p.hint, p.map), p.x, p.y);
        if (access) p.access = compact_document(*access);
        if (destinations) p.destinations = compact_document(*destinations);
        return p;
      },
      world_map);
  if (!points) return fail(points.error());

  // Points sharing an id tell themselves apart by their one destination.
  std::unordered_map<std::string_view, std::size_t> counts;
  for (const auto& p : *points) ++counts[p.id];
  json::TextWriter w;
  w.begin_object();
  w.key("zaap_formula").raw(json::to_compact(zaap_formula()));
  w.key("items").begin_array();
  for (const auto& p : *points) {
    const auto to = counts[p.id] < 2 || !p.destinations ? std::nullopt : single_destination(parse_document(*p.destinations));
    write_point(w, p, to ? p.id + "_to_" + decimal(to->first) + "_" + decimal(to->second) : p.id);
  }
  w.end_array().end_object();
  return std::move(w).finish();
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
