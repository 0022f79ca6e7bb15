#pragma once
// Which protocol a proxy endpoint speaks: a SOCKS5 greeting, then an HTTP OPTIONS request on a
// new connection; the first bytes of the reply decide. Connect, write and read are each bounded.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/time/timings.hpp"

namespace pm::commands {

// "socks5", "http" or none. `host` must be a literal IPv4 or IPv6 address; port 0, unspecified
// and multicast addresses (IPv4-mapped forms included) answer none without connecting.
std::optional<std::string> probe_proxy_protocol(std::string_view host, std::uint16_t port,
                                                const time::Timings& timings = time::Timings::defaults());

// The reply's verdict: 05 00/01/02/FF → "socks5", "HTTP/" → "http".
std::optional<std::string> classify_probe_reply(std::string_view bytes);

}  // namespace pm::commands
