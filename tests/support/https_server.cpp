/*
 * Runs a real TLS server on a loopback port in a background thread and gives a test the name pins
 * and CA that lead its client there. The constructor writes the certificate files, hooks in the
 * request log and returns only once the server runs, so the port can be used at once. Route
 * methods register handlers that share ownership of their bytes, since a handler runs long after
 * the registering call has returned. The request log is written by server threads and read by the
 * test, so one mutex guards it.
 */
#include "support/https_server.hpp"

#include <stdexcept>

#include "core/fs/fs.hpp"
#include "refdata/components.hpp"
#include "core/net/http_client.hpp"
#include "world_gen/media.hpp"

namespace pm::test {

HttpsServer::HttpsServer(std::vector<std::string> names) : names_(std::move(names)) {
  if (names_.empty())
    for (auto host : refdata::kAllowedComponentHosts) names_.emplace_back(host);

  worldgen::write_tls(dir_.path(), names_);
  ca_pem_ = *fs::read_file(dir_ / "ca.pem");

  server_ = std::make_unique<httplib::SSLServer>((dir_ / "cert.pem").c_str(), (dir_ / "key.pem").c_str());
  if (!server_->is_valid()) throw std::runtime_error("TLS server setup failed");
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(mutex_);
    requests_.push_back(req.get_header_value("Host") + " " + req.path);
    // Unhandled passes the request on to normal routing; as the log entry is made first, a request
    // for a path without a route is recorded too.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // The system picks a free port, so test processes running side by side do not collide. Binding
  // comes before the thread starts because url() and the pins need the number.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("TLS server bind failed");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

HttpsServer::~HttpsServer() {
  // stop() makes listen_after_bind() return; only then can the join finish, and a thread left
  // unjoined would terminate the process.
  server_->stop();
  if (thread_.joinable()) thread_.join();
  http::set_test_override(std::nullopt);
}

std::string HttpsServer::url(const std::string& host, const std::string& path) const {
  return "https://" + host + ":" + std::to_string(port_) + path;
}

std::vector<std::string> HttpsServer::resolve_pins() const {
  std::vector<std::string> pins;
  for (const auto& n : names_) pins.push_back(n + ":" + std::to_string(port_) + ":127.0.0.1");
  return pins;
}

void HttpsServer::install_client_override() const { http::set_test_override(http::TestOverride{resolve_pins(), ca_pem_}); }

void HttpsServer::body(const std::string& path, std::string bytes, bool with_length) {
  auto shared = std::make_shared<std::string>(std::move(bytes));
  server_->Get(path, [shared, with_length](const httplib::Request&, httplib::Response& res) {
    if (with_length) {
      res.set_content(*shared, "application/gzip");
      return;
    }
    // Without a length the body goes out chunked, and the provider is called until done(): 20000
    // bytes leave as 8192, 8192 and 3616.
    res.set_chunked_content_provider("application/gzip", [shared](std::size_t offset, httplib::DataSink& sink) {
      if (offset < shared->size()) sink.write(shared->data() + offset, std::min<std::size_t>(8192, shared->size() - offset));
      else sink.done();
      return true;
    });
  });
}

void HttpsServer::status(const std::string& path, int code) {
  server_->Get(path, [code](const httplib::Request&, httplib::Response& res) {
    res.status = code;
    res.set_content("nope", "text/plain");
  });
}

void HttpsServer::redirect(const std::string& path, const std::string& location, int code) {
  server_->Get(path, [location, code](const httplib::Request&, httplib::Response& res) { res.set_redirect(location, code); });
}

void HttpsServer::announced(const std::string& path, std::size_t length, std::string bytes) {
  auto shared = std::make_shared<std::string>(std::move(bytes));
  server_->Get(path, [shared, length](const httplib::Request&, httplib::Response& res) {
    // The header carries `length` whatever the body holds. With 100 announced and 40 given, the
    // second call finds nothing left and returns false, which breaks off the response.
    res.set_content_provider(length, "application/gzip",
                             [shared](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset >= shared->size()) return false;
                               sink.write(shared->data() + offset, std::min<std::size_t>(8192, shared->size() - offset));
                               return true;
                             });
  });
}

void HttpsServer::slow(const std::string& path, std::string bytes, std::size_t chunk, std::chrono::milliseconds pause) {
  auto shared = std::make_shared<std::string>(std::move(bytes));
  server_->Get(path, [shared, chunk, pause](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(shared->size(), "application/gzip",
                             [shared, chunk, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // The first chunk leaves at once and each later one waits: 10 bytes
                               // in chunks of 4 go as 4, 4 and 2 with two pauses.
                               if (offset > 0) std::this_thread::sleep_for(pause);
                               sink.write(shared->data() + offset, std::min(chunk, shared->size() - offset));
                               return true;
                             });
  });
}

std::vector<std::string> HttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace pm::test
