#pragma once
// The Discord rich-presence client's connection: the local IPC socket (discord-ipc-0 … 9 in
// $XDG_RUNTIME_DIR, its app/com.discordapp.Discord and snap.discord folders, $TMPDIR, /tmp),
// owned by the current user, and the handshake {"v":1,"client_id":…} answered by READY. Frames:
// opcode (u32 LE), length (u32 LE), JSON.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/proc/fd.hpp"
#include "core/result.hpp"

namespace pm::platform {

// The folders searched for the socket, in order.
std::vector<std::filesystem::path> discord_ipc_folders();

class DiscordClient {
 public:
  explicit DiscordClient(std::string application_id) : application_id_(std::move(application_id)) {}
  // Opens the first usable socket and completes the handshake within `handshake_limit`; on
  // failure a socket that was opened is closed again.
  Result<void> connect(std::chrono::milliseconds handshake_limit);
  bool connected() const { return socket_.valid(); }
  const std::string& application_id() const { return application_id_; }
  int socket_fd() const { return socket_.get(); }

 private:
  std::string application_id_;
  proc::Fd socket_;
};

}  // namespace pm::platform
