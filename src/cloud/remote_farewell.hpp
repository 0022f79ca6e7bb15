#pragma once
// The goodbye to the remote-control relay at exit: one POST to <service>/api/user/remote-leaving
// with the stored token and device id, on a thread of its own, waited for a bounded time.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/time/timings.hpp"

namespace pm::cloud {

inline constexpr std::string_view kFarewellLogTarget = "app_lib::commands::remote_farewell";

// The remote-control API base URL: none, so no farewell is sent.
struct RemoteFarewellState {
  std::mutex mutex;
  std::optional<std::string> api_base_url;
};

struct FarewellSent {
  std::uint16_t status;
};
struct FarewellRefused {
  std::string reason;  // "pas de jeton", "pas d'identifiant de poste", "adresse refusée"
};
struct FarewellFailed {
  std::string error;
};
using FarewellOutcome = std::variant<FarewellSent, FarewellRefused, FarewellFailed>;

// At most one request, no retry. The base URL, trimmed and without trailing slashes, must be
// the service origin (core/net/service_origin.hpp), over https (plain http only to a loopback origin of a non-release build).
FarewellOutcome post_remote_leaving(std::string_view base_url, const std::optional<std::string>& token,
                                    const std::optional<std::string>& device_id, std::chrono::milliseconds limit);

// Runs `body` on a new detached thread named `name`; throws std::system_error when the thread
// cannot be created.
using ThreadStarter = std::function<void(const char* name, std::function<void()> body)>;
void start_detached_thread(const char* name, std::function<void()> body);

// The exit step: off, or one farewell on the "remote-farewell" thread, waited for at most
// timings.remote_farewell_wait; only logs.
void send_remote_farewell(RemoteFarewellState& state, const time::Timings& timings = time::Timings::defaults(),
                          const ThreadStarter& start = start_detached_thread);

}  // namespace pm::cloud
