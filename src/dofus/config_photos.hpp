#pragma once
// The configuration snapshots taken when the bot attaches to a game client: the last four kept
// in memory (never on disk), each logged as a one-line summary, answered to the web UI with the
// expected key bindings the game's files do not hold.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/time/clock.hpp"
#include "data/config.hpp"
#include "dofus/config_photo.hpp"
#include "platform/process_table.hpp"

namespace pm::dofus {

inline constexpr std::size_t kKeptConfigPhotos = 4;

// "📸 Configuration Dofus du client <pid> : compte …, chat …, …"
std::string config_photo_summary(const DofusConfigPhoto& photo);

// Builds the snapshot of the client `pid` (nothing without a settings root), logs its summary
// and keeps it, dropping the oldest beyond four.
void take_dofus_config_photo(std::uint32_t pid, const std::optional<std::string>& install,
                             const platform::ProcessTable& processes = platform::system_processes(),
                             const time::Clock& clock = time::system_clock());
void keep_config_photo(DofusConfigPhoto photo);
std::vector<DofusConfigPhoto> kept_config_photos();
void clear_kept_config_photos();  // tests

// The sorted actions of `expected` whose snapshot entry was read and differs from the expected chord.
std::vector<std::string> nav_keys_off(const DofusConfigPhoto& photo, const data::BindingMap& expected);
// The kept snapshots, oldest first, each with "navKeysOff" (null without expected bindings).
json::Value config_photos_json(const std::optional<data::BindingMap>& expected);

}  // namespace pm::dofus
