/*
 * Decides, for the launcher and for the game, whether established TCP connections go through a
 * local proxy tool, straight out, or nowhere. compute_proxy_routes picks each role's pids from the
 * process names, asks the table source for rows, names the process behind each loopback connection
 * where it can, and reduces the result to one word per role. The rows come from the kernel's text
 * tables, joined to pids by socket inode. ProxyRouteState holds the last result behind a mutex, so
 * publish_proxy_routes emits only on a change and get_proxy_routes answers without computing
 * anything.
 */
#include "bot/proxy_route.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <set>
#include <sstream>

#include "core/text/utf8.hpp"

namespace pm::bot {

namespace stdfs = std::filesystem;

namespace {

// Each pair is a fragment to look for, then the label to report: a process named "mihomo" is
// reported as "clash". The fragments must be lower case, because they are searched in names that
// lower_name has already folded. The first matching row wins, so order matters between fragments
// with different labels that can occur in one name.
constexpr std::pair<std::string_view, std::string_view> kProxyTools[] = {
    {"proxifier", "proxifier"}, {"proxycap", "proxycap"},   {"sockscap", "sockscap"},     {"proxychains", "proxychains"},
    {"clash", "clash"},         {"mihomo", "clash"},        {"flclash", "clash"},         {"v2ray", "v2ray"},
    {"xray-core", "xray"},      {"sing-box", "sing-box"},   {"hiddify", "hiddify"},       {"nekoray", "nekoray"},
    {"nekobox", "nekoray"},     {"shadowsocks", "shadowsocks"}, {"ss-local", "shadowsocks"}, {"hysteria", "hysteria"},
    {"tun2socks", "tun2socks"}, {"redsocks", "redsocks"},   {"3proxy", "3proxy"},         {"privoxy", "privoxy"},
    {"quantumult", "quantumult"},
};

// A prefix test: "ankama launcher.exe" matches too, whereas the game's name below must match
// whole. Both expect a name already in lower case.
bool is_launcher_name(std::string_view lower) { return lower.substr(0, 15) == "ankama launcher"; }
bool is_game_name(std::string_view lower) { return lower == "dofus.exe"; }

// The whole string must be hex digits that fit 32 bits: "1F90" gives 8080, while an empty string,
// a trailing character or a ninth significant digit gives none.
std::optional<std::uint32_t> hex_u32(std::string_view s) {
  std::uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// "0100007F:1F90" (v4) or 32 hex digits and a port (v6, IPv4-mapped only).
std::optional<std::pair<std::array<std::uint8_t, 4>, std::uint16_t>> endpoint(std::string_view field, bool v6,
                                                                              bool* mapped) {
  const auto colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view addr = field.substr(0, colon);
  const auto port = hex_u32(field.substr(colon + 1));
  // Checked before the cast to 16 bits at the end, which would otherwise silently wrap a larger
  // number into another port.
  if (!port || *port > 0xFFFF) return std::nullopt;
  std::string_view v4 = addr;
  // `mapped` is written only for IPv6; an IPv4 call leaves the caller's value alone.
  if (v6) {
    if (addr.size() != 32) return std::nullopt;
    *mapped = addr.substr(0, 16) == "0000000000000000" && (addr.substr(16, 8) == "FFFF0000" || addr.substr(16, 8) == "ffff0000");
    // The last 8 of the 32 digits hold the IPv4 address of a mapped row. For other rows the result
    // means nothing, so the caller must look at `mapped` first.
    v4 = addr.substr(24, 8);
  }
  if (v4.size() != 8) return std::nullopt;
  // Traced for "0100007F": the word is 0x0100007F, and taking its lowest byte first gives 127, 0,
  // 0, 1.
  const auto word = hex_u32(v4);
  if (!word) return std::nullopt;
  // The address is printed as the machine-order word of its network-order bytes.
  std::array<std::uint8_t, 4> octets{static_cast<std::uint8_t>(*word & 0xFF), static_cast<std::uint8_t>((*word >> 8) & 0xFF),
                                     static_cast<std::uint8_t>((*word >> 16) & 0xFF), static_cast<std::uint8_t>(*word >> 24)};
  return std::pair{octets, static_cast<std::uint16_t>(*port)};
}

std::optional<std::string> read_whole(const stdfs::path& path, bool* missing) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    *missing = !stdfs::exists(path, ec) && !ec;
    return std::nullopt;
  }
  // Files under /proc report a size of zero, so the text is copied until the stream ends instead
  // of being sized beforehand. An empty file gives an empty string, not none.
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

}  // namespace

json::Value proxy_routes_json(const ProxyRoutes& routes) {
  auto side = [](const RouteState& s) {
    json::Value v = json::Value::object();
    v["route"] = s.route;
    // The key is written even without a tool, as null, so a reader of the JSON finds the same
    // shape for every route.
    v["tool"] = s.tool ? json::Value(*s.tool) : json::Value(nullptr);
    return v;
  };
  json::Value out = json::Value::object();
  out["launcher"] = side(routes.launcher);
  out["game"] = side(routes.game);
  return out;
}

ProxyRoutes unknown_proxy_routes() { return ProxyRoutes{{"unknown", std::nullopt}, {"unknown", std::nullopt}}; }

ConnectionKind connection_kind(std::uint8_t a, std::uint8_t b) {
  if (a == 127) return ConnectionKind::Loopback;
  if (a == 10 || (a == 100 && b >= 64 && b <= 127) || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
      (a == 192 && b == 168))
    return ConnectionKind::Private;
  return ConnectionKind::Public;
}

std::optional<std::vector<TcpRow>> parse_proc_net_tcp(std::string_view text, bool v6, const InodeOwners& owners) {
  std::vector<TcpRow> rows;
  std::istringstream in{std::string(text)};
  std::string header;
  // The column title proves that the text is a socket table. A header with no rows under it is
  // valid and gives an empty list, which callers must keep apart from none.
  if (!std::getline(in, header) || header.find("local_address") == std::string::npos) return std::nullopt;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string x; fields >> x;) f.push_back(x);
    // Split on blanks, a data row has its local end in field 1, the remote end in 2, the state in
    // 3 and the inode in 9, hence at least ten fields. A malformed row is skipped without giving
    // up the table.
    if (f.size() < 10) continue;
    // Both start true, since endpoint sets them only for IPv6 rows.
    bool local_mapped = true, remote_mapped = true;
    auto local = endpoint(f[1], v6, &local_mapped);
    auto remote = endpoint(f[2], v6, &remote_mapped);
    auto state = hex_u32(f[3]);
    if (!local || !remote || !state) continue;
    // A row with a native IPv6 address at either end is dropped, as TcpRow has room for four
    // octets only.
    if (v6 && (!local_mapped || !remote_mapped)) continue;
    TcpRow row;
    row.state = static_cast<std::uint8_t>(*state);
    row.local = local->first;
    row.local_port = local->second;
    row.remote = remote->first;
    row.remote_port = remote->second;
    // Inode 0 marks a socket that no file holds any more, so it is not looked up. The row is still
    // kept, without an owner.
    std::uint64_t inode = 0;
    if (std::from_chars(f[9].data(), f[9].data() + f[9].size(), inode).ec == std::errc() && inode != 0)
      if (auto it = owners.find(inode); it != owners.end()) row.owner = it->second;
    rows.push_back(row);
  }
  return rows;
}

// A socket can be open in several processes, for instance after a fork. emplace keeps the first
// pid met, and directory order is unspecified, so the owner is one of the holders and not
// necessarily the one that opened it.
InodeOwners read_socket_owners(const stdfs::path& proc_root) {
  InodeOwners out;
  std::error_code ec;
  for (const auto& entry : stdfs::directory_iterator(proc_root, ec)) {
    const std::string name = entry.path().filename().string();
    std::uint32_t pid = 0;
    // Skips entries that are not processes, such as "net" or "self".
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc()) continue;
    std::error_code fd_ec;
    // If the fd directory can't be opened, the iterator starts at its end and the process simply
    // adds no sockets.
    for (const auto& fd : stdfs::directory_iterator(entry.path() / "fd", fd_ec)) {
      std::error_code link_ec;
      const std::string target = stdfs::read_symlink(fd.path(), link_ec).string();
      if (link_ec || target.rfind("socket:[", 0) != 0 || target.back() != ']') continue;
      std::uint64_t inode = 0;
      // In "socket:[12345]" the number starts after the 8 characters of the prefix and stops
      // before the closing bracket.
      if (std::from_chars(target.data() + 8, target.data() + target.size() - 1, inode).ec == std::errc())
        out.emplace(inode, pid);
    }
  }
  return out;
}

TcpTableSource system_tcp_table(stdfs::path proc_root) {
  // The closure owns a copy of the root and reads the files afresh at each call.
  return [proc_root]() -> std::optional<std::vector<TcpRow>> {
    bool missing = false;
    auto v4 = read_whole(proc_root / "net" / "tcp", &missing);
    if (!v4) return std::nullopt;
    // One owner map serves both tables. A socket closed since the table was read just ends up
    // without an owner.
    const InodeOwners owners = read_socket_owners(proc_root);
    auto rows = parse_proc_net_tcp(*v4, false, owners);
    if (!rows) return std::nullopt;
    // IPv6 may be off (no tcp6): only the IPv4 table is required.
    if (auto v6 = read_whole(proc_root / "net" / "tcp6", &missing))
      if (auto mapped = parse_proc_net_tcp(*v6, true, owners)) rows->insert(rows->end(), mapped->begin(), mapped->end());
    return rows;
  };
}

std::string lower_name(std::string_view name) {
  // g_utf8_strdown needs valid UTF-8, so bad bytes are replaced first. Its result is allocated by
  // GLib and must go back through g_free, hence the copy.
  const std::string text = text::to_utf8_lossy(name);
  gchar* lower = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out = lower ? lower : text;
  g_free(lower);
  return out;
}

std::optional<std::pair<RoleObservation, RoleObservation>> observe_proxy_connections(
    const std::vector<RouteProcess>& processes, const TcpTableSource& table) {
  // Names of all processes are kept, not just the two roles', because the far end of a loopback
  // connection may belong to any of them.
  std::map<std::uint32_t, std::string> names;
  std::set<std::uint32_t> launcher, game;
  for (const auto& p : processes) {
    std::string lower = lower_name(p.name);
    if (is_launcher_name(lower)) launcher.insert(p.pid);
    if (is_game_name(lower)) game.insert(p.pid);
    names[p.pid] = std::move(lower);
  }
  // Two default observations mean "not running", which classify_route turns into "closed"; none is
  // reserved for a table that could not be read.
  if (launcher.empty() && game.empty()) return std::pair{RoleObservation{}, RoleObservation{}};
  auto rows = table ? table() : std::nullopt;
  if (!rows) return std::nullopt;
  std::vector<TcpRow> established;
  for (const auto& r : *rows)
    if (r.state == kTcpEstablished) established.push_back(r);
  std::map<std::uint16_t, std::optional<std::uint32_t>> loopback_ports;
  for (const auto& r : established)
    if (r.local[0] == 127) loopback_ports[r.local_port] = r.owner;

  auto observe = [&](const std::set<std::uint32_t>& own) {
    RoleObservation o;
    o.running = !own.empty();
    for (const auto& r : established) {
      // A row without an owner can't be credited to either role and is left out.
      if (!r.owner || !own.count(*r.owner)) continue;
      RoleConnection c;
      c.kind = connection_kind(r.remote[0], r.remote[1]);
      if (c.kind == ConnectionKind::Loopback) {
        auto port = loopback_ports.find(r.remote_port);
        // A role connected to itself gets no peer name, nor does a port whose owner is unknown.
        if (port != loopback_ports.end() && port->second && !own.count(*port->second))
          if (auto n = names.find(*port->second); n != names.end()) c.peer_name = n->second;
      }
      o.connections.push_back(std::move(c));
    }
    return o;
  };
  return std::pair{observe(launcher), observe(game)};
}

RouteState classify_route(const RoleObservation& o) {
  if (!o.running) return {"closed", std::nullopt};
  // All connections are searched for a tool before any is judged direct, so one public connection
  // beside a proxied one still gives "proxy".
  for (const auto& c : o.connections) {
    if (!c.peer_name) continue;
    for (const auto& [fragment, label] : kProxyTools)
      if (c.peer_name->find(fragment) != std::string::npos) return {"proxy", std::string(label)};
  }
  // Connections to private or unrecognised loopback peers alone don't count as direct; they end as
  // "idle".
  for (const auto& c : o.connections)
    if (c.kind == ConnectionKind::Public) return {"direct", std::nullopt};
  return {"idle", std::nullopt};
}

ProxyRoutes compute_proxy_routes(const std::vector<RouteProcess>& processes, const TcpTableSource& table) {
  if (auto seen = observe_proxy_connections(processes, table))
    return ProxyRoutes{classify_route(seen->first), classify_route(seen->second)};
  // Reached only when the table was unreadable while at least one role ran. The process list still
  // shows whether the launcher is there, so its absence can be reported as "closed".
  const bool launcher = std::any_of(processes.begin(), processes.end(),
                                    [](const RouteProcess& p) { return is_launcher_name(lower_name(p.name)); });
  return ProxyRoutes{{launcher ? "unknown" : "closed", std::nullopt}, {"unknown", std::nullopt}};
}

std::optional<ProxyRoutes> ProxyRouteState::get() const {
  std::lock_guard lock(mutex_);
  return routes_;
}

bool ProxyRouteState::store_if_changed(const ProxyRoutes& routes) {
  std::lock_guard lock(mutex_);
  // Comparing and storing under one lock means that of two threads bringing the same new routes,
  // only one is told to announce them. The first store always counts as a change.
  if (routes_ && *routes_ == routes) return false;
  routes_ = routes;
  return true;
}

void publish_proxy_routes(const runtime::AppCoreHandle& app, const ProxyRoutes& routes) {
  if (!app) return;
  auto state = app->states().try_get<ProxyRouteState>();
  // Stored before the emit, so a listener that reacts by asking for the routes already gets the
  // new ones.
  if (!state || !state->store_if_changed(routes)) return;
  try {
    app->emit("proxy:routes", proxy_routes_json(routes));
  } catch (...) {
  }
}

json::Value get_proxy_routes(const ProxyRouteState& state) {
  return proxy_routes_json(state.get().value_or(unknown_proxy_routes()));
}

}  // namespace pm::bot
