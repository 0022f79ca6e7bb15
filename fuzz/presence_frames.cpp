// The frames of the Discord presence socket: what a server answers to the handshake and to
// SET_ACTIVITY, read by the presence client over a real Unix socket of this process, and the
// server's messages made loggable.
//
// Input: the server's bytes after the handshake, all sent at once before the server closes its
// side (so a frame cut short ends at once instead of waiting out the limit); the client's
// SET_ACTIVITY carries the nonce "1". Beyond not crashing: the handshake holds only on a READY
// answer; every failure is a short loggable text; a loggable message is UTF-8 without control
// characters and at most 160 characters and its mark.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"
#include "platform/discord_ipc.hpp"

namespace {

using pm::fuzz::require;

std::string frame(std::uint32_t opcode, std::string_view json) {
  std::string out(8, '\0');
  const auto len = static_cast<std::uint32_t>(json.size());
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<char>((opcode >> (8 * i)) & 0xFF);
    out[4 + i] = static_cast<char>((len >> (8 * i)) & 0xFF);
  }
  return out + std::string(json);
}

std::size_t code_points(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void loggable(std::string_view text) {
  const auto out = pm::platform::loggable_discord_message(text);
  require(pm::text::is_valid_utf8(out), "a loggable message is UTF-8");
  for (const char c : out) require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a loggable message has no control character");
  require(code_points(out) <= 161, "a loggable message is at most 160 characters and its mark");
}

// The server's socket, listening in this process's runtime folder for the whole run.
int listener() {
  static const int fd = [] {
    const auto dir = pm::fuzz::scratch() / "runtime";
    std::filesystem::create_directories(dir);
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ::setenv("TMPDIR", dir.c_str(), 1);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (dir / "discord-ipc-0").string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 4) != 0)
      pm::fuzz::broken("the presence server cannot listen");
    return s;
  }();
  return fd;
}

void serve(int server, std::string bytes) {
  const int peer = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) return;
  char header[8];
  if (::recv(peer, header, sizeof header, MSG_WAITALL) == sizeof header) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[4 + i])) << (8 * i);
    std::string hello(length, '\0');
    if (length) (void)::recv(peer, hello.data(), length, MSG_WAITALL);
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::send(peer, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
  }
  ::shutdown(peer, SHUT_WR);
  char drain[4096];
  while (::recv(peer, drain, sizeof drain, 0) > 0) {
  }
  ::close(peer);
}

void session(std::string_view bytes) {
  const int server = listener();
  std::thread peer(serve, server, std::string(bytes));
  pm::platform::DiscordClient client("1234567890");
  const auto connected = client.connect(std::chrono::milliseconds(500));
  if (connected.ok()) {
    require(client.connected(), "a handshake that holds leaves the client connected");
    const auto set = client.set_activity(pm::json::Value{{"details", "Forêt d'Astrub"}}, std::chrono::milliseconds(500));
    if (!set.ok()) loggable(set.error());
    client.close();
  } else {
    require(!client.connected(), "a refused handshake leaves no socket open");
    require(code_points(connected.error()) <= 161, "a failure is a short text");
  }
  peer.join();
}

void seeds(const pm::fuzz::SeedSink& seed) {
  const std::string ready = frame(1, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1,"user":{"username":"eni"}}})");
  seed("ready-ok", ready + frame(1, R"({"cmd":"SET_ACTIVITY","nonce":"1","data":{}})"));
  seed("ready-event-first", ready + frame(1, R"({"evt":"ACTIVITY_JOIN"})") + frame(1, R"({"nonce":"1","evt":null})"));
  seed("ready-error", ready + frame(1, "{\"nonce\":\"1\",\"evt\":\"ERROR\",\"data\":{\"code\":4000,\"message\":\"bad\\nthing \\u0007 " + std::string(300, 'x') + "\"}}"));
  seed("ready-close", ready + frame(2, R"({"code":1000,"message":"bye"})"));
  seed("refused", frame(2, R"({"code":4000,"message":"Invalid Client ID"})"));
  seed("too-long", std::string("\1\0\0\0\xFF\xFF\xFF\x7F", 8));
  seed("cut", ready.substr(0, 12));
  seed("not-json", frame(1, "READY"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 128 * 1024) return -1;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  loggable(bytes.substr(0, 4096));
  session(bytes);
  return 0;
}
