#include "shell/loopback_bridge.hpp"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/net/service_origin.hpp"
#include "core/runtime/runtime.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "shell/answer_slot.hpp"
#include "shell/bridge_contract.hpp"
#include "shell/invocation.hpp"
#include "shell/page_message.hpp"
#include "shell/plugins/event.hpp"

namespace pm::shell {

namespace {

constexpr std::string_view kLogTarget = "app_lib::shell::loopback";
constexpr std::string_view kTokenHeader = "X-Pellmora-Token";
constexpr std::string_view kPageHeader = "X-Pellmora-Page";
constexpr std::string_view kResyncChunk = "event: resync\ndata: {}\n\n";

// A page names itself with a short id of its own choosing (letters, digits, "-").
bool valid_page_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const unsigned char c : id)
    if (!(std::isalnum(c) || c == '-')) return false;
  return true;
}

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

// Whether the request's Accept-Encoding admits brotli ("br", not with q=0).
bool accepts_brotli(const httplib::Request& req) {
  const std::string accepted = req.get_header_value("Accept-Encoding");
  std::size_t at = 0;
  while (at <= accepted.size()) {
    const std::size_t comma = std::min(accepted.find(',', at), accepted.size());
    std::string item = accepted.substr(at, comma - at);
    at = comma + 1;
    item.erase(std::remove_if(item.begin(), item.end(), [](unsigned char c) { return std::isspace(c); }), item.end());
    const std::size_t semi = item.find(';');
    std::string coding = item.substr(0, semi);
    std::transform(coding.begin(), coding.end(), coding.begin(), [](unsigned char c) { return std::tolower(c); });
    if (coding != "br") continue;
    if (semi == std::string::npos) return true;
    const std::string params = item.substr(semi + 1);
    if (!params.starts_with("q=")) return true;
    try {
      return std::stod(params.substr(2)) > 0;
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
}

// The body goes out exactly as given: as a sized content provider, which httplib never
// compresses (it compresses plain text bodies again on every request, brotli included).
void send_asset(httplib::Response& res, AssetResponse asset, bool varies_by_encoding) {
  res.status = asset.status;
  for (const auto& [k, v] : asset.headers) res.set_header(k, v);
  if (!asset.content_encoding.empty()) res.set_header("Content-Encoding", asset.content_encoding);
  if (varies_by_encoding) res.set_header("Vary", "Accept-Encoding");
  if (asset.body.empty()) {
    res.set_content(std::string(), asset.content_type);
    return;
  }
  auto body = std::make_shared<const std::string>(std::move(asset.body));
  res.set_content_provider(body->size(), asset.content_type,
                           [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             return sink.write(body->data() + offset, length);
                           });
}

// One page's event stream: events queue up here until its connection writes them.
struct Subscriber {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> queue;
  std::size_t queued_bytes = 0;  // the sum of the queue's sizes
  bool closed = false;
  bool dropped = false;  // events were dropped: the page must resynchronise
  std::string page;
};

// What the backend knows of one page: the listeners it registered, and its open streams.
struct PageRecord {
  std::set<std::pair<std::string, std::uint32_t>> listeners;  // (event, id)
  int streams = 0;
  std::chrono::steady_clock::time_point gone_since{};
};

// The guard answers for a responder dropped unanswered.
struct DropGuard {
  DropGuard(std::shared_ptr<AnswerSlot> w, std::string c) : waiter(std::move(w)), command(std::move(c)) {}
  DropGuard(const DropGuard&) = delete;
  DropGuard& operator=(const DropGuard&) = delete;
  std::shared_ptr<AnswerSlot> waiter;
  std::string command;
  ~DropGuard() { waiter->set(Answer::error("Command " + command + " was dropped without an answer")); }
};

}  // namespace

struct LoopbackBridge::Impl {
  AppHandle app;
  LoopbackBridgeOptions options;
  std::string token;
  GuardedServer server;
  std::thread thread;
  int port = 0;
  bool started = false;
  std::atomic<bool> stopping{false};
  std::atomic<bool> listen_ended{false};
  std::size_t sink_id = 0;

  mutable std::mutex subscribers_mutex;
  std::list<std::shared_ptr<Subscriber>> subscribers;
  std::map<std::string, PageRecord> pages;  // under subscribers_mutex
  std::uint64_t next_page = 1;

  explicit Impl(const ListenerLimits& limits) : server(limits) {}

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  const AssetTable& assets() const { return options.assets ? *options.assets : embedded_assets(); }

  std::shared_ptr<const AssetScopes> scopes() const {
    if (options.scopes) return options.scopes;
    return app->states().try_get<AssetScopes>();
  }

  // Host must name this server exactly (no other name can reach it through DNS rebinding);
  // Origin, when sent, must be this origin.
  bool same_site(const httplib::Request& req) const {
    if (req.get_header_value("Host") != host()) return false;
    return !req.has_header("Origin") || req.get_header_value("Origin") == origin();
  }

  // The commands take the token as a header only; the addresses the browser fetches by itself
  // (event stream, local files) may carry it as the query.
  bool has_token(const httplib::Request& req, bool query_allowed) const {
    if (req.has_header(std::string(kTokenHeader)) && same_secret(req.get_header_value(std::string(kTokenHeader)), token))
      return true;
    return query_allowed && req.method == "GET" && req.has_param(std::string(contract::kTokenQuery)) &&
           same_secret(req.get_param_value(std::string(contract::kTokenQuery)), token);
  }

  // Runs on the request line and headers, before any body is read.
  bool admitted(const httplib::Request& req) const {
    if (!same_site(req)) return false;
    const std::string_view path = req.path;
    if (path.starts_with(contract::kIpcPath)) return has_token(req, false);
    if (path == contract::kEventsPath || path.starts_with(contract::kAssetPath)) return has_token(req, true);
    return req.method == "GET" || req.method == "HEAD";  // the embedded UI is public
  }

  // Drops the backend listeners of pages gone longer than the grace. Under subscribers_mutex.
  void sweep_pages_locked() {
    const auto now = std::chrono::steady_clock::now();
    auto listeners = app->states().try_get<PageListeners>();
    for (auto it = pages.begin(); it != pages.end();) {
      if (it->second.streams == 0 && now - it->second.gone_since >= options.page_grace) {
        if (listeners)
          for (const auto& [event, id] : it->second.listeners) listeners->unlisten(event, id);
        it = pages.erase(it);
      } else {
        ++it;
      }
    }
  }

  void sweep_pages() {
    std::lock_guard lock(subscribers_mutex);
    sweep_pages_locked();
  }

  // Keeps track of the listeners a page registers, so that they go with the page.
  void note_listener(const std::string& page, const Invocation& inv, const Answer& answer) {
    if (page.empty() || !answer.ok) return;
    const auto* args = std::get_if<json::Value>(&inv.payload);
    if (!args || !args->is_object() || !args->contains("event") || !(*args)["event"].is_string()) return;
    const std::string event = (*args)["event"].get<std::string>();
    std::lock_guard lock(subscribers_mutex);
    auto& record = pages[page];
    if (record.streams == 0 && record.listeners.empty()) record.gone_since = std::chrono::steady_clock::now();
    if (inv.command == "plugin:event|listen") {
      try {
        record.listeners.emplace(event, json::parse(answer.json).get<std::uint32_t>());
      } catch (const std::exception&) {
      }
    } else if (args->contains("eventId") && (*args)["eventId"].is_number_unsigned()) {
      record.listeners.erase({event, (*args)["eventId"].get<std::uint32_t>()});
    }
  }

  void broadcast(const Event& event) {
    const std::string line =
        "data: " + json::to_compact(json::Value{{"event", event.name}, {"payload", event.payload}}) + "\n\n";
    std::lock_guard lock(subscribers_mutex);
    for (auto& s : subscribers) {
      std::lock_guard l(s->mutex);
      s->queue.push_back(line);
      s->queued_bytes += line.size();
      while (s->queue.size() > 1 && (s->queue.size() > std::max<std::size_t>(1, options.max_queued_events) ||
                                     s->queued_bytes > options.max_queued_event_bytes)) {
        s->queued_bytes -= s->queue.front().size();
        s->queue.pop_front();
        s->dropped = true;
      }
      s->cv.notify_all();
    }
  }

  void handle_invoke(const httplib::Request& req, httplib::Response& res) {
    const std::string command = req.matches[1];
    Payload payload;
    const std::string type = req.get_header_value("Content-Type");
    if (type.empty() || type.starts_with("application/json")) {
      try {
        payload = read_invocation_arguments(req.body);
      } catch (const json::ParseError& e) {
        res.status = 400;
        res.set_content(Answer::error(e.what()).json, "application/json");
        return;
      }
    } else {
      payload = RawBytes{req.body};
    }

    auto waiter = std::make_shared<AnswerSlot>();
    auto guard = std::make_shared<DropGuard>(waiter, command);
    Responder responder([guard](Answer a) { guard->waiter->set(std::move(a)); });
    guard.reset();
    const bool listener_call = command == "plugin:event|listen" || command == "plugin:event|unlisten";
    std::optional<Payload> kept;
    if (listener_call) kept = payload;
    {
      // This thread only waits for the answer: it runs the command's task itself when no worker
      // has started it yet, which spares two thread hand-offs on a busy machine.
      runtime::HelpScope help;
      app->invoke(Invocation{command, std::move(payload), std::move(responder), app});
      help.run_here();
    }

    while (!waiter->wait_for(options.invoke_poll)) {
      if (stopping) {
        send_text(res, 503, "bridge stopped");
        return;
      }
    }
    Answer& answer = waiter->answer();
    if (listener_call) {
      const std::string page = req.get_header_value(std::string(kPageHeader));
      if (valid_page_id(page)) note_listener(page, Invocation{command, *kept, {}, nullptr}, answer);
    }
    res.status = answer.ok ? 200 : 400;
    send_answer(res, std::move(answer.json));
  }

  // A large answer is handed to the connection piece by piece from the one text, never copied.
  static void send_answer(httplib::Response& res, std::string&& json) {
    static constexpr std::size_t kCopiedUpTo = 1 << 20, kPiece = 256 << 10;
    if (json.size() <= kCopiedUpTo) {
      res.set_content(json, "application/json");
      return;
    }
    auto text = std::make_shared<const std::string>(std::move(json));
    res.set_content_provider(text->size(), "application/json",
                             [text](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(text->data() + offset, std::min(length, kPiece));
                             });
  }

  void handle_events(const httplib::Request& req, httplib::Response& res) {
    auto sub = std::make_shared<Subscriber>();
    const std::string asked = req.get_param_value("page");
    {
      std::lock_guard lock(subscribers_mutex);
      sub->page = valid_page_id(asked) ? asked : "p" + std::to_string(next_page++);
      pages[sub->page].streams += 1;
      subscribers.push_back(sub);
      sweep_pages_locked();
    }
    sub->queue.push_back("event: ready\ndata: " + json::to_compact(json::Value{{"page", sub->page}}) + "\n\n");
    sub->queued_bytes = sub->queue.back().size();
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
            sub->queued_bytes = 0;
            if (std::exchange(sub->dropped, false)) batch.emplace_front(kResyncChunk);
          }
          if (batch.empty()) {
            batch.push_back(": keep-alive\n\n");
            sweep_pages();
          }
          for (const auto& chunk : batch)
            if (!sink.write(chunk.data(), chunk.size())) return false;
          return true;
        },
        [this, sub](bool) {
          std::lock_guard lock(subscribers_mutex);
          subscribers.remove(sub);
          auto& record = pages[sub->page];
          if (--record.streams <= 0) {
            record.streams = 0;
            record.gone_since = std::chrono::steady_clock::now();
          }
        });
  }

  void install_routes() {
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
      if (!admitted(req)) {
        log::debug(kLogTarget, "refused {} {}", req.method, req.path);
        send_text(res, 403, "forbidden");
        res.set_header("Connection", "close");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;  // the server's own caps come next
    });
    // The page's own calls and event stream keep connections of their own when a crowd of
    // other peers holds the rest.
    server.set_privileged([this](const httplib::Request& req) { return same_site(req) && has_token(req, true); });
    server.Post(std::string(contract::kIpcPath) + "(.+)",
                [this](const httplib::Request& req, httplib::Response& res) { handle_invoke(req, res); });
    server.Get(std::string(contract::kEventsPath),
               [this](const httplib::Request& req, httplib::Response& res) { handle_events(req, res); });
    server.Get(std::string(contract::kAssetPath) + ".*", [this](const httplib::Request& req, httplib::Response& res) {
      const auto scoped = scopes();
      if (!scoped) return send_text(res, 403, "forbidden path");
      std::string path = raw_path(req);
      path.erase(0, contract::kAssetPath.size());
      send_asset(res, serve_scoped_file(*scoped, path), false);
    });
    // The embedded files are stored brotli-compressed: a client that takes brotli gets the stored
    // bytes as they are, any other the decompressed file (decompressed once, then kept).
    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      const auto encoding = accepts_brotli(req) ? BodyEncoding::Brotli : BodyEncoding::Identity;
      const CspProfile profile = build_csp_profile();
      send_asset(res,
                 serve_embedded(assets(), raw_path(req), encoding, profile,
                                profile == CspProfile::Development ? net::service_origin_override() : std::nullopt),
                 true);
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

LoopbackBridge::LoopbackBridge(AppHandle app, LoopbackBridgeOptions options)
    : impl_(std::make_unique<Impl>(options.limits)) {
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
  log::info(kLogTarget, "Pont navigateur à l'écoute sur {}", d.origin());  // never the token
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

void LoopbackBridge::serve_connection(int fd) { impl_->server.serve_connection(fd); }

int LoopbackBridge::port() const { return impl_->port; }
const std::string& LoopbackBridge::token() const { return impl_->token; }
std::string LoopbackBridge::origin() const { return impl_->origin(); }
std::string LoopbackBridge::open_url() const {
  return impl_->origin() + "/#" + std::string(contract::kTokenQuery) + "=" + impl_->token;
}
std::size_t LoopbackBridge::connected_pages() const {
  std::lock_guard lock(impl_->subscribers_mutex);
  return impl_->subscribers.size();
}

}  // namespace pm::shell
