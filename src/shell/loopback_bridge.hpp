#pragma once
// The browser front end: the embedded UI, the command bridge (POST) and the event stream
// (server-sent events) on one origin, http://127.0.0.1:<random port>. A random token of the run
// guards the commands, the event stream and the local files: the page gets it in the address's
// fragment (never sent to a server), sends it as the header "X-Pellmora-Token", and as the query
// "token" on the addresses the browser fetches by itself (the event stream, local files). No
// cookie carries it: cookies ignore ports and would reach every other local server. The
// embedded UI's own files are public and served without it. A foreign Origin or Host is refused
// with 403 before any body is read; bodies over the cap are answered 413.
#include <chrono>
#include <memory>
#include <string>

#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "shell/guarded_server.hpp"

namespace pm::shell {

struct LoopbackBridgeOptions {
  int port = 0;                      // 0: a free port chosen by the system
  std::string token;                 // empty: 32 random hex characters
  const AssetTable* assets = nullptr;  // null: the embedded table
  std::shared_ptr<const AssetScopes> scopes;  // null: the app's managed AssetScopes, if any
  std::chrono::milliseconds keep_alive{15'000};  // comment line on an idle event stream
  std::chrono::milliseconds invoke_poll{100};    // how often a waiting invocation checks stop()
  ListenerLimits limits;                         // time limits and caps of the connections
  // Events waiting for a page that does not read them: past this many, or past this many bytes
  // (a few huge events weigh like many), the oldest are dropped and the page is told to
  // resynchronise. The newest event is always kept.
  std::size_t max_queued_events = 4096;
  std::size_t max_queued_event_bytes = 32u << 20;
  // A page whose event stream is gone this long loses its backend listeners (a reload).
  std::chrono::milliseconds page_grace{5000};
};

class LoopbackBridge {
 public:
  LoopbackBridge(AppHandle app, LoopbackBridgeOptions options = {});
  ~LoopbackBridge();  // stop()
  LoopbackBridge(const LoopbackBridge&) = delete;
  LoopbackBridge& operator=(const LoopbackBridge&) = delete;

  // Binds 127.0.0.1 and serves on a thread of its own; throws std::runtime_error when the port
  // cannot be bound.
  void start();
  // Ends the event streams, answers waiting invocations with an error, joins the server thread.
  void stop();

  // Serves one connection handed in (one end of a socket pair) on the calling thread, exactly as
  // an accepted one, without a listening socket; closes `fd`. For the fuzz target.
  void serve_connection(int fd);

  int port() const;
  const std::string& token() const;
  std::string origin() const;   // "http://127.0.0.1:<port>"
  std::string open_url() const; // origin + "/#token=<token>", the address to open
  std::size_t connected_pages() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pm::shell
