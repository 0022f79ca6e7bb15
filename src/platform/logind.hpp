#pragma once
// The user's login session as logind reports it over the system bus (GDBus). Our session is
// $XDG_SESSION_ID, else the session of this process, else the user's display session. The bus
// is $DBUS_SYSTEM_BUS_ADDRESS when set. The connection and every call are bounded.
#include <chrono>
#include <optional>

namespace pm::platform {

struct SessionFacts {
  bool locked_hint = false;
  bool active = true;
};

// None when there is no bus, no session or no answer in time.
std::optional<SessionFacts> query_logind_session(std::chrono::milliseconds call_timeout);

}  // namespace pm::platform
