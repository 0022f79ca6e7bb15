#pragma once
// One running instance per user session. The first instance holds a lock file and listens on a
// Unix socket, both in a private folder (0700): $XDG_RUNTIME_DIR/pellmora, else (no usable
// runtime folder, or that folder is not ours) a folder inside the user's own data root. A later start finds the lock taken, connects, hands over its argument list
// and working directory as one JSON line, waits for "ok" and ends. Both ends check that the peer
// runs as the same user (SO_PEERCRED).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace pm::shell {

struct SecondStart {
  std::vector<std::string> argv;  // program path first
  std::string cwd;
};

struct InstanceOptions {
  std::string identifier;  // names the lock and the socket
  // The folder to use; none: the runtime folder above.
  std::optional<std::filesystem::path> folder;
  // Where to go when the runtime folder cannot be used (inside the data root).
  std::optional<std::filesystem::path> fallback_folder;
  // How long a later start keeps trying to reach an instance that holds the lock but does not
  // listen yet, and the limit of each exchange.
  std::chrono::milliseconds connect_patience{3000};
  std::chrono::milliseconds io_timeout{5000};
  // The running instance's data root, answered to a probe (the command console asks before it
  // touches shared state); none until the instance knows it.
  std::function<std::optional<std::string>()> data_root;
};

// `override_folder` when given, else the user's runtime folder, else `fallback_folder`; created
// 0700 when missing. A folder another user owns is refused (the runtime one: passed over).
Result<std::filesystem::path> instance_folder(const std::optional<std::filesystem::path>& override_folder = {},
                                              const std::optional<std::filesystem::path>& fallback_folder = {});

// The running instance's end: serves later starts until destroyed (socket and lock released).
class InstanceServer {
 public:
  using Callback = std::function<void(SecondStart)>;
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  const std::filesystem::path& socket_path() const;
  // Stops serving and releases the socket and the lock; idempotent.
  void stop();

  struct Impl;
  explicit InstanceServer(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

struct InstanceClaim {
  // The server when this process is the running instance; null when it handed its start over.
  std::unique_ptr<InstanceServer> server;
};

// Becomes the running instance (calling `on_second_start` on the server's thread for each later
// start), or hands `own` over to the running one.
Result<InstanceClaim> claim_instance(const InstanceOptions& options, const SecondStart& own,
                                     InstanceServer::Callback on_second_start);

// Asks the running instance (if any answers on the socket of `options`) for its data root; none
// when no instance answers, or it does not know its data root yet. Takes no lock and hands no
// start over.
std::optional<std::filesystem::path> running_instance_data_root(const InstanceOptions& options);
// The data roots of every instance that answers in any folder an instance may have chosen (the
// session's runtime folder, the user's one under /run/user, the fallback), whatever this
// process's own environment says.
std::vector<std::filesystem::path> running_instance_data_roots(const InstanceOptions& options);

}  // namespace pm::shell
