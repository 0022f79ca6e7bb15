// The browser bridge's request handling: arbitrary bytes as one connection's requests (request
// line, path, headers, body), served by the real bridge without any listening socket.
//
// The application behind it answers a few commands of its own ("echo", "fail", the event
// plug-in's listen and unlisten); the embedded UI and a scoped folder are served as in the
// application. Beyond not crashing: every connection ends, and nothing of the scoped folder's
// outside is ever sent.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "core/json/value.hpp"
#include "fuzz_support.hpp"
#include "shell/app.hpp"
#include "shell/assets.hpp"
#include "shell/bridge_contract.hpp"
#include "shell/invocation.hpp"
#include "shell/loopback_bridge.hpp"
#include "shell/plugins.hpp"

namespace {

namespace stdfs = std::filesystem;
using pm::json::Value;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kSecret = "SECRET-OUTSIDE-THE-SCOPE";
// Seeds name the asset folder by this mark, which each run replaces with its own scratch folder
// (whose name holds the process id, so a path written by the seeding process would never match).
constexpr std::string_view kScratchMark = "@SCRATCH@";

std::string with_scratch_folder(std::string_view input) {
  std::string out(input);
  const std::string folder = pm::fuzz::scratch().string();
  for (std::size_t at = 0; (at = out.find(kScratchMark, at)) != std::string::npos; at += folder.size())
    out.replace(at, kScratchMark.size(), folder);
  return out;
}

struct Setup {
  pm::shell::AppHandle app = std::make_shared<pm::shell::App>();
  std::shared_ptr<pm::shell::AssetScopes> scopes = std::make_shared<pm::shell::AssetScopes>();
  std::unique_ptr<pm::shell::LoopbackBridge> bridge;

  Setup() {
    ::signal(SIGPIPE, SIG_IGN);
    app->set_command_handler([](pm::shell::Invocation inv) {
      if (inv.command == "echo") {
        const auto* v = std::get_if<Value>(&inv.payload);
        inv.responder.respond(pm::shell::Answer::success(v ? *v : Value("raw")));
      } else if (inv.command == "fail") {
        inv.responder.respond(pm::shell::Answer::error("❌ Échec"));
      } else {
        return false;
      }
      return true;
    });
    app->plugins().add(pm::shell::Plugin{
        "event",
        {{"listen", [](pm::shell::Invocation inv) { inv.responder.respond(pm::shell::Answer::success(7)); }},
         {"unlisten", [](pm::shell::Invocation inv) { inv.responder.respond(pm::shell::Answer::success(nullptr)); }}}});
    const auto root = pm::fuzz::scratch() / "assets";
    stdfs::create_directories(root / "tiles");
    std::ofstream(root / "tiles" / "a.png") << "tile";
    std::ofstream(root / "secret.json") << kSecret;
    scopes->allow_directory(root / "tiles", true);
    pm::shell::LoopbackBridgeOptions options;
    options.token = kToken;
    options.scopes = scopes;
    options.keep_alive = std::chrono::milliseconds(1);
    options.invoke_poll = std::chrono::milliseconds(5);
    options.limits.header_timeout = std::chrono::milliseconds(200);
    options.limits.request_timeout = std::chrono::milliseconds(400);
    options.limits.idle_timeout = std::chrono::milliseconds(50);
    options.limits.write_timeout = std::chrono::milliseconds(100);
    options.limits.max_body = 64 * 1024;
    bridge = std::make_unique<pm::shell::LoopbackBridge>(app, options);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

std::string request(std::string_view method, std::string_view path, std::string_view extra, std::string_view body) {
  std::string r = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:0\r\n";
  r += extra;
  if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + std::string(body);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked([](const pm::fuzz::SeedSink& put) {
    const std::string token = std::string("X-Pellmora-Token: ") + kToken + "\r\n";
    const std::string json = token + "Content-Type: application/json\r\n";
    put("invoke", request("POST", "/ipc/echo", json, R"({"a":[1,"é"]})"));
    put("invoke-raw", request("POST", "/ipc/echo", token + "Content-Type: application/octet-stream\r\n", "\x01\x02"));
    put("invoke-fail", request("POST", "/ipc/fail", json, "{}"));
    put("listen", request("POST", "/ipc/plugin%3Aevent%7Clisten", json + "X-Pellmora-Page: p1\r\n", R"({"event":"x"})"));
    put("unknown", request("POST", "/ipc/nothing", json, "{}"));
    put("no-token", request("POST", "/ipc/echo", "Content-Type: application/json\r\n", "{}"));
    put("foreign-origin", request("POST", "/ipc/echo", json + "Origin: http://evil.example\r\n", "{}"));
    put("events", request("GET", std::string("/events?page=p1&token=") + kToken, "", ""));
    put("asset", request("GET", std::string("/asset/") + std::string(kScratchMark) + "/assets/tiles/a.png?token=" + kToken, "", ""));
    put("asset-escape", request("GET", std::string("/asset/") + std::string(kScratchMark) + "/assets/tiles/../secret.json?token=" + kToken, "", ""));
    put("page", request("GET", "/index.html", "Accept-Encoding: br, gzip\r\n", ""));
    put("two", request("GET", "/", "", "") + request("POST", "/ipc/echo", json, "[]"));
    put("chunked", request("POST", "/ipc/echo", json + "Transfer-Encoding: chunked\r\n", "") + "3\r\n{}\n\r\n0\r\n\r\n");
  });
  (void)setup();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t raw_size) {
  const std::string bytes = with_scratch_folder(std::string_view(reinterpret_cast<const char*>(raw), raw_size));
  const std::string_view input(bytes);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t size = bytes.size();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) pm::fuzz::broken("socketpair");
  // The peer: sends the bytes, then reads every answer until the bridge closes the connection.
  std::string answer;
  std::thread peer([&] {
    for (std::size_t at = 0; at < size;) {
      const ssize_t n = ::send(pair[0], data + at, size - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::shutdown(pair[0], SHUT_WR);
    char buf[4096];
    for (ssize_t n; (n = ::read(pair[0], buf, sizeof buf)) > 0;) {
      answer.append(buf, static_cast<std::size_t>(n));
      // An event stream gone idle, or one that keeps going: enough was seen.
      if (answer.find(": keep-alive") != std::string::npos || answer.size() > (1u << 20)) break;
    }
    ::close(pair[0]);
  });
  setup().bridge->serve_connection(pair[1]);
  peer.join();
  // Answers may repeat what the request said (a command name, a body): only a secret the request
  // did not carry counts as served.
  if (input.find(kSecret) == std::string_view::npos)
    pm::fuzz::require(answer.find(kSecret) == std::string::npos, "nothing outside the scopes is served");
  return 0;
}
