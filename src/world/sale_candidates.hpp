#pragma once
// What a route may sell: the unconditional drops of its monsters among given item types, the
// captured souls of its archmonsters, the contents of pouches among those items, every bag,
// and what the signed-in account already looted on earlier runs of the same route source.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "world/query.hpp"

namespace pm::world {

inline constexpr std::int64_t kBagItemType = 100;
inline constexpr std::int64_t kPouchItemType = 184;
inline constexpr std::int64_t kSoulItemType = 328;
inline constexpr std::string_view kSoulNamePrefix = "Âme capturée : ";
inline constexpr std::size_t kSaleBatch = 500;

// "?f,?f+1,…" (n of them); "" for none.
std::string numbered_placeholders(std::size_t n, std::size_t first);
// Rows of the bound account and rows no account claimed yet; none when ?p is NULL.
std::string account_filter_sql(SqlColumn column, int p);
// "❌ Erreur <what>: <reason>".
std::string sale_candidates_error(std::string_view what, std::string_view reason);

struct SaleQuery {
  std::vector<std::int64_t> monster_ids;
  std::vector<std::int64_t> item_types;
  std::optional<std::string> route_source;
  std::optional<std::string> user_id;
};

// sessions.db read-only for the collected loot: none when the file is missing; any other failure
// to open it is the opener's text.
Result<std::optional<sql::Database>> open_loot_sessions(const std::filesystem::path& path);

// {"dropItemIds", "soulMonsters", "pouchContentIds", "bags", "collected"}; `sessions` is null
// when there is no sessions.db.
Result<json::Value> get_sale_candidates(sql::Database& topology, sql::Database* sessions, const SaleQuery& q);

}  // namespace pm::world
