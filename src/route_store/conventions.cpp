/*
 * Holds the rules other queries share: SQL fragments that decide which rows an account sees, owns
 * or gets first, the time stamp format, and the ownership check made before a circuit is changed.
 * The fragments bind nothing themselves, so the caller must bind the account at the number it
 * passed.
 */
#include "route_store/conventions.hpp"

#include <fmt/format.h>

#include <chrono>

namespace pm::route_store {

// With a NULL account both comparisons are cut off and only default rows remain, so ownerless rows
// need an account to be seen.
std::string visibility_clause(Column is_default, int n, Column user_id) {
  return fmt::format("({0} = 1 OR (?{1} IS NOT NULL AND ({2} = ?{1} OR {2} IS NULL)))", is_default.text(), n,
                     user_id.text());
}

std::string owner_clause(int n, Column user_id) {
  return fmt::format("(?{0} IS NOT NULL AND ({1} = ?{0} OR {1} IS NULL))", n, user_id.text());
}

// Lowest rank first: owned 0, ownerless 1, default 2; the row id breaks ties.
std::string lookup_order(Column is_default, Column user_id, Column row_id) {
  return fmt::format("ORDER BY CASE WHEN {0} = 1 THEN 2 WHEN {1} IS NULL THEN 1 ELSE 0 END, {2}", is_default.text(),
                     user_id.text(), row_id.text());
}

// A clock before 1970 is clamped to 1970-01-01T00:00:00. Fractions of a second are cut, not
// rounded.
std::string utc_now_text(const time::Clock& clock) {
  using namespace std::chrono;
  const auto since_epoch = floor<seconds>(clock.wall_now().time_since_epoch());
  const sys_seconds instant{since_epoch.count() < 0 ? seconds{0} : since_epoch};
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss<seconds> t{instant - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), t.hours().count(),
                     t.minutes().count(), t.seconds().count());
}

Result<bool> table_present(sql::Database& db, std::string_view table, std::string_view prefix) {
  return attempt(prefix, [&] { return db.table_exists(table); });
}

// Three outcomes: false for no row, true for a row that may be changed, a failure otherwise.
// Default rows are refused before ownership is looked at.
Result<bool> check_circuit_owner(sql::Database& db, std::string_view circuit_id, const Account& account) {
  struct Owner {
    std::optional<std::string> user_id;
    std::int64_t is_default = 0;
  };
  auto row = attempt("❌ Erreur lecture propriétaire: ", [&]() -> std::optional<Owner> {
    auto st = db.prepare("SELECT user_id, is_default FROM circuits WHERE circuit_id = ?1");
    st.bind(1, circuit_id);
    if (!st.step()) return std::nullopt;
    return Owner{st.get_optional_text(0), st.get_int64(1)};
  });
  if (!row) return fail(row.error());
  if (!*row) return false;
  const Owner& owner = **row;
  if (owner.is_default != 0) return fail("❌ Un élément du référentiel ne peut pas être modifié");
  if (!owner.user_id || (account && *owner.user_id == *account)) return true;
  return fail("❌ Cet élément appartient à un autre compte");
}

}  // namespace pm::route_store
