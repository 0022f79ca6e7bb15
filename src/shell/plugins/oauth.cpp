#include "shell/plugins/oauth.hpp"

#include <fmt/format.h>
#include <httplib.h>
#include <sys/socket.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/log/log.hpp"
#include "core/text/utf8.hpp"
#include "shell/guarded_server.hpp"
#include "core/net/http_client.hpp"

namespace pm::shell {

namespace {

constexpr std::string_view kLogTarget = "app_lib::oauth";
constexpr std::string_view kDefaultResponse =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Pellmora</title></head>"
    "<body><p>Vous pouvez fermer cette fenêtre et revenir à Pellmora.</p></body></html>";
constexpr std::size_t kMaxPostedUrl = 16 * 1024;
// Marks the answers the listener gives on purpose, apart from the ones of unreadable requests.
constexpr std::string_view kRefusedMark = "X-Pellmora-Refused";

// Sends events to the application while it is alive (the listener threads may outlive a page
// reload, never the application: the plug-in state stops them first).
class Emitter {
 public:
  explicit Emitter(App& app) : app_(&app), weak_(app.weak_from_this()), owned_(!weak_.expired()) {}
  void emit(std::string_view name, json::Value payload) const {
    if (!owned_) {
      app_->emit(name, std::move(payload));
      return;
    }
    if (auto app = weak_.lock()) app->emit(name, std::move(payload));
  }

 private:
  App* app_;
  std::weak_ptr<App> weak_;
  bool owned_;
};

// A sign-in listener: few connections, short limits (it serves one redirect).
ListenerLimits oauth_limits() {
  ListenerLimits limits;
  limits.max_connections = 8;
  limits.max_body = kMaxPostedUrl;
  return limits;
}

struct Listener {
  GuardedServer server{oauth_limits()};
  std::thread thread;
  int port = 0;
  // The page served for the redirect; a re-arm replaces it without letting go of the port.
  std::shared_ptr<std::atomic<std::shared_ptr<const std::string>>> page =
      std::make_shared<std::atomic<std::shared_ptr<const std::string>>>();

  ~Listener() {
    server.stop();
    if (thread.joinable()) thread.join();
  }
};

class OAuthState {
 public:
  explicit OAuthState(App& app) : emitter_(app) {}

  Result<int> start(std::string response, const std::vector<int>& ports) {
    // Re-arming on a port this plug-in already listens on keeps that socket: the port is never
    // free while an attempt waits on it, so nobody else can bind it and take the redirect.
    {
      std::lock_guard lock(mutex_);
      for (int candidate : ports) {
        auto it = listeners_.find(candidate);
        if (it == listeners_.end()) continue;
        it->second->page->store(std::make_shared<const std::string>(oauth::redirect_page(response)));
        log::debug(kLogTarget, "sign-in listener re-armed on port {}", candidate);
        return candidate;
      }
    }
    auto listener = std::make_unique<Listener>();
    listener->page->store(std::make_shared<const std::string>(oauth::redirect_page(response)));
    const auto bound_port = configure(*listener);
    int port = 0;
    if (ports.empty()) {
      port = listener->server.bind_to_any_port("127.0.0.1");
      if (port <= 0) return fail("could not open a loopback port for the sign-in");
    } else {
      for (int candidate : ports) {
        if (candidate > 0 && candidate < 65536 && listener->server.bind_to_port("127.0.0.1", candidate)) {
          port = candidate;
          break;
        }
      }
      if (port == 0) return fail(fmt::format("none of the ports {} is free for the sign-in", fmt::join(ports, ", ")));
    }
    listener->port = port;
    bound_port->store(port);
    Listener* raw = listener.get();
    listener->thread = std::thread([raw] { raw->server.listen_after_bind(); });
    // stop() only reaches a server that is already running: wait until it is.
    for (int i = 0; i < 5000 && !listener->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard lock(mutex_);
    listeners_[port] = std::move(listener);
    log::debug(kLogTarget, "sign-in listener on port {}", port);
    return port;
  }

  Result<void> cancel(int port) {
    std::unique_ptr<Listener> listener;
    {
      std::lock_guard lock(mutex_);
      auto it = listeners_.find(port);
      if (it == listeners_.end()) return fail(fmt::format("no sign-in listener on port {}", port));
      listener = std::move(it->second);
      listeners_.erase(it);
    }
    listener.reset();  // stops the server and joins its thread; the port is free afterwards
    return {};
  }

  ~OAuthState() {
    std::map<int, std::unique_ptr<Listener>> listeners;
    {
      std::lock_guard lock(mutex_);
      listeners.swap(listeners_);
    }
  }

 private:
  // Installs the handlers; answers the cell through which they learn their port once bound.
  std::shared_ptr<std::atomic<int>> configure(Listener& listener) {
    auto& server = listener.server;
    // No SO_REUSEPORT (the library's default): nobody else may listen on our port beside us.
    server.set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_keep_alive_max_count(1);
    auto port = std::make_shared<std::atomic<int>>(0);
    const auto page = listener.page;
    const Emitter emitter = emitter_;
    auto refuse = [](httplib::Response& res, int status) {
      res.status = status;
      res.set_header(std::string(kRefusedMark), "1");
      res.set_header("Connection", "close");
    };

    // Only this listener's own addresses, as the browser names them: a page that rebinds its
    // DNS name to 127.0.0.1 sends its own Host (and Origin) and gets neither the page nor its token.
    server.set_pre_routing_handler([port, emitter, refuse, &server](const httplib::Request& req, httplib::Response& res) {
      if (!oauth::is_own_host(req.get_header_value("Host"), port->load()) ||
          (req.has_header("Origin") && !oauth::is_own_origin(req.get_header_value("Origin"), port->load()))) {
        refuse(res, 403);
        return httplib::Server::HandlerResponse::Handled;
      }
      if (server.body_over_cap(req)) {
        refuse(res, 413);
        emitter.emit(oauth::kInvalidUrlEvent, fmt::format("the redirect address is longer than {} bytes", kMaxPostedUrl));
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // A request the listener could not read (an address too long for the request line, bad
    // syntax): the sign-in learns it at once instead of waiting for its time limit.
    server.set_error_handler(httplib::Server::HandlerWithResponse([emitter](const httplib::Request&, httplib::Response& res) {
      if (res.has_header(std::string(kRefusedMark))) return httplib::Server::HandlerResponse::Unhandled;
      emitter.emit(oauth::kInvalidUrlEvent, fmt::format("the redirect request could not be read (HTTP {})", res.status));
      return httplib::Server::HandlerResponse::Unhandled;
    }));

    // The page carries no secret (anyone on this machine may read it): the posted address counts
    // only when the sign-in finds its own attempt's state in it. What is checked here keeps out
    // other pages of the browser: a post must come from the served page itself, whose fetch
    // always names its origin.
    server.Post(std::string(oauth::kPostPath), [port, emitter](const httplib::Request& req, httplib::Response& res) {
      if (!req.has_header("Origin")) {
        res.status = 403;
        res.set_header(std::string(kRefusedMark), "1");
        return;
      }
      res.status = 204;
      const std::string& url = req.body;
      if (url.size() > kMaxPostedUrl || !text::is_valid_utf8(url)) {
        emitter.emit(oauth::kInvalidUrlEvent, "the posted address is not text");
        return;
      }
      if (auto ok = oauth::check_redirect_url(url, port->load()); !ok) {
        emitter.emit(oauth::kInvalidUrlEvent, ok.error());
        return;
      }
      emitter.emit(oauth::kUrlEvent, url);
    });
    server.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_header(std::string(kRefusedMark), "1");
    });
    server.Get(R"(/.*)", [page](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-store");
      res.set_header("Referrer-Policy", "no-referrer");
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_content(*page->load(), "text/html; charset=utf-8");
    });
    return port;
  }

  Emitter emitter_;
  std::mutex mutex_;
  std::map<int, std::unique_ptr<Listener>> listeners_;
};

// {config: {response?, ports?}}
Result<std::pair<std::string, std::vector<int>>> read_start_args(const Invocation& inv) {
  std::string response(kDefaultResponse);
  std::vector<int> ports;
  const auto* payload = std::get_if<json::Value>(&inv.payload);
  const json::Value* config = nullptr;
  if (payload && payload->is_object()) {
    auto it = payload->find("config");
    if (it != payload->end() && !it->is_null()) config = &*it;
  }
  if (!config) return std::pair{response, ports};
  if (!config->is_object()) return fail("invalid args `config` for command `start`: expected an object");
  if (auto it = config->find("response"); it != config->end() && !it->is_null()) {
    if (!it->is_string()) return fail("invalid args `config` for command `start`: `response` must be a text");
    response = it->get<std::string>();
  }
  if (auto it = config->find("ports"); it != config->end() && !it->is_null()) {
    if (!it->is_array()) return fail("invalid args `config` for command `start`: `ports` must be a list of ports");
    for (const auto& p : *it) {
      if (!p.is_number_integer() || p.get<std::int64_t>() <= 0 || p.get<std::int64_t>() > 65535)
        return fail("invalid args `config` for command `start`: `ports` must be a list of ports");
      ports.push_back(p.get<int>());
    }
  }
  return std::pair{response, ports};
}

}  // namespace

void register_oauth_plugin(PluginRegistry& registry, App& app) {
  auto state = std::make_shared<OAuthState>(app);
  Plugin plugin;
  plugin.name = "oauth";
  plugin.commands.emplace("start", [state](Invocation inv) {
    auto args = read_start_args(inv);
    if (!args) {
      inv.responder.respond(Answer::error(args.error()));
      return;
    }
    Result<int> port = fail("");
    try {
      port = state->start(std::move(args->first), args->second);
    } catch (const std::exception& e) {
      port = fail(e.what());
    }
    inv.responder.respond(port ? Answer::success(*port) : Answer::error(port.error()));
  });
  plugin.commands.emplace("cancel", [state](Invocation inv) {
    const auto* payload = std::get_if<json::Value>(&inv.payload);
    const json::Value* port = nullptr;
    if (payload && payload->is_object()) {
      auto it = payload->find("port");
      if (it != payload->end()) port = &*it;
    }
    if (!port) {
      inv.responder.respond(Answer::error("invalid args `port` for command `cancel`: command cancel missing required key port"));
      return;
    }
    if (!port->is_number_integer() || port->get<std::int64_t>() < 0 || port->get<std::int64_t>() > 65535) {
      inv.responder.respond(Answer::error(
          fmt::format("invalid args `port` for command `cancel`: invalid value: {}, expected u16", port->dump())));
      return;
    }
    auto done = state->cancel(port->get<int>());
    inv.responder.respond(done ? Answer::success(nullptr) : Answer::error(done.error()));
  });
  registry.add(std::move(plugin));
}

namespace oauth {

std::string redirect_page(std::string_view response) {
  // The fragment never reaches a server, so the page hands the whole address over itself, then
  // takes it out of the browser's history (it may carry a token).
  return fmt::format(
      "<script>(function(){{var u=window.location.href;"
      "fetch(\"{}\",{{method:\"POST\",headers:{{\"Content-Type\":\"text/plain;charset=utf-8\"}},body:u}})"
      ".then(function(){{try{{history.replaceState(null,\"\",\"/\");}}catch(e){{}}}},function(){{}});}})();</script>\n{}",
      kPostPath, response);
}

bool is_own_host(std::string_view host, int port) {
  const std::string suffix = ":" + std::to_string(port);
  return port > 0 && (host == "127.0.0.1" + suffix || host == "localhost" + suffix);
}

bool is_own_origin(std::string_view origin, int port) {
  return origin.starts_with("http://") && is_own_host(origin.substr(7), port);
}

Result<void> check_redirect_url(std::string_view url, int port) {
  const auto parts = http::parse_url(url);
  if (!parts) return fail("the posted text is not an address");
  if (parts->scheme != "http" || !http::is_loopback_host(parts->host))
    return fail("the posted address is not one of the sign-in listener");
  if (parts->port.value_or(80) != port) return fail("the posted address names another port");
  return {};
}

}  // namespace oauth

}  // namespace pm::shell
