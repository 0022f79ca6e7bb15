#pragma once
// The ordinary-fauna condition: spliced into a WHERE clause over a `combat_monster_subareas`
// row aliased `cms`, it leaves out bosses, bounties (unless kept), archmonsters (unless kept),
// a fixed set of races, super-races and monsters, and the sub-areas that exist only as seasonal
// areas. Without the race table or the three flag columns every row passes and one warning per
// process says so.
#include <atomic>
#include <string>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"

namespace pm::world {

// Once set, the fallback warning is not written again. The process has one (`fauna_warning_latch`);
// tests hand their own.
struct FaunaWarningLatch {
  std::atomic<bool> written{false};
};
FaunaWarningLatch& fauna_warning_latch();

inline constexpr std::string_view kFaunaFallback = "1 /* référentiel des familles absent : aucune exclusion */";

Result<std::string> fauna_filter_sql(sql::Database& db, bool keep_archmonsters, bool keep_bounties,
                                     FaunaWarningLatch& latch = fauna_warning_latch());

}  // namespace pm::world
