#pragma once
// The fast-travel points of a world map (zaaps and transporters) with their pictogram keys, and
// the other points of interest of the map: banks, auction houses, activated zaaps.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/text_writer.hpp"
#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::world {

// "h<hint>", else "m<map>", else "x".
std::string format_point_ref(std::optional<std::int64_t> hint_id, std::optional<std::int64_t> map_id);

// "<kind>_<ref>_<x>_<y>"; the kind is "zaap" for a zaap, else the subtype, else "transporter".
std::string transport_picto_key(std::string_view poi_type, const std::optional<std::string>& poi_subtype,
                                std::string_view point_ref, std::int32_t x, std::int32_t y);

// The fixed constants of the zaap cost formula the page applies.
json::Value zaap_formula();

// The transport point statement over pois' own world map, and the variant over the world map of
// their hints; both carry "{landing}" and ?1.
extern const std::string_view kTransportPointsSql;
extern const std::string_view kTransportPointsByHintSql;

// {"zaap_formula": …, "items": […]} for `statement` on `world_map`, written from the rows.
Result<json::Text> query_transport_points(sql::Database& db, std::int64_t world_map, std::string_view statement);

Result<json::Text> get_transport_network(sql::Database& db, std::int64_t world_map);
// By the hints' world map when the reference data carries one, else as get_transport_network.
Result<json::Text> get_transport_pictos(sql::Database& db, std::int64_t world_map);

Result<json::Value> get_bank_pois(sql::Database& db, std::int64_t world_map);
Result<json::Value> get_auction_house_pois(sql::Database& db, std::int64_t world_map);
// Maps of the zaaps marked activated, ascending; none without a game_zaaps table.
Result<std::vector<std::int64_t>> active_zaap_map_ids(sql::Database& db);

// A 32-bit integer column (sql::ColumnError when out of range).
std::int32_t get_int32(const sql::Statement& st, int index);

}  // namespace pm::world
