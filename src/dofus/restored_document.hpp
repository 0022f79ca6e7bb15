#pragma once
// The document the restore writes back for one recorded game file: the player's recorded
// values put back, the saved presets and the zaap options merged with what the player changed
// meanwhile, and whether anything the player would notice differs from the file as read.
#include "core/json/value.hpp"
#include "dofus/profile_store.hpp"

namespace pm::dofus {

struct RestoredDocument {
  json::Value document;
  bool differs = false;
};

// What the application writes for the bot, as one object (its "savedPresets" and
// "zaapSelectionData" tell the bot's presets and zaap options apart from the player's).
json::Value recommended_reference();

RestoredDocument restored_document(const json::Value& document, const FileProfile& profile,
                                   const json::Value& reference);

// Removes `key` from an object, the last member taking its place (the others keep their order).
void remove_member_last_into_place(json::Value& object, const std::string& key);

}  // namespace pm::dofus
