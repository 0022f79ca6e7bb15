#pragma once
// Whether the recommended settings, interface and key bindings are in the game's files. Reads
// only, without the writer lock: the writers replace files whole.
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "data/config.hpp"
#include "dofus/snapshots.hpp"

namespace pm::dofus {

struct RecommendedStatus {
  bool settingsApplied = false;
  bool interfaceApplied = false;
  bool bindingsApplied = false;
};
// {"settingsApplied", "interfaceApplied", "bindingsApplied"}
json::Value recommended_status_json(const RecommendedStatus& status);

// The names of the patch's members that the document does not hold as recommended
// ("bindingOverrides" and "selectedTabIndex" are not compared; the zaap selection is matched on
// the recommended options only).
std::vector<std::string> unsatisfied_recommended_keys(const json::Value& patch, const json::Value& document);
// Every file of every item holds its patch; false when an item has no file.
bool recommended_items_applied(const std::vector<RecommendedItem>& items);
// Every expected action bound in Shared/dofus.json with the same keys; true when none expected.
bool bindings_applied(const std::optional<data::BindingMap>& expected);

RecommendedStatus check_recommended_status(const std::optional<data::BindingMap>& expected_bindings);

}  // namespace pm::dofus
