#pragma once
// A loopback HTTPS server for download tests: a CA made with OpenSSL when the server starts, a
// certificate for both allowed component hosts signed by it, and the client override that
// resolves those hosts to this server and trusts that CA. Routes are added per test; every
// request's path is recorded.
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace pm::test {

class HttpsServer {
 public:
  // Certificates for these names (the allowed component hosts by default) and "localhost".
  explicit HttpsServer(std::vector<std::string> names = {});
  ~HttpsServer();

  int port() const { return port_; }
  // https://<host>:<port><path>
  std::string url(const std::string& host, const std::string& path) const;
  const std::string& ca_pem() const { return ca_pem_; }
  std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
  // CURLOPT_RESOLVE pins of every name to 127.0.0.1.
  std::vector<std::string> resolve_pins() const;
  // Installs the client override (pins + CA) for this process; cleared on destruction.
  void install_client_override() const;

  // Routes.
  void body(const std::string& path, std::string bytes, bool with_length = true);
  void status(const std::string& path, int code);
  void redirect(const std::string& path, const std::string& location, int code = 302);
  // Announces `announced` bytes but may send other data (overlong and short bodies).
  void announced(const std::string& path, std::size_t announced, std::string bytes);
  // Sends `bytes` in chunks of `chunk` bytes with `pause` between them (stall and time-out tests).
  void slow(const std::string& path, std::string bytes, std::size_t chunk, std::chrono::milliseconds pause);
  httplib::Server& raw() { return *server_; }

  std::vector<std::string> requests() const;  // "<host> <path>", in arrival order
  void clear_requests();

 private:
  TempDir dir_;
  std::vector<std::string> names_;
  std::string ca_pem_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace pm::test
