/*
 * Keeps an activity on the local Discord client in step with the bot. start_discord_presence
 * installs the message channel, the settings notifier and the event sink, then runs
 * run_discord_presence on a detached thread; the loop's state lives in its local variables, so it
 * needs no lock. Each pass waits for a message or a deadline, folds the message into that state,
 * connects through a helper thread when it holds no client, and sends the activity if it changed
 * or the wait ran out. Only the sending end in DiscordPresenceState is shared, behind its mutex;
 * once it is gone, the loop ends.
 */
#include "system/discord_presence.hpp"

#include <pthread.h>

#include <set>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "bot/state.hpp"
#include "core/json/read.hpp"
#include "core/log/log.hpp"
#include "core/text/utf8.hpp"
#include "data/settings.hpp"
#include "data/user_context.hpp"

#ifndef PELLMORA_DISCORD_CLIENT_ID
// This value and the two below are fallbacks: a definition given by the build takes their place.
#define PELLMORA_DISCORD_CLIENT_ID "1318462075839283200"
#endif
#ifndef PELLMORA_DISCORD_INVITE_URL
#define PELLMORA_DISCORD_INVITE_URL "https://discord.gg/pellmora"
#endif
#ifndef PELLMORA_SITE_URL
#define PELLMORA_SITE_URL "https://pellmora.app"
#endif

namespace pm::system {

// Sends exactly one outcome: the connected client, or none when the handshake fails or exceeds its
// bound.
void run_discord_presence_connect(runtime::Sender<PresenceOutcome> sender, std::string application_id,
                                  const time::Timings& timings, uid_t peer_uid) {
  auto client = std::make_unique<platform::DiscordClient>(std::move(application_id), peer_uid);
  PresenceOutcome outcome;
  if (client->connect(timings.discord_handshake)) outcome = std::move(client);
  // A refused send hands the outcome back; dropping it closes a connected client's socket.
  (void)sender.send(std::move(outcome));
}

bool start_discord_presence_connect(runtime::Sender<PresenceOutcome> sender, std::string application_id,
                                    const time::Timings& timings, uid_t peer_uid) {
  // std::thread throws when the system refuses a thread. The closure that owns the sender is then
  // destroyed, and the caller gets false instead of an exception.
  try {
    std::thread([s = std::move(sender), id = std::move(application_id), timings, peer_uid]() mutable {
      pthread_setname_np(pthread_self(), "discord-presenc");  // "discord-presence-connect", cut to 15 bytes
      run_discord_presence_connect(std::move(s), std::move(id), timings, peer_uid);
    }).detach();
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr const char* kTarget = "app_lib";

// What the user would see, kept to tell whether a new activity differs from the last one sent. The
// start time takes part in the comparison, so a new run counts as a change even when its texts are
// the same.
struct Snapshot {
  std::string details, state, join, visit;
  std::int64_t start = 0;
  bool operator==(const Snapshot&) const = default;
};

json::Value activity_of(const Snapshot& s, const PresenceEnvironment& env) {
  return json::Value{{"details", s.details},
                     {"state", s.state},
                     {"timestamps", json::Value{{"start", s.start}}},
                     {"assets", json::Value{{"large_image", "logo"}, {"large_text", "Pellmora"}}},
                     {"buttons", json::Value::array({json::Value{{"label", s.join}, {"url", env.invite_url}},
                                                     json::Value{{"label", s.visit}, {"url", env.site_url}}})}};
}

// Wall-clock time, because the start is shown by another program; the waits in this file use the
// steady clock, which clock adjustments do not move.
std::int64_t unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Sends Refresh when the settings are saved.
class PresenceRefresher final : public data::PresenceNotifier {
 public:
  // Holds the state weakly because the state owns this notifier: a shared pointer would form a
  // cycle, the sender would never be dropped and the loop would never end.
  explicit PresenceRefresher(std::weak_ptr<DiscordPresenceState> state) : state_(std::move(state)) {}
  // None means that the message was handed to the channel, not that the loop has already read the
  // setting again.
  std::optional<std::string> settings_changed() override {
    auto state = state_.lock();
    if (!state) return std::string("Présence Discord non démarrée");
    auto r = send_presence_message(*state, {data::PresenceMessage::Kind::Refresh});
    if (!r.ok()) return r.error();
    return std::nullopt;
  }

 private:
  std::weak_ptr<DiscordPresenceState> state_;
};

}  // namespace

void run_discord_presence(runtime::Receiver<data::PresenceMessage> messages, const PresenceEnvironment& env) {
  const auto& t = env.timings;
  bool enabled = env.read_enabled();
  std::optional<data::PresenceTexts> texts;
  std::string bot_state = "stopped";
  // Pausing keeps it: a run started at 1000 and resumed at 5000 still shows 1000, since only
  // "stopped" sets it back to 0.
  std::int64_t run_start = 0;  // when the running bot started, 0 while none runs
  std::unique_ptr<platform::DiscordClient> client;
  // The receiver of the connection attempt under way. At most one is held, and it survives passes
  // in which the handshake has not answered.
  std::optional<runtime::Receiver<PresenceOutcome>> attempt;
  std::optional<Snapshot> last_shown;
  bool updated = false;  // last_update holds the time of the last activity sent
  SteadyClock::time_point last_update{};
  bool pending = false, unavailability_reported = false, empty_id_reported = false;
  // Capped at 16 reasons where it is filled, so error texts that keep varying can neither grow it
  // nor go on filling the log.
  std::set<std::string> reported_losses;  // reasons of lost presences already logged

  // The texts must have arrived too: the snapshot below dereferences them without another check.
  auto wanted = [&] { return enabled && texts && (bot_state == "running" || bot_state == "paused"); };
  for (;;) {
    std::variant<data::PresenceMessage, runtime::RecvStatus> got = runtime::RecvStatus::TimedOut;
    if (!wanted()) {
      // With nothing to show there is no deadline to keep, so the thread sleeps until a message
      // comes or the channel closes.
      got = messages.recv();
    } else if (pending && updated) {
      // A held-back change wakes the loop as soon as the spacing allows. With a spacing of 15 s,
      // say, an activity sent at 100 s and a change at 104 s, it waits until 115 s; max covers a
      // deadline already past.
      got = messages.recv_until(std::max(SteadyClock::now(), last_update + t.presence_update_spacing));
    } else {
      // When this wait runs out, the same activity is sent again, which also reveals a lost
      // connection; without a client it sets the pace of new attempts.
      got = messages.recv_until(SteadyClock::now() + t.presence_idle_resend);
    }
    if (auto* status = std::get_if<runtime::RecvStatus>(&got); status && *status == runtime::RecvStatus::Disconnected) {
      attempt.reset();
      client.reset();  // the pipe closes; the activity is left to Discord
      return;
    }
    // Disconnected has returned above, so a status here can only be a timeout.
    const bool timed_out = std::holds_alternative<runtime::RecvStatus>(got);
    if (auto* m = std::get_if<data::PresenceMessage>(&got)) {
      switch (m->kind) {
        case data::PresenceMessage::Kind::Texts: texts = m->texts; break;
        case data::PresenceMessage::Kind::BotState:
          if (m->bot_state == "stopped") run_start = 0;
          else if ((m->bot_state == "running" || m->bot_state == "paused") && run_start == 0) run_start = unix_ms();
          bot_state = m->bot_state;
          // The setting is read again at each bot state, so a change that sent no Refresh is still
          // noticed when a run starts, pauses or stops.
          enabled = env.read_enabled();
          break;
        case data::PresenceMessage::Kind::Refresh: enabled = env.read_enabled(); break;
      }
    }
    if (!wanted()) {
      // The activity is cleared before the socket closes. The result is ignored because the client
      // is dropped either way.
      if (client) {
        (void)client->set_activity(nullptr, t.presence_connect_wait);
        client->close();
        client.reset();
        log::info(kTarget, "✅ Présence Discord retirée");
      }
      // Dropping the receiver abandons a handshake still under way: its thread finds the send
      // refused and closes the client itself.
      attempt.reset();
      last_shown.reset();
      // Forgets the spacing and the warnings already given, so the next run shows its activity at
      // once and reports its own problems.
      updated = false;
      pending = unavailability_reported = empty_id_reported = false;
      reported_losses.clear();
      continue;
    }
    const Snapshot snapshot{texts->tagline, bot_state == "running" ? texts->harvesting : texts->paused, texts->joinDiscord,
                            texts->visitSite, run_start};
    const auto variable = env.client_id_variable();
    // An empty variable switches the presence off, whereas an unset one selects the built-in id.
    // It is read at each pass, but a new id only serves the next connection attempt.
    if (variable && variable->empty()) {
      if (!empty_id_reported) log::warn(kTarget, "⚠️  Présence Discord inactive : DISCORD_CLIENT_ID vide");
      empty_id_reported = true;
      continue;
    }
    const std::string client_id = variable.value_or(env.default_client_id);
    if (!client) {
      enum class Outcome { None, Unavailable, NoAnswerYet, CannotStart } outcome = Outcome::None;
      if (!attempt) {
        auto [tx, rx] = runtime::make_channel<PresenceOutcome>();
        // The receiver is kept only if the thread started; otherwise the next pass tries again
        // with a new channel.
        if (start_discord_presence_connect(std::move(tx), client_id, t, env.peer_uid)) attempt = std::move(rx);
        else outcome = Outcome::CannotStart;
      }
      if (attempt) {
        // Waits a bounded time, so a slow handshake delays the handling of messages by no more
        // than presence_connect_wait per pass.
        auto reply = attempt->recv_until(SteadyClock::now() + t.presence_connect_wait);
        if (auto* o = std::get_if<PresenceOutcome>(&reply)) {
          attempt.reset();
          // Two levels to check: the optional is empty after a failed handshake, and the pointer
          // inside it must not be null either.
          if (*o && **o) {
            client = std::move(**o);
            log::info(kTarget, "✅ Discord connecté, présence « Pellmora » active");
            unavailability_reported = false;
            // The new connection has been shown nothing yet; without a last snapshot, the code
            // below treats the activity as changed.
            last_shown.reset();
          } else {
            // Covers a thread that ended without sending an outcome as well as one that reported
            // failure.
            outcome = Outcome::Unavailable;
          }
        } else if (std::get<runtime::RecvStatus>(reply) == runtime::RecvStatus::Disconnected) {
          attempt.reset();
          outcome = Outcome::Unavailable;
        } else {
          outcome = Outcome::NoAnswerYet;  // the same attempt is waited on again next time
        }
      }
      if (outcome != Outcome::None) {
        // One line per outage: later passes stay silent until a connection succeeds or the
        // presence is no longer wanted.
        if (!unavailability_reported) {
          const auto every = std::chrono::duration_cast<std::chrono::seconds>(t.presence_idle_resend).count();
          if (outcome == Outcome::Unavailable)
            log::info(kTarget, "🔄 Discord indisponible, nouvel essai toutes les {} s ...", every);
          else if (outcome == Outcome::NoAnswerYet)
            log::warn(kTarget,
                      "⚠️  Discord : poignée de main sans réponse après {} s, la tentative reste en cours, nouvelle "
                      "vérification toutes les {} s ...",
                      std::chrono::duration_cast<std::chrono::seconds>(t.presence_connect_wait).count(), every);
          else
            log::warn(kTarget, "⚠️  Présence Discord : impossible de lancer le fil de connexion");
        }
        unavailability_reported = true;
        continue;
      }
    }
    // pending counts as a change, so a held-back update goes out even if the snapshot has
    // meanwhile returned to the last one shown.
    const bool changed = !last_shown || snapshot != *last_shown || pending;
    const bool recent = updated && SteadyClock::now() - last_update < t.presence_update_spacing;
    if (changed && recent) {
      // Only the flag is kept, not the snapshot: several quick changes collapse into one send,
      // built from the state at that time.
      pending = true;
      continue;
    }
    // A message that changes nothing visible sends nothing; only a timeout repeats an identical
    // activity.
    if (!(changed || timed_out)) continue;
    if (auto sent = client->set_activity(activity_of(snapshot, env), t.presence_connect_wait); sent.ok()) {
      if (!last_shown) log::info(kTarget, "✅ Présence Discord affichée : {}", snapshot.state);
      last_shown = snapshot;
      last_update = SteadyClock::now();
      updated = true;
      pending = false;
    } else {
      // Once per distinct reason while the presence is wanted: a server that refuses every pass
      // does not fill the log.
      if (reported_losses.size() < 16 && reported_losses.insert(sent.error()).second)
        log::warn(kTarget, "⚠️  Présence Discord perdue ({}), reconnexion au prochain essai", sent.error());
      // Clearing pending makes the next pass wait for a message or the full idle delay before
      // reconnecting. last_update is left alone, so the spacing also holds across the
      // reconnection.
      client->close();
      client.reset();
      last_shown.reset();
      pending = false;
    }
  }
}

// send returns the message when it is refused, so a true result is the failure. The mutex covers
// both the check and the send, because start_discord_presence may replace the sender from another
// thread.
Result<void> send_presence_message(DiscordPresenceState& state, data::PresenceMessage message) {
  std::lock_guard lock(state.mutex);
  if (!state.sender) return fail("Présence Discord non démarrée");
  if (state.sender->send(std::move(message))) return fail("Fil de présence Discord arrêté");
  return {};
}

// Anything that prevents reading the setting counts as enabled: no application, no settings
// manager, or a load that throws. Without a user context, the settings are loaded with no user id.
bool read_presence_enabled(const runtime::AppCoreHandle& app) {
  if (!app) return true;
  auto ctx = app->states().try_get<data::UserContext>();
  auto settings = app->states().try_get<data::SettingsManager>();
  if (!settings) return true;
  try {
    return data::presence_enabled(settings->load_user_settings(ctx ? ctx->current_user_id() : std::nullopt).app);
  } catch (const std::exception&) {
    return true;
  }
}

PresenceEnvironment application_presence_environment(const runtime::AppCoreHandle& app) {
  PresenceEnvironment env;
  // Held weakly so that the detached loop does not keep the application alive.
  env.read_enabled = [weak = std::weak_ptr<runtime::AppCore>(app)] { return read_presence_enabled(weak.lock()); };
  env.client_id_variable = []() -> std::optional<std::string> {
    const char* v = std::getenv("DISCORD_CLIENT_ID");
    if (!v || !text::is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
  };
  env.default_client_id = PELLMORA_DISCORD_CLIENT_ID;
  env.invite_url = PELLMORA_DISCORD_INVITE_URL;
  env.site_url = PELLMORA_SITE_URL;
  return env;
}

void start_discord_presence(const runtime::AppCoreHandle& app, PresenceEnvironment env) {
  auto state = app->states().try_get<DiscordPresenceState>();
  if (!state) return;
  auto [tx, rx] = runtime::make_channel<data::PresenceMessage>();
  {
    std::lock_guard lock(state->mutex);
    state->sender = std::move(tx);
  }
  state->notifier = std::make_shared<PresenceRefresher>(state);
  // The sink must not own the state either, or the sender would live as long as the sink.
  app->add_event_sink([weak = std::weak_ptr<DiscordPresenceState>(state)](const runtime::Event& e) {
    auto state = weak.lock();
    if (!state) return;
    if (e.name == "settings:refreshed") {
      (void)send_presence_message(*state, {data::PresenceMessage::Kind::Refresh});
    } else if (e.name == "bot:state-changed") {
      // An unreadable payload is logged and dropped here, so the exception does not reach whoever
      // emitted the event; the loop keeps its previous bot state.
      try {
        const auto s = json::read<bot::BotState>(e.payload);
        (void)send_presence_message(*state, {data::PresenceMessage::Kind::BotState, std::nullopt, std::string(bot::state_text(s))});
      } catch (const std::exception& err) {
        log::warn(kTarget, "⚠️  Présence Discord : état du bot illisible ({})", err.what());
      }
    }
  });
  // If the thread cannot start, the receiver dies with the closure, and later messages are refused
  // with an error instead of piling up.
  try {
    std::thread([rx = std::move(rx), env = std::move(env)]() mutable {
      pthread_setname_np(pthread_self(), "discord-presenc");
      run_discord_presence(std::move(rx), env);
    }).detach();
  } catch (const std::exception& e) {
    log::warn(kTarget, "⚠️  Fil de présence Discord non lancé : {}", e.what());
  }
}

}  // namespace pm::system
