#pragma once
// The nine managed states the application registers before its loop starts, in their order,
// with their initial values. Each guards its data with its own lock. The subsystems that own
// them replace these layouts with their real ones; the types and the initial values stay.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/bot_host.hpp"
#include "bot/position_watcher.hpp"
#include "bot/proxy_route.hpp"
#include "bot/transport_worker.hpp"
#include "cloud/remote_farewell.hpp"
#include "core/json/value.hpp"
#include "data/data_paths.hpp"
#include "data/user_context.hpp"
#include "system/discord_presence.hpp"
#include "system/keep_awake.hpp"
#include "dofus/writer_state.hpp"

namespace pm::app {

// Registered by the setup hook once the data root is known.
using data::SessionsDb;

// The bot supervisor (bot/process.hpp).
using BotProcess = bot::BotProcess;

// The position-watcher child (bot/position_watcher.hpp): none until the game is in game.
using PositionWatcherManager = bot::PositionWatcherManager;

// The transport worker (bot/transport_worker.hpp): no worker running.
using TransportWorkerManager = bot::TransportWorkerManager;

// The signed-in account: nobody until one is set.
using UserContext = data::UserContext;

// The remote-control API base URL (cloud/remote_farewell.hpp): none, so no farewell is sent.
using RemoteFarewellState = cloud::RemoteFarewellState;

// Serialises the writes to the game client's files: unlocked, not closing.
using DofusWriterState = dofus::DofusWriterState;

// The active keep-awake request and the lid-close marker file, each behind its own lock.
using KeepAwakeState = system::KeepAwakeState;

// The proxy-route record last announced (bot/proxy_route.hpp): none.
using ProxyRouteState = bot::ProxyRouteState;

// The sending end of the channel to the Discord presence thread (system/discord_presence.hpp):
// none until the presence watcher starts.
using DiscordPresenceState = system::DiscordPresenceState;

// The bot code folder as it resolves now; empty when no bot is installed yet.
inline std::filesystem::path get_bot_path() { return find_bot_path(); }

inline std::shared_ptr<BotProcess> new_bot_process(std::filesystem::path folder) {
  return make_bot_process(folder.string());
}

inline std::shared_ptr<TransportWorkerManager> new_transport_worker_manager() {
  return bot::new_transport_worker_manager(helper_supervision());
}

inline std::shared_ptr<PositionWatcherManager> new_position_watcher_manager() {
  return bot::new_position_watcher_manager(helper_supervision());
}

}  // namespace pm::app

