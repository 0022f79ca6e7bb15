/*
 * Sorts the process recorded by an earlier start into one of four outcomes, then lets that outcome
 * decide which clean-up is allowed. stop_leftover_bot reads the record, waits for the bot, kills
 * its family if needed, and only then gives back the window and inputs and updates sessions.db.
 * The order matters: while the bot still lives, its window, its inputs and its own session must
 * not be touched. Database failures are logged and the remaining steps go on.
 */
#include "bot/ghost.hpp"

#include <algorithm>
#include <set>

#include "bot/bot_process_file.hpp"
#include "bot/input_reset.hpp"
#include "bot/launch.hpp"
#include "bot/run_life.hpp"
#include "core/log/log.hpp"
#include "data/sessions_db.hpp"

namespace pm::bot {

json::Value startup_notice_json(const StartupNotice& n) {
  json::Value out(json::Value::value_t::object);
  out["code"] = n.code;
  if (n.session_id) out["sessionId"] = *n.session_id;
  if (n.cause) out["cause"] = *n.cause;
  return out;
}

namespace {

// NotOurs: the recorded pid is missing or belongs to something else. Gone: it was our bot when
// first checked and has since ended. StillAlive: it outlasted the kill.
enum class Outcome { NoRecord, NotOurs, Gone, StillAlive };

// The process and all its descendants, breadth first; a child's start time is never earlier
// than its parent's, so a reused parent pid does not adopt older processes.
std::vector<platform::ProcessInfo> family_of(const platform::ProcessInfo& root, const std::vector<platform::ProcessInfo>& all) {
  std::vector<platform::ProcessInfo> out{root};
  // Guards against listing a pid twice and against endless walks if parent links form a loop.
  std::set<std::uint32_t> taken{root.pid};
  for (std::size_t i = 0; i < out.size(); ++i) {
    // A copy, because push_back below may reallocate the vector. The index loop also visits
    // entries added on the way. With a parent started at 100, a child started at 120 is taken,
    // while a process started at 80 with the same parent pid is not.
    const platform::ProcessInfo parent = out[i];
    for (const auto& p : all) {
      if (p.parent_pid == parent.pid && p.start_time >= parent.start_time && taken.insert(p.pid).second)
        out.push_back(p);
    }
  }
  return out;
}

}  // namespace

std::vector<StartupNotice> stop_leftover_bot(const std::filesystem::path& data_root,
                                             const std::optional<std::string>& bot_dir,
                                             const std::filesystem::path& sessions_db, const LeftoverEnv& env) {
  time::Clock& clock = env.clock ? *env.clock : time::system_clock();
  const platform::ProcessTable& processes = env.processes ? *env.processes : platform::system_processes();
  WindowSystem& windows = env.windows ? *env.windows : system_windows();
  const time::Timings& t = env.timings;
  const std::filesystem::path file = data_root / std::string(kBotProcessFileName);
  // An empty folder name counts as none: the identity check then runs without it and the input
  // reset is skipped.
  const std::optional<std::string> dir = bot_dir && !bot_dir->empty() ? bot_dir : std::nullopt;

  std::vector<StartupNotice> notices;
  Outcome outcome = Outcome::NoRecord;
  const auto record = read_bot_process_file(file);
  std::optional<std::string> noted_session;
  std::optional<data::SessionSelector> selector;

  // Looks the process up again on each call, so a pid reused by another program during a wait
  // counts as gone. It dereferences record, so it may be called only when there is one.
  auto ours = [&]() {
    auto identity = process_identity(processes, record->pid);
    return identity && is_our_bot(record->startTime, record->pid, *identity, dir);
  };
  // Checks before sleeping, so a bot that has already left costs no delay. It returns no result;
  // callers ask ours() again.
  auto wait_gone = [&](std::chrono::milliseconds bound, std::chrono::milliseconds poll) {
    const auto until = clock.now() + bound;
    while (ours() && clock.now() < until) clock.sleep_for(poll);
  };

  if (record) {
    if (!ours()) {
      delete_bot_process_file(file);
      outcome = Outcome::NotOurs;
    } else {
      noted_session = record->sessionId;
      wait_gone(t.leftover_bot_exit_wait, t.leftover_bot_exit_poll);
      if (ours()) {
        const auto all = processes.list();
        auto root = std::find_if(all.begin(), all.end(), [&](const platform::ProcessInfo& p) { return p.pid == record->pid; });
        // Asked again after the listing, so that a pid which changed hands in the meantime is not
        // killed along with its children.
        if (root != all.end() && ours()) {
          auto family = family_of(*root, all);
          // Walks the breadth-first list backwards: for a root A with child B and grandchild C the
          // order is C, B, A. Members that have already ended are skipped.
          for (auto it = family.rbegin(); it != family.rend(); ++it)
            if (processes.find(it->pid)) processes.terminate(it->pid);
          wait_gone(t.leftover_bot_kill_wait, t.leftover_bot_kill_poll);
        }
      }
      if (ours()) {
        log::warn(kGhostLogTarget, "⚠️ Bot de la session précédente : arrêt impossible (pid {})", record->pid);
        // The process file stays in place here, so a later start can find this bot again.
        outcome = Outcome::StillAlive;
      } else {
        delete_bot_process_file(file);
        outcome = Outcome::Gone;
      }
    }
    std::optional<LaunchFacts> facts;
    if (record->spawnedAtIso) facts = LaunchFacts{*record->spawnedAtIso, record->userId, record->continueSession};
    selector = choose_session_selector(record->sessionId, facts);
    // Also runs for NotOurs: the recorded bot is gone then too, and may have left its window on
    // top or keys held down.
    if (outcome != Outcome::StillAlive) {
      if (record->gameTopmostHwnd) give_back_game_window(windows, *record->gameTopmostHwnd, record->gameClientPid, std::nullopt);
      if (dir) {
        const std::string interpreter = env.interpreter ? env.interpreter() : portable_python_path({});
        release_stuck_inputs(InputReset{*dir, data_root, record->userId, std::nullopt, env.timings.input_reset_life}, interpreter,
                             env.start_thread ? env.start_thread : ThreadStarter(start_detached_thread));
      }
    }
  }

  if (outcome == Outcome::Gone) notices.push_back(StartupNotice{"ghostBotStopped", noted_session, std::nullopt});
  // Without a session id there is no telling which running session belongs to the living bot, so
  // none is closed.
  if (outcome == Outcome::StillAlive && !noted_session) return notices;
  std::int64_t changed = 0;
  // Exempts the session of a bot that is still alive; in the other outcomes nothing is exempt.
  const data::SessionSelector all_running = data::SelectAllExcept{outcome == Outcome::StillAlive ? noted_session : std::nullopt};
  if (auto r = data::close_running_sessions(sessions_db, all_running, BotEndCause::AppStoppedUnexpectedly, std::nullopt)) {
    changed += *r;
  } else {
    log::warn(kGhostLogTarget, "⚠️ Clôture des sessions orphelines au démarrage : {}", r.error());
  }
  if (selector && outcome != Outcome::StillAlive) {
    if (auto r = data::tag_aborted_sessions(sessions_db, *selector, BotEndCause::AppStoppedUnexpectedly)) {
      changed += *r;
    } else {
      log::warn(kGhostLogTarget, "⚠️ Cause de la session interrompue non écrite au démarrage : {}", r.error());
    }
  }
  // Rows from both updates are added up but give a single notice: two closed and one tagged make
  // 3, and one entry.
  if (changed > 0)
    notices.push_back(StartupNotice{"sessionClosedOnStartup", std::nullopt,
                                    std::string(data::end_cause_text(BotEndCause::AppStoppedUnexpectedly))});
  return notices;
}

}  // namespace pm::bot
