/*
 * Both functions scan one small table of profession and category pairs, so a pair added there
 * changes the lookup and the membership test together.
 */
#include "route_store/harvest_categories.hpp"

#include <algorithm>
#include <utility>

namespace pm::route_store {

namespace {
constexpr std::pair<std::string_view, std::string_view> kProfessions[] = {
    {"Mineur", "minerais"}, {"Paysan", "cereales"}, {"Pecheur", "poissons"},
    {"Bucheron", "bois"},   {"Alchimiste", "herbes"},
};
}  // namespace

// The view handed back points at a string literal, so it stays valid for the whole run.
std::optional<std::string_view> harvest_category_of_profession(std::string_view profession) {
  for (const auto& [name, category] : kProfessions)
    if (name == profession) return category;
  return std::nullopt;
}

bool is_harvest_category(std::string_view text) {
  return std::any_of(std::begin(kProfessions), std::end(kProfessions),
                     [&](const auto& entry) { return entry.second == text; });
}

}  // namespace pm::route_store
