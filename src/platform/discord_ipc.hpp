#pragma once
// The Discord rich-presence client's connection: the local IPC socket (discord-ipc-0 … 9 in
// $XDG_RUNTIME_DIR, its app/com.discordapp.Discord and snap.discord folders, $TMPDIR, /tmp),
// owned by the current user, and the handshake {"v":1,"client_id":…} answered by READY. Frames:
// opcode (u32 LE), length (u32 LE), JSON.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include <cstdint>
#include <utility>

#include "core/json/value.hpp"
#include "core/proc/fd.hpp"
#include "core/result.hpp"

namespace pm::platform {

// A message of the Discord server as it may be logged: control characters (line breaks
// included) as spaces, ill-formed UTF-8 replaced, at most 160 characters (then "…").
std::string loggable_discord_message(std::string_view message);

// The folders searched for the socket, in order.
std::vector<std::filesystem::path> discord_ipc_folders();

class DiscordClient {
 public:
  // Only a server run by `peer_uid` (this user) is used: /tmp is shared.
  explicit DiscordClient(std::string application_id, uid_t peer_uid = ::getuid())
      : application_id_(std::move(application_id)), peer_uid_(peer_uid) {}
  // Opens the first usable socket and completes the handshake, all within `handshake_limit`
  // (a server that does not accept cannot hold it longer); on failure a socket that was opened
  // is closed again.
  Result<void> connect(std::chrono::milliseconds handshake_limit);
  bool connected() const { return socket_.valid(); }
  const std::string& application_id() const { return application_id_; }
  int socket_fd() const { return socket_.get(); }

  // SET_ACTIVITY for this process with the activity (null clears it), answered within `limit`;
  // an ERROR reply (its message made loggable), a broken or silent socket is the failure's text.
  Result<void> set_activity(const json::Value& activity, std::chrono::milliseconds limit);
  // Says goodbye (opcode 2) and closes the socket.
  void close();

 private:
  Result<std::pair<std::uint32_t, json::Value>> read_frame(std::chrono::steady_clock::time_point deadline);

  std::string application_id_;
  uid_t peer_uid_;
  proc::Fd socket_;
  std::uint64_t nonce_ = 0;
};

}  // namespace pm::platform
