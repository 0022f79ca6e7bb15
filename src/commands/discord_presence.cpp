#include "commands/discord_presence.hpp"

#include <pthread.h>

#include <thread>

namespace pm::commands {

void run_discord_presence_connect(runtime::Sender<PresenceOutcome> sender, std::string application_id,
                                  const time::Timings& timings) {
  auto client = std::make_unique<platform::DiscordClient>(std::move(application_id));
  PresenceOutcome outcome;
  if (client->connect(timings.discord_handshake)) outcome = std::move(client);
  // A refused send hands the outcome back; dropping it closes a connected client's socket.
  (void)sender.send(std::move(outcome));
}

bool start_discord_presence_connect(runtime::Sender<PresenceOutcome> sender, std::string application_id,
                                    const time::Timings& timings) {
  try {
    std::thread([s = std::move(sender), id = std::move(application_id), timings]() mutable {
      pthread_setname_np(pthread_self(), "discord-presenc");  // "discord-presence-connect", cut to 15 bytes
      run_discord_presence_connect(std::move(s), std::move(id), timings);
    }).detach();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace pm::commands
