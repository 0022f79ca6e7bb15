#pragma once
// The five harvest categories of routes ("bois", "herbes", "minerais", "cereales", "poissons")
// and the profession each one belongs to. Exact, case-sensitive comparisons, nothing trimmed.
#include <optional>
#include <string_view>

namespace pm::route_store {

// "Mineur" → "minerais", "Paysan" → "cereales", "Pecheur" → "poissons", "Bucheron" → "bois",
// "Alchimiste" → "herbes"; none for any other text.
std::optional<std::string_view> harvest_category_of_profession(std::string_view profession);

bool is_harvest_category(std::string_view text);

}  // namespace pm::route_store
