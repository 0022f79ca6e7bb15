// The single-instance socket, as a later start (or anything else of this user) speaks to it, and
// the deep-link rule applied to what a later start hands over.
//
// Input: one byte of mode, then the bytes. Mode 0 sends the bytes to the running instance's
// socket as they are; mode 1 splits them at NUL into a command line and sends it as a later
// start does. Beyond not crashing: the instance answers "ok" exactly to a start it hands on, and
// hands on the command line it was sent; whatever it was sent, it still answers the data-root
// question afterwards; a deep link is a command line of the program and one URL of a configured
// scheme, its scheme in lower case, read again the same.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "fuzz_support.hpp"
#include "shell/plugins/deep_link.hpp"
#include "shell/plugins/single_instance.hpp"

namespace {

namespace stdfs = std::filesystem;
using pm::fuzz::require;

constexpr std::string_view kDataRoot = "/data/root";

struct Instance {
  std::mutex mutex;
  std::vector<pm::shell::SecondStart> starts;
  std::unique_ptr<pm::shell::InstanceServer> server;
};

Instance& instance() {
  static Instance* const it = [] {
    auto* i = new Instance;
    pm::shell::InstanceOptions options;
    options.identifier = "fuzz";
    options.folder = pm::fuzz::scratch() / "instance";
    options.io_timeout = std::chrono::milliseconds(500);
    options.data_root = [] { return std::optional<std::string>(kDataRoot); };
    auto claim = pm::shell::claim_instance(options, {{"pellmora"}, "/"}, [i](pm::shell::SecondStart start) {
      std::lock_guard lock(i->mutex);
      i->starts.push_back(std::move(start));
    });
    if (!claim || !claim->server) pm::fuzz::broken("the fuzzer's own instance starts");
    i->server = std::move(claim->server);
    return i;
  }();
  return *it;
}

// Sends `bytes`, ends the sending side, and answers everything the instance replied.
std::string exchange(std::string_view bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  require(fd >= 0, "a socket opens");
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const auto path = instance().server->socket_path().string();
  std::memcpy(addr.sun_path, path.c_str(), std::min(path.size() + 1, sizeof addr.sun_path - 1));
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  require(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "the instance accepts a connection");
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;  // libFuzzer's own timer interrupts calls
    if (n <= 0) break;  // the instance may close as soon as it has its line
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

// The start handed on, if any. The instance serves one connection at a time and hands a start
// on before it accepts the next, so once it has answered a later question this is settled.
std::optional<pm::shell::SecondStart> take_start() {
  auto& i = instance();
  std::lock_guard lock(i.mutex);
  if (i.starts.empty()) return std::nullopt;
  require(i.starts.size() == 1, "one line hands on one start");
  auto start = std::move(i.starts.front());
  i.starts.clear();
  return start;
}

void deep_link(const std::vector<std::string>& argv) {
  static const pm::shell::DeepLinks links({"pellmora", "pellmora-dev"});
  const auto link = links.link_of(argv);
  if (!link) return;
  require(argv.size() == 2, "a link is the program and one URL");
  const auto scheme = link->substr(0, link->find(':'));
  require(scheme == "pellmora" || scheme == "pellmora-dev", "a link has a configured scheme");
  require(link->size() == argv[1].size(), "a link keeps its text");
  require(pm::shell::parse_url(*link) == link, "a link read again stays as read");
}

void seeds(const pm::fuzz::SeedSink& seed) {
  const auto with = [&](char mode, std::string_view name, std::string_view bytes) {
    seed(name, std::string(1, mode) + std::string(bytes));
  };
  with(0, "start", R"({"argv":["/usr/bin/pellmora","pellmora://auth/callback?code=1"],"cwd":"/home/u"})" "\n");
  with(0, "probe", R"({"probe":"dataRoot"})" "\n");
  with(0, "two-lines", "{\"probe\":\"dataRoot\"}\n{\"argv\":[],\"cwd\":\"/\"}\n");
  with(0, "no-newline", R"({"argv":["a"],"cwd":"/"})");
  with(0, "wrong-types", R"({"argv":"a","cwd":1})" "\n");
  with(0, "nested", R"({"argv":[["a"]],"cwd":"/","probe":{"x":1}})" "\n");
  with(0, "not-json", "ok\n");
  with(0, "bad-utf8", "{\"argv\":[\"\xC3\x28\"],\"cwd\":\"/\"}\n");
  with(0, "escaped-nul", R"({"argv":["a\u0000b"],"cwd":"/"})" "\n");
  with(1, "link", std::string("/usr/bin/pellmora\0pellmora://open/route?id=3", 44));
  with(1, "link-upper", std::string("prog\0PELLMORA-DEV:x", 19));
  with(1, "link-space", std::string("prog\0pellmora://a b", 19));
  with(1, "link-other", std::string("prog\0https://example.com/", 25));
  with(1, "link-extra", std::string("prog\0pellmora://a\0--flag", 24));
  with(1, "program-only", "prog");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked(seeds);
  (void)instance();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 64 * 1024) return -1;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string sent = bytes;
  std::optional<std::vector<std::string>> argv;
  if (data[0] & 1) {
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
      const auto nul = bytes.find('\0', at);
      parts.push_back(bytes.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
      if (nul == std::string::npos) break;
      at = nul + 1;
    }
    const pm::json::Value line{{"argv", parts}, {"cwd", "/"}};
    sent = line.dump(-1, ' ', false, pm::json::Value::error_handler_t::replace) + "\n";
    // What the instance can be handed: the command line as the line carries it.
    argv = pm::json::Value::parse(sent).at("argv").get<std::vector<std::string>>();
    deep_link(parts);
  }

  const auto reply = exchange(sent);
  require(reply.empty() || reply == "ok\n" || reply.rfind("{\"dataRoot\":", 0) == 0, "the instance answers ok, a data root or nothing");
  const auto probe = exchange("{\"probe\":\"dataRoot\"}\n");
  require(probe == "{\"dataRoot\":\"/data/root\"}\n", "the instance still answers after any line");

  const auto start = take_start();
  if (reply == "ok\n") require(start.has_value(), "a start answered ok is handed on");
  // Bytes after the line are left unread, and a socket closed over unread bytes resets the
  // connection, which may lose the answer: only a line sent alone is sure to hear it.
  const auto newline = sent.find('\n');
  if (start && newline + 1 == sent.size()) require(reply == "ok\n", "a start handed on is answered ok");
  if (argv) require(start && start->argv == *argv && start->cwd == "/", "a later start's command line is handed on as sent");
  if (start) deep_link(start->argv);
  return 0;
}
