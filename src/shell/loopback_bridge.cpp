#include "shell/loopback_bridge.hpp"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "shell/bridge_contract.hpp"
#include "shell/invocation.hpp"

namespace pm::shell {

namespace {

constexpr std::string_view kLogTarget = "app_lib::shell::loopback";
constexpr std::string_view kTokenHeader = "X-Pellmora-Token";

std::string random_token() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for the bridge token");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool same_secret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The value of cookie `name` in a Cookie header, or empty.
std::string cookie_value(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto semi = header.find(';');
    std::string_view part = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
    while (part.starts_with(' ')) part.remove_prefix(1);
    const auto eq = part.find('=');
    if (eq != std::string_view::npos && part.substr(0, eq) == name) return std::string(part.substr(eq + 1));
  }
  return {};
}

// The request target's path as it came on the wire (percent escapes kept), without the query.
std::string raw_path(const httplib::Request& req) {
  std::string target = req.target;
  if (target.empty()) {
    // Only the decoded path is known: encode it back, keeping the "/" separators.
    for (const char c : req.path) target += c == '/' ? std::string("/") : percent_encode_component(std::string(1, c));
  }
  if (const auto q = target.find('?'); q != std::string::npos) target.resize(q);
  return target;
}

void send_text(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text), "text/plain; charset=utf-8");
}

void send_asset(httplib::Response& res, AssetResponse asset) {
  res.status = asset.status;
  for (const auto& [k, v] : asset.headers) res.set_header(k, v);
  if (!asset.content_encoding.empty()) {
    res.set_header("Content-Encoding", asset.content_encoding);
    res.set_header("Vary", "Accept-Encoding");
  }
  res.set_content(std::move(asset.body), asset.content_type);
}

// One page's event stream: events queue up here until its connection writes them.
struct Subscriber {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> queue;
  bool closed = false;
};

// Where one invocation's answer lands; the guard answers for a responder dropped unanswered.
struct Waiter {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<Answer> answer;

  void set(Answer a) {
    std::lock_guard lock(mutex);
    if (!answer) answer = std::move(a);
    cv.notify_all();
  }
};

struct DropGuard {
  DropGuard(std::shared_ptr<Waiter> w, std::string c) : waiter(std::move(w)), command(std::move(c)) {}
  DropGuard(const DropGuard&) = delete;
  DropGuard& operator=(const DropGuard&) = delete;
  std::shared_ptr<Waiter> waiter;
  std::string command;
  ~DropGuard() { waiter->set(Answer::error("Command " + command + " was dropped without an answer")); }
};

}  // namespace

struct LoopbackBridge::Impl {
  AppHandle app;
  LoopbackBridgeOptions options;
  std::string token;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  bool started = false;
  std::atomic<bool> stopping{false};
  std::atomic<bool> listen_ended{false};
  std::size_t sink_id = 0;

  mutable std::mutex subscribers_mutex;
  std::list<std::shared_ptr<Subscriber>> subscribers;

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string cookie_name() const { return std::string(contract::kTokenCookie) + "_" + std::to_string(port); }

  const AssetTable& assets() const { return options.assets ? *options.assets : embedded_assets(); }

  std::shared_ptr<const AssetScopes> scopes() const {
    if (options.scopes) return options.scopes;
    return app->states().try_get<AssetScopes>();
  }

  // Host must name this server exactly (no other name can reach it through DNS rebinding);
  // Origin, when sent, must be this origin; the token comes as query, header or cookie.
  bool admitted(const httplib::Request& req, bool& token_in_query) const {
    token_in_query = false;
    if (req.get_header_value("Host") != host()) return false;
    if (req.has_header("Origin") && req.get_header_value("Origin") != origin()) return false;
    if (req.has_param(std::string(contract::kTokenQuery)) &&
        same_secret(req.get_param_value(std::string(contract::kTokenQuery)), token)) {
      token_in_query = true;
      return true;
    }
    if (req.has_header(std::string(kTokenHeader)) && same_secret(req.get_header_value(std::string(kTokenHeader)), token))
      return true;
    const std::string cookie = cookie_value(req.get_header_value("Cookie"), cookie_name());
    return !cookie.empty() && same_secret(cookie, token);
  }

  void broadcast(const Event& event) {
    const std::string line =
        "data: " + json::to_compact(json::Value{{"event", event.name}, {"payload", event.payload}}) + "\n\n";
    std::lock_guard lock(subscribers_mutex);
    for (auto& s : subscribers) {
      std::lock_guard l(s->mutex);
      s->queue.push_back(line);
      s->cv.notify_all();
    }
  }

  void handle_invoke(const httplib::Request& req, httplib::Response& res) {
    const std::string command = req.matches[1];
    Payload payload;
    const std::string type = req.get_header_value("Content-Type");
    if (type.empty() || type.starts_with("application/json")) {
      try {
        payload = req.body.empty() ? json::Value::object() : json::parse(req.body, {.duplicates = json::Duplicates::Keep});
      } catch (const json::ParseError& e) {
        res.status = 400;
        res.set_content(Answer::error(e.what()).json, "application/json");
        return;
      }
    } else {
      payload = RawBytes{req.body};
    }

    auto waiter = std::make_shared<Waiter>();
    auto guard = std::make_shared<DropGuard>(waiter, command);
    Responder responder([guard](Answer a) { guard->waiter->set(std::move(a)); });
    guard.reset();
    app->invoke(Invocation{command, std::move(payload), std::move(responder), app});

    std::unique_lock lock(waiter->mutex);
    while (!waiter->answer) {
      if (stopping) {
        send_text(res, 503, "bridge stopped");
        return;
      }
      waiter->cv.wait_for(lock, options.invoke_poll);
    }
    res.status = waiter->answer->ok ? 200 : 400;
    res.set_content(waiter->answer->json, "application/json");
  }

  void handle_events(const httplib::Request&, httplib::Response& res) {
    auto sub = std::make_shared<Subscriber>();
    sub->queue.push_back("event: ready\ndata: {}\n\n");
    {
      std::lock_guard lock(subscribers_mutex);
      subscribers.push_back(sub);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sub](std::size_t, httplib::DataSink& sink) {
          std::deque<std::string> batch;
          {
            std::unique_lock lock(sub->mutex);
            sub->cv.wait_for(lock, options.keep_alive, [&] { return sub->closed || stopping || !sub->queue.empty(); });
            if (sub->closed || stopping) {
              sink.done();
              return true;
            }
            batch.swap(sub->queue);
          }
          if (batch.empty()) batch.push_back(": keep-alive\n\n");
          for (const auto& chunk : batch)
            if (!sink.write(chunk.data(), chunk.size())) return false;
          return true;
        },
        [this, sub](bool) {
          std::lock_guard lock(subscribers_mutex);
          subscribers.remove(sub);
        });
  }

  void install_routes() {
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_keep_alive_timeout(2);
    // No SO_REUSEPORT: nobody else may listen on this port beside us.
    // Answers go out at once: without it the response body waits behind the peer's delayed ACK
    // (milliseconds per invocation).
    server.set_tcp_nodelay(true);
    server.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      bool token_in_query = false;
      if (!admitted(req, token_in_query)) {
        log::debug(kLogTarget, "refused {} {}", req.method, req.path);
        send_text(res, 403, "forbidden");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (token_in_query && req.method == "GET") {
        // First navigation: the token moves into a cookie and leaves the address bar.
        res.set_header("Set-Cookie", cookie_name() + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
        const std::string path = raw_path(req);
        res.set_redirect(path.empty() ? "/" : path, 303);
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post(std::string(contract::kIpcPath) + "(.+)",
                [this](const httplib::Request& req, httplib::Response& res) { handle_invoke(req, res); });
    server.Get(std::string(contract::kEventsPath),
               [this](const httplib::Request& req, httplib::Response& res) { handle_events(req, res); });
    server.Get(std::string(contract::kAssetPath) + ".*", [this](const httplib::Request& req, httplib::Response& res) {
      const auto scoped = scopes();
      if (!scoped) return send_text(res, 403, "forbidden path");
      std::string path = raw_path(req);
      path.erase(0, contract::kAssetPath.size());
      send_asset(res, serve_scoped_file(*scoped, path));
    });
    // The server compresses text bodies for clients that accept it, so files go out decompressed.
    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      send_asset(res, serve_embedded(assets(), raw_path(req), BodyEncoding::Identity));
    });
  }

  void close_streams() {
    std::lock_guard lock(subscribers_mutex);
    for (auto& s : subscribers) {
      std::lock_guard l(s->mutex);
      s->closed = true;
      s->cv.notify_all();
    }
  }
};

LoopbackBridge::LoopbackBridge(AppHandle app, LoopbackBridgeOptions options) : impl_(std::make_unique<Impl>()) {
  if (!app) throw std::invalid_argument("loopback bridge needs an application");
  impl_->app = std::move(app);
  impl_->token = options.token.empty() ? random_token() : options.token;
  impl_->options = std::move(options);
  impl_->install_routes();
}

LoopbackBridge::~LoopbackBridge() { stop(); }

void LoopbackBridge::start() {
  auto& d = *impl_;
  if (d.started) return;
  if (d.options.port == 0) {
    d.port = d.server.bind_to_any_port("127.0.0.1");
    if (d.port <= 0) throw std::runtime_error("loopback bridge: no free port on 127.0.0.1");
  } else {
    if (!d.server.bind_to_port("127.0.0.1", d.options.port))
      throw std::runtime_error("loopback bridge: port " + std::to_string(d.options.port) + " cannot be bound");
    d.port = d.options.port;
  }
  d.sink_id = d.app->add_event_sink([impl = impl_.get()](const Event& e) { impl->broadcast(e); });
  d.stopping = false;
  d.listen_ended = false;
  d.thread = std::thread([&d] {
    d.server.listen_after_bind();
    d.listen_ended = true;
  });
  // stop() can only interrupt a server that is already listening.
  while (!d.server.is_running() && !d.listen_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  d.started = true;
  log::info(kLogTarget, "Pont navigateur à l'écoute sur {}", d.origin());
}

void LoopbackBridge::stop() {
  auto& d = *impl_;
  if (!d.started) return;
  d.stopping = true;
  d.app->remove_event_sink(d.sink_id);
  d.close_streams();
  d.server.stop();
  if (d.thread.joinable()) d.thread.join();
  d.started = false;
}

int LoopbackBridge::port() const { return impl_->port; }
const std::string& LoopbackBridge::token() const { return impl_->token; }
std::string LoopbackBridge::origin() const { return impl_->origin(); }
std::string LoopbackBridge::open_url() const {
  return impl_->origin() + "/?" + std::string(contract::kTokenQuery) + "=" + impl_->token;
}
std::size_t LoopbackBridge::connected_pages() const {
  std::lock_guard lock(impl_->subscribers_mutex);
  return impl_->subscribers.size();
}

}  // namespace pm::shell
