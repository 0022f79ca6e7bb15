#pragma once
// Panel layouts of a preset's "uiPositionData": which panels of one layout stand elsewhere than
// in a reference layout.
#include <string>
#include <vector>

#include "core/json/value.hpp"

namespace pm::dofus {

// The "Item1" text of each entry (in order) that no reference entry matches: "Item1", "Item3"
// and "Item4" deeply equal (missing = null) and "Item2"'s numeric "x" and "y" within 1.0 each.
// An entry whose "Item1" is not text is never reported.
std::vector<std::string> moved_panels(const json::Value& entries, const json::Value& reference);

}  // namespace pm::dofus
