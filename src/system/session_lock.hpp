#pragma once
// The session lock: its query (behind the command is_session_locked), its announcement
// ("session-lock" {"held"}), and the watcher thread that pauses a running bot while the session
// is locked.
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "core/runtime/app_core.hpp"
#include "core/time/clock.hpp"
#include "core/time/timings.hpp"

namespace pm::system {

inline constexpr std::string_view kSessionLockLogTarget = "app_lib::commands::session_lock";

// True when locked or not active (disconnected), false when unlocked, none when it cannot be told.
std::optional<bool> is_session_locked(const time::Timings& timings = time::Timings::defaults());

// "🔒 Verrou de session tenu|levé", then "session-lock" {"held": held}.
void emit_session_lock(const runtime::AppCoreHandle& app, bool held);

struct SessionLockWatch {
  time::Timings timings = time::Timings::defaults();
  time::Clock* clock = nullptr;                 // the system clock when null
  std::function<std::optional<bool>()> query;  // is_session_locked when empty
};

// Thread body: one poll per session_lock_poll while the application lives.
void watch_session_lock(std::weak_ptr<runtime::AppCore> app, SessionLockWatch watch = {});
bool start_session_lock_watcher(const runtime::AppCoreHandle& app, SessionLockWatch watch = {});

}  // namespace pm::system
