// The proxy settings' protocol probe (probe_proxy_protocol).
#include "commands/proxy_probe.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "app/command_table.hpp"
#include "commands/families.hpp"
#include "core/proc/fd.hpp"
#include "platform/socket_io.hpp"

namespace pm::commands {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSocks5Greeting("\x05\x01\x00", 3);
constexpr std::string_view kHttpOptions = "OPTIONS * HTTP/1.0\r\n\r\n";

// Refused without connecting: unspecified and multicast, also in their IPv4-mapped form.
bool refused_v4(const in_addr& a) {
  const auto first = static_cast<std::uint8_t>(ntohl(a.s_addr) >> 24);
  return a.s_addr == 0 || (first >= 224 && first <= 239);
}

bool refused_v6(const in6_addr& a) {
  if (IN6_IS_ADDR_UNSPECIFIED(&a) || a.s6_addr[0] == 0xFF) return true;
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    in_addr v4{};
    std::memcpy(&v4.s_addr, a.s6_addr + 12, 4);
    return refused_v4(v4);
  }
  return false;
}

std::optional<std::string> probe_endpoint(const sockaddr_storage& addr, socklen_t len, std::string_view payload,
                                          const time::Timings& t) {
  proc::Fd fd(::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::nullopt;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), len) != 0) {
    if (errno != EINPROGRESS) return std::nullopt;
    if (!platform::wait_socket(fd.get(), POLLOUT, Clock::now() + t.proxy_probe_connect)) return std::nullopt;
    int error = 0;
    socklen_t elen = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &elen) != 0 || error != 0) return std::nullopt;
  }
  if (!platform::send_all(fd.get(), payload, Clock::now() + t.proxy_probe_write)) return std::nullopt;
  const auto read_deadline = Clock::now() + t.proxy_probe_read;
  char buffer[16];
  for (;;) {
    if (!platform::wait_socket(fd.get(), POLLIN, read_deadline)) return std::nullopt;
    const ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return std::nullopt;
    return classify_probe_reply(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

}  // namespace

std::optional<std::string> classify_probe_reply(std::string_view b) {
  if (b.size() < 2) return std::nullopt;
  const auto method = static_cast<unsigned char>(b[1]);
  if (b[0] == 5 && (method <= 2 || method == 0xFF)) return "socks5";
  if (b.size() >= 5 && b.substr(0, 5) == "HTTP/") return "http";
  return std::nullopt;
}

std::optional<std::string> probe_proxy_protocol(std::string_view host, std::uint16_t port, const time::Timings& t) {
  if (port == 0) return std::nullopt;
  const std::string text(host);
  sockaddr_storage addr{};
  socklen_t len = 0;
  in_addr v4{};
  in6_addr v6{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    if (refused_v4(v4)) return std::nullopt;
    auto* sin = reinterpret_cast<sockaddr_in*>(&addr);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port);
    sin->sin_addr = v4;
    len = sizeof(sockaddr_in);
  } else if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    if (refused_v6(v6)) return std::nullopt;
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&addr);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port);
    sin6->sin6_addr = v6;
    len = sizeof(sockaddr_in6);
  } else {
    return std::nullopt;
  }
  if (auto found = probe_endpoint(addr, len, kSocks5Greeting, t)) return found;
  return probe_endpoint(addr, len, kHttpOptions, t);
}

void register_proxy_probe_commands(app::CommandTable& table) {
  table.async("probe_proxy_protocol", [](app::Call& c) {
    const auto host = c.arg<std::string>("host");
    const auto port = c.arg<std::uint16_t>("port");
    return probe_proxy_protocol(host, port);
  });
}

}  // namespace pm::commands
