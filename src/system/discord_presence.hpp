#pragma once
// The Discord presence: the loop that shows, updates and withdraws the activity while a bot run
// goes on, fed over a channel (texts from the page, the bot's state, settings refreshes), and
// its connection attempts. Each attempt runs on its own "discord-presence-connect" thread: the
// outcome (a connected client or none) goes back over a channel; a client whose receiver is gone
// is closed there. The handshake is bounded, so stuck attempts cannot pile up.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/runtime/app_core.hpp"
#include "core/runtime/channel.hpp"
#include "core/time/timings.hpp"
#include "data/presence_notifier.hpp"
#include "platform/discord_ipc.hpp"

namespace pm::system {

using PresenceOutcome = std::optional<std::unique_ptr<platform::DiscordClient>>;

void run_discord_presence_connect(runtime::Sender<PresenceOutcome> sender, std::string application_id,
                                  const time::Timings& timings = time::Timings::defaults(), uid_t peer_uid = ::getuid());

// Starts the attempt on a detached thread named "discord-presence-connect"; false (and the
// sender dropped) when the thread cannot be started.
bool start_discord_presence_connect(runtime::Sender<PresenceOutcome> sender, std::string application_id,
                                    const time::Timings& timings = time::Timings::defaults(), uid_t peer_uid = ::getuid());

// The sending end of the channel to the Discord presence thread: none until the presence
// watcher starts.
struct DiscordPresenceState {
  std::mutex mutex;
  std::optional<runtime::Sender<data::PresenceMessage>> sender;
  // Told when the application settings change; records the notices until the presence exists.
  std::shared_ptr<data::PresenceNotifier> notifier = std::make_shared<data::RecordingPresenceNotifier>();
};

// What the presence loop reads from outside; tests give their own.
struct PresenceEnvironment {
  std::function<bool()> read_enabled;
  // DISCORD_CLIENT_ID: none when unset or not valid Unicode (the built-in id applies).
  std::function<std::optional<std::string>()> client_id_variable;
  std::string default_client_id;
  std::string invite_url;
  std::string site_url;
  time::Timings timings = time::Timings::defaults();
  uid_t peer_uid = ::getuid();
};
PresenceEnvironment application_presence_environment(const runtime::AppCoreHandle& app);

// The "discord-presence" loop: shows, updates and withdraws the activity until every sending
// end of the channel is gone.
void run_discord_presence(runtime::Receiver<data::PresenceMessage> messages, const PresenceEnvironment& env);

// Null, or why the message cannot reach the presence thread.
Result<void> send_presence_message(DiscordPresenceState& state, data::PresenceMessage message);

// The account's presence setting (true without settings or when they cannot be read).
bool read_presence_enabled(const runtime::AppCoreHandle& app);

// Starts the presence: channel, listeners, thread, and the settings notifier that sends Refresh.
void start_discord_presence(const runtime::AppCoreHandle& app, PresenceEnvironment env);

}  // namespace pm::system
