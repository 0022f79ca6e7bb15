#pragma once
// How the game and its launcher reach the network: not running, through a known local proxy
// tool, directly, idle, or unknown. Worked out from the process list and the system's IPv4 TCP
// table (Linux: /proc/net/tcp plus the IPv4-mapped rows of /proc/net/tcp6, owners found by
// socket inode under /proc/<pid>/fd). A loopback connection is followed to the process holding
// its other end; a name containing a known tool's fragment gives "proxy" with its label.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "core/runtime/app_core.hpp"

namespace pm::bot {

struct RouteState {
  std::string route;  // "closed", "proxy", "direct", "idle", "unknown"
  std::optional<std::string> tool;
  bool operator==(const RouteState&) const = default;
};

struct ProxyRoutes {
  RouteState launcher, game;
  bool operator==(const ProxyRoutes&) const = default;
};

// {"launcher":{"route","tool"},"game":{"route","tool"}}
json::Value proxy_routes_json(const ProxyRoutes& routes);
ProxyRoutes unknown_proxy_routes();

enum class ConnectionKind { Loopback, Private, Public };
ConnectionKind connection_kind(std::uint8_t first, std::uint8_t second);

struct RoleConnection {
  ConnectionKind kind = ConnectionKind::Public;
  std::optional<std::string> peer_name;  // lower case; loopback only
  bool operator==(const RoleConnection&) const = default;
};

struct RoleObservation {
  bool running = false;
  std::vector<RoleConnection> connections;
  bool operator==(const RoleObservation&) const = default;
};

// A process as the routes see it: its id and its image name (any case).
struct RouteProcess {
  std::uint32_t pid = 0;
  std::string name;
};

// One established-or-not row of the IPv4 table; addresses as octets, ports in host order.
struct TcpRow {
  std::uint8_t state = 0;  // 1: established
  std::array<std::uint8_t, 4> local{}, remote{};
  std::uint16_t local_port = 0, remote_port = 0;
  std::optional<std::uint32_t> owner;
};
inline constexpr std::uint8_t kTcpEstablished = 1;

using InodeOwners = std::map<std::uint64_t, std::uint32_t>;
// The rows of a /proc/net/tcp (v6 = false) or /proc/net/tcp6 text (only its IPv4-mapped rows);
// owners from the inode map. None when the text is not such a table.
std::optional<std::vector<TcpRow>> parse_proc_net_tcp(std::string_view text, bool v6, const InodeOwners& owners);
// Socket inode → pid over every /proc/<pid>/fd this user may read.
InodeOwners read_socket_owners(const std::filesystem::path& proc_root = "/proc");

// The table when it can be read; none otherwise.
using TcpTableSource = std::function<std::optional<std::vector<TcpRow>>()>;
// /proc/net/tcp (required) and /proc/net/tcp6 (when present) under `proc_root`.
TcpTableSource system_tcp_table(std::filesystem::path proc_root = "/proc");

// Lower case with the full Unicode rules (invalid UTF-8 replaced first).
std::string lower_name(std::string_view name);

// None when the table cannot be read; the table is not read while neither program runs.
std::optional<std::pair<RoleObservation, RoleObservation>> observe_proxy_connections(
    const std::vector<RouteProcess>& processes, const TcpTableSource& table);
RouteState classify_route(const RoleObservation& observation);
ProxyRoutes compute_proxy_routes(const std::vector<RouteProcess>& processes, const TcpTableSource& table);

// Managed state: the routes last announced; none until the first computation.
class ProxyRouteState {
 public:
  std::optional<ProxyRoutes> get() const;
  // Stores `routes` when they differ from the held ones; answers whether they did.
  bool store_if_changed(const ProxyRoutes& routes);

 private:
  mutable std::mutex mutex_;
  std::optional<ProxyRoutes> routes_;
};

// Stores and emits "proxy:routes" when changed (a missing state or a failed emit: nothing).
void publish_proxy_routes(const runtime::AppCoreHandle& app, const ProxyRoutes& routes);
// The held routes, else both "unknown".
json::Value get_proxy_routes(const ProxyRouteState& state);

}  // namespace pm::bot
