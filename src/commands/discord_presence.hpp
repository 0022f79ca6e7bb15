#pragma once
// One Discord presence connection attempt, run on its own "discord-presence-connect" thread: the
// outcome (a connected client or none) goes back over a channel; a client whose receiver is gone
// is closed here. The handshake is bounded, so stuck attempts cannot pile up.
#include <memory>
#include <optional>
#include <string>

#include "core/runtime/channel.hpp"
#include "core/time/timings.hpp"
#include "platform/discord_ipc.hpp"

namespace pm::commands {

using PresenceOutcome = std::optional<std::unique_ptr<platform::DiscordClient>>;

void run_discord_presence_connect(runtime::Sender<PresenceOutcome> sender, std::string application_id,
                                  const time::Timings& timings = time::Timings::defaults());

// Starts the attempt on a detached thread named "discord-presence-connect"; false (and the
// sender dropped) when the thread cannot be started.
bool start_discord_presence_connect(runtime::Sender<PresenceOutcome> sender, std::string application_id,
                                    const time::Timings& timings = time::Timings::defaults());

}  // namespace pm::commands
