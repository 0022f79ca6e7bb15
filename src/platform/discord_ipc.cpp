/*
 * Talks to a local Discord server over a Unix socket in length-prefixed JSON frames. Connecting
 * walks the candidate folders and socket numbers, keeps the first socket whose peer has the
 * expected uid, then exchanges the handshake; activity requests afterwards use that same socket
 * and are matched to their replies by nonce. The descriptors are non-blocking, and waits are
 * measured against a deadline computed once per operation, so the steps of one operation share a
 * single time budget.
 */
#include "platform/discord_ipc.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/text/utf8.hpp"
#include "platform/socket_io.hpp"

namespace pm::platform {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The order is the search priority: a variable that is unset or empty adds nothing, and /tmp comes
// last.
std::vector<stdfs::path> discord_ipc_folders() {
  std::vector<stdfs::path> out;
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) {
    out.emplace_back(xdg);
    out.push_back(stdfs::path(xdg) / "app" / "com.discordapp.Discord");
    out.push_back(stdfs::path(xdg) / "snap.discord");
  }
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) out.emplace_back(tmp);
  out.emplace_back("/tmp");
  return out;
}

namespace {

// Connects without blocking past `deadline`: a server that does not accept (its backlog full)
// makes a blocking connect wait without any limit.
bool connect_by(int fd, const sockaddr_un& addr, Clock::time_point deadline) {
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EINPROGRESS) {
      if (!wait_socket(fd, POLLOUT, deadline)) return false;
      // Becoming writable only says that the attempt has ended; SO_ERROR tells whether it
      // succeeded.
      int error = 0;
      socklen_t len = sizeof error;
      return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
    }
    if (errno != EAGAIN) return false;
    // A full backlog: a Unix socket gives no readiness to wait for, so try again shortly.
    if (Clock::now() >= deadline) return false;
    ::usleep(10'000);
  }
}

// Any failure gives an empty Fd, which lets connect simply move on to the next candidate.
proc::Fd open_socket(const stdfs::path& path, uid_t peer_uid, Clock::time_point deadline) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  // The terminating NUL must fit too: with a 108-byte sun_path, 107 characters pass and 108 are
  // refused rather than cut.
  if (p.size() >= sizeof addr.sun_path) return {};
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  proc::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return {};
  if (!connect_by(fd.get(), addr, deadline)) return {};
  // Only a server of this user may get our client id.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != peer_uid) return {};
  return fd;
}

// Gathers exactly size bytes over as many short reads as it takes. It waits only when the socket
// has nothing to give; end of stream, an error or a passed deadline answers false.
bool read_exact(int fd, char* out, std::size_t size, Clock::time_point deadline) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd, out + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_socket(fd, POLLIN, deadline)) continue;
    return false;
  }
  return true;
}

// Shifting byte by byte gives little-endian order whatever the host's own order. Opcode 1 with 300
// bytes of JSON starts 01 00 00 00 2C 01 00 00.
std::string frame(std::uint32_t opcode, const std::string& json) {
  std::string out(8, '\0');
  const auto len = static_cast<std::uint32_t>(json.size());
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<char>((opcode >> (8 * i)) & 0xFF);
    out[4 + i] = static_cast<char>((len >> (8 * i)) & 0xFF);
  }
  return out + json;
}

// Upper bound on the length a peer may announce, checked before the body is allocated.
constexpr std::uint32_t kMaxFrame = 64 * 1024;

}  // namespace

std::string loggable_discord_message(std::string_view message) {
  constexpr std::size_t kMaxChars = 160;
  const std::string text = text::to_utf8_lossy(message);
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The text is well-formed UTF-8 by now, so the lead byte alone gives the length: 0xC3 means 2
    // bytes, 0xE2 means 3, 0xF0 means 4. Counting whole characters keeps the cut from splitting
    // one.
    const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (chars == kMaxChars) {
      out += "…";
      break;
    }
    // Control characters (line breaks among them) become spaces: one message, one log line.
    if (c < 0x20 || c == 0x7F) out += ' ';
    else out.append(text, i, len);
    i += len;
    ++chars;
  }
  return out;
}

Result<void> DiscordClient::connect(std::chrono::milliseconds handshake_limit) {
  // One limit for all of it: finding the socket, connecting, the handshake.
  const auto deadline = Clock::now() + handshake_limit;
  proc::Fd fd;
  for (const auto& folder : discord_ipc_folders()) {
    // The clock is tested before each attempt, so once the limit has passed the remaining numbers
    // are skipped in every folder.
    for (int i = 0; i < 10 && !fd && Clock::now() < deadline; ++i)
      fd = open_socket(folder / ("discord-ipc-" + std::to_string(i)), peer_uid_, deadline);
    if (fd) break;
  }
  if (!fd) return fail("Discord introuvable");
  const std::string hello = json::to_compact(json::Value{{"v", 1}, {"client_id", application_id_}});
  if (!send_all(fd.get(), frame(0, hello), deadline)) return fail("poignée de main non envoyée");
  // read_frame reads from socket_, so the descriptor moves there before the answer is awaited; a
  // refused handshake empties it again, and connected() then answers false.
  socket_ = std::move(fd);
  auto answer = read_frame(deadline);
  if (!answer.ok() || answer->first != 1 || !answer->second.is_object() || answer->second.value("evt", json::Value()) != "READY") {
    socket_ = proc::Fd();
    return fail(answer.ok() ? std::string("poignée de main refusée") : answer.error());
  }
  return {};
}

// Expects the stream to stand at the start of a frame: 8 header bytes, then as many body bytes as
// the header announces. A body that does not parse as JSON is a failure, whatever its opcode.
Result<std::pair<std::uint32_t, json::Value>> DiscordClient::read_frame(Clock::time_point deadline) {
  char header[8];
  if (!read_exact(socket_.get(), header, sizeof header, deadline)) return fail("pas de réponse de Discord");
  std::uint32_t opcode = 0, length = 0;
  for (int i = 0; i < 4; ++i) {
    // The step through unsigned char matters where char is signed: a byte such as 0x80 would
    // otherwise widen with all its upper bits set and spoil the value.
    opcode |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[i])) << (8 * i);
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[4 + i])) << (8 * i);
  }
  if (length > kMaxFrame) return fail("réponse trop longue");
  std::string body(length, '\0');
  if (length && !read_exact(socket_.get(), body.data(), length, deadline)) return fail("réponse tronquée");
  auto parsed = json::try_parse(body);
  if (!parsed) return fail("réponse illisible");
  return std::pair{opcode, std::move(*parsed)};
}

Result<void> DiscordClient::set_activity(const json::Value& activity, std::chrono::milliseconds limit) {
  if (!socket_) return fail("non connecté");
  const auto deadline = Clock::now() + limit;
  // Incremented before use, so the first request carries "1". It is sent as a string, and the
  // reply must hold the same string to match.
  const std::string nonce = std::to_string(++nonce_);
  json::Value request{{"cmd", "SET_ACTIVITY"},
                      {"args", json::Value{{"pid", static_cast<std::int64_t>(::getpid())}, {"activity", activity}}},
                      {"nonce", nonce}};
  if (!send_all(socket_.get(), frame(1, json::to_compact(request)), deadline)) return fail("envoi impossible");
  for (;;) {  // other frames (events) may come before our reply
    // Each pass keeps the original deadline; a frame that is not ours does not restart the limit.
    auto reply = read_frame(deadline);
    if (!reply.ok()) return fail(reply.error());
    if (reply->first == 2) return fail("Discord a fermé la connexion");
    const json::Value& v = reply->second;
    if (!v.is_object() || v.value("nonce", json::Value()) != nonce) continue;
    if (v.value("evt", json::Value()) == "ERROR") {
      const json::Value data = v.value("data", json::Value::object());
      // The types are tested before use, since the server decides what data holds; anything but a
      // string message ends in the fixed text.
      const json::Value message = data.is_object() ? data.value("message", json::Value()) : json::Value();
      return fail(message.is_string() ? loggable_discord_message(message.get<std::string>()) : std::string("activité refusée"));
    }
    return {};
  }
}

// Does nothing when not connected, so it can be called twice. The goodbye is a best effort of at
// most about 200 ms, and the socket is dropped whether or not it went out.
void DiscordClient::close() {
  if (!socket_) return;
  (void)send_all(socket_.get(), frame(2, "{}"), Clock::now() + std::chrono::milliseconds(200));
  socket_ = proc::Fd();
}


}  // namespace pm::platform
