#pragma once
// The end of a run, recorded once per generation: classification, sessions.db row closed, game
// window given back, "bot:ended", inputs released unless the bot declared its exit, state
// stopped with "bot:state-changed", position watcher told, bot-process.json deleted, job
// closed. Also the three sessions.db operations behind the host's session hooks.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "bot/run_state.hpp"
#include "data/sessions_db.hpp"

namespace pm::bot {

// By the explicit id; else, with launch facts, by their continue-session id, else by launch
// (launch time as the earliest start and the user id); none without launch facts.
struct LaunchFacts {
  std::string spawned_at_iso;
  std::optional<std::string> user_id;
  std::optional<std::string> continue_session;
};
std::optional<data::SessionSelector> choose_session_selector(const std::optional<std::string>& explicit_id,
                                                             const std::optional<LaunchFacts>& launch);

// `finalised_generation` is guarded by the run gate, which the caller holds. The second call
// for the same generation does nothing.
void record_bot_run_end(const RunEndContext& ctx, std::uint64_t& finalised_generation);

// The sessions.db side of the host's hooks; each logs its own failure.
void close_bot_session(const std::filesystem::path& sessions_db, const data::SessionSelector& selector,
                       data::BotEndCause cause, const std::optional<std::string>& ended_at);
void note_last_active(const std::filesystem::path& sessions_db, std::string_view session_id,
                      std::string_view time_text);
bool clear_resumed_end_cause(const std::filesystem::path& sessions_db, std::string_view session_id,
                             bool only_if_running);

}  // namespace pm::bot
