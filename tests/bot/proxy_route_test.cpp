// Proxy routes over fixture TCP tables and a fake inode map.
#include "bot/proxy_route.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "helper_test_support.hpp"
#include "support/temp_dir.hpp"

namespace pm::bot {
namespace {

using testing::RecordingApp;

// One /proc/net/tcp row: addresses as dotted quads, the inode as given.
std::string tcp_row(int n, const std::string& local, int lport, const std::string& remote, int rport, int state,
                    std::uint64_t inode) {
  auto hex = [](const std::string& quad) {
    unsigned a, b, c, d;
    std::sscanf(quad.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    return fmt::format("{:08X}", (d << 24) | (c << 16) | (b << 8) | a);
  };
  // Ports are hexadecimal with the high digit first, unlike the addresses: 7890 prints as 1ED2.
  // The state is two hexadecimal digits, and the inode follows the uid and timeout columns in
  // decimal, so the columns before it must keep their number and order.
  return fmt::format("{:4}: {}:{:04X} {}:{:04X} {:02X} 00000000:00000000 00:00000000 00000000  1000        0 {} 1 0 20 4 30 10 -1\n",
                     n, hex(local), lport, hex(remote), rport, state, inode);
}
const std::string kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// A table: rows of (owner pid, local, lport, remote, rport, state).
struct Row {
  std::uint32_t pid;
  std::string local;
  int lport;
  std::string remote;
  int rport;
  // 1 is an established connection in the kernel's numbering, so cases give a state only when they
  // need another one.
  int state = 1;
};

// Row i gets inode 1000 + i and the owner map ties that inode to the row's pid, so the second row
// of a case has inode 1001. The returned source holds its own copies of text and owners, but only
// a pointer to the counter, which must outlive it.
TcpTableSource table_of(const std::vector<Row>& rows, int* reads = nullptr) {
  std::string text = kHeader;
  InodeOwners owners;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    text += tcp_row(static_cast<int>(i), rows[i].local, rows[i].lport, rows[i].remote, rows[i].rport, rows[i].state, 1000 + i);
    owners[1000 + i] = rows[i].pid;
  }
  return [text, owners, reads]() {
    // Counted on entry, before any parsing, so the total tells how often the source was called and
    // not how many rows came out.
    if (reads) ++*reads;
    return parse_proc_net_tcp(text, false, owners);
  };
}

// The cases below name these processes by pid alone: 10 is the game, 20 the launcher, and 30, 40
// and 50 are possible owners of a local proxy port. A changed pid here has to be changed in the
// rows too.
const std::vector<RouteProcess> kGameAndLauncher{{10, "Dofus.exe"}, {20, "Ankama Launcher.exe"}, {30, "Clash for Windows.exe"},
                                                {40, "FlClash.exe"}, {50, "xray.exe"}};

TEST(ProxyRoutes, CasesOverFixtureTables) {
  struct Case {
    std::string name;
    std::vector<RouteProcess> processes;
    std::vector<Row> rows;
    // The launcher comes first in each expected pair. Empty braces as second member mean that no
    // tool is named, which the JSON form shows as null.
    RouteState launcher, game;
  };
  const std::vector<Case> cases{
      {"neither running", {{30, "clash.exe"}}, {}, {"closed", {}}, {"closed", {}}},
      {"game through Clash for Windows", kGameAndLauncher,
       {{10, "127.0.0.1", 50000, "127.0.0.1", 7890}, {30, "127.0.0.1", 7890, "127.0.0.1", 50000}, {30, "10.0.0.2", 5, "8.8.8.8", 443}},
       {"idle", {}}, {"proxy", "clash"}},
      {"FlClash matched as clash", kGameAndLauncher,
       {{10, "127.0.0.1", 50001, "127.0.0.1", 7891}, {40, "127.0.0.1", 7891, "127.0.0.1", 50001}}, {"idle", {}}, {"proxy", "clash"}},
      {"xray.exe is no known tool", kGameAndLauncher,
       {{10, "127.0.0.1", 50002, "127.0.0.1", 1080}, {50, "127.0.0.1", 1080, "127.0.0.1", 50002}, {10, "10.0.0.2", 6, "1.2.3.4", 5555}},
       {"idle", {}}, {"direct", {}}},
      {"launcher talking to itself", kGameAndLauncher,
       {{20, "127.0.0.1", 6000, "127.0.0.1", 6001}, {20, "127.0.0.1", 6001, "127.0.0.1", 6000}}, {"idle", {}}, {"idle", {}}},
      {"private address only", kGameAndLauncher, {{10, "192.168.1.2", 7, "192.168.1.10", 5555}}, {"idle", {}}, {"idle", {}}},
      {"shared address space", kGameAndLauncher, {{10, "10.0.0.2", 7, "100.70.0.1", 5555}}, {"idle", {}}, {"idle", {}}},
      {"just outside it", kGameAndLauncher, {{10, "10.0.0.2", 7, "100.20.0.1", 5555}}, {"idle", {}}, {"direct", {}}},
      {"not established", kGameAndLauncher, {{10, "10.0.0.2", 7, "8.8.4.4", 443, 6}}, {"idle", {}}, {"idle", {}}},
      {"lower-case dofus.exe counts here", {{11, "dofus.exe"}}, {{11, "10.0.0.2", 7, "8.8.4.4", 443}}, {"closed", {}}, {"direct", {}}},
  };
  for (const auto& c : cases) {
    // Starts at zero for each case, so the count belongs to one computation.
    int reads = 0;
    const auto routes = compute_proxy_routes(c.processes, table_of(c.rows, &reads));
    EXPECT_EQ(routes.launcher, c.launcher) << c.name;
    EXPECT_EQ(routes.game, c.game) << c.name;
    // With no launcher and no game among the processes both answers are "closed" already, and the
    // table must not be read at all. A running clash.exe does not change that.
    if (c.name == "neither running") {
      EXPECT_EQ(reads, 0);
    }
  }
  // Unreadable table: the game "unknown", the launcher "unknown" only while it runs.
  const TcpTableSource unreadable = [] { return std::optional<std::vector<TcpRow>>(); };
  EXPECT_EQ(compute_proxy_routes({{10, "Dofus.exe"}}, unreadable),
            (ProxyRoutes{{"closed", {}}, {"unknown", {}}}));
  // Both processes run in this list, so both routes come out unknown, the same value that stands
  // for "nothing computed yet".
  EXPECT_EQ(compute_proxy_routes(kGameAndLauncher, unreadable), unknown_proxy_routes());
}

TEST(ProxyRoutes, ReadsProcNetTablesWithMappedRowsAndInodeOwners) {
  test::TempDir proc;
  // Our own process, with one socket; the tcp6 file holds a mapped row and a true IPv6 row.
  proc.write("net/tcp", kHeader + tcp_row(0, "10.0.0.2", 40000, "8.8.8.8", 443, 1, 777));
  proc.write("net/tcp6",
             "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
             "tm->when retrnsmt   uid  timeout inode\n"
             "   0: 0000000000000000FFFF00000100007F:1F90 0000000000000000FFFF00000100007F:C350 01 00000000:00000000 "
             "00:00000000 00000000  1000        0 778 1 0 20 4 30 10 -1\n"
             "   1: 00000000000000000000000001000000:1F91 00000000000000000000000001000000:C351 01 00000000:00000000 "
             "00:00000000 00000000  1000        0 779 1 0 20 4 30 10 -1\n");
  std::filesystem::create_directories(proc.path() / "42" / "fd");
  // The link target does not exist as a file; only its text matters, as with real /proc
  // descriptors. Inode 777 in it matches the tcp row, and the directory name 42 gives the owner.
  std::filesystem::create_symlink("socket:[777]", proc.path() / "42" / "fd" / "3");
  std::filesystem::create_symlink("socket:[778]", proc.path() / "42" / "fd" / "4");
  // A descriptor that is no socket must be passed over without disturbing the two others.
  std::filesystem::create_symlink("/dev/null", proc.path() / "42" / "fd" / "5");
  // The first call only builds a source for this root; the second pair of parentheses does the
  // reading.
  const auto rows = system_tcp_table(proc.path())();
  ASSERT_TRUE(rows);
  // Three rows were written and two remain: the one from tcp, then the mapped one from tcp6. The
  // ::1 row is left out.
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].remote, (std::array<std::uint8_t, 4>{8, 8, 8, 8}));
  EXPECT_EQ((*rows)[0].remote_port, 443);
  EXPECT_EQ((*rows)[0].owner, 42u);
  EXPECT_EQ((*rows)[1].local, (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
  EXPECT_EQ((*rows)[1].local_port, 8080);
  EXPECT_EQ((*rows)[1].remote_port, 50000);
  EXPECT_EQ((*rows)[1].owner, 42u);
  // No tcp file at all: unreadable.
  test::TempDir empty;
  // An empty optional, not an empty table: the caller has to tell "could not read" from "no
  // connections".
  EXPECT_FALSE(system_tcp_table(empty.path())());
  // The accented capital must be lowered as well, which a plain ASCII conversion would leave as it
  // is.
  EXPECT_EQ(lower_name("ÉCLAIR Proxy.EXE"), "éclair proxy.exe");
}

TEST(ProxyRoutes, PublishEmitsOnChangeOnlyAndTheCommandAnswersUnknownFirst) {
  RecordingApp events;
  auto state = std::make_shared<ProxyRouteState>();
  // Publishing is given the app and not the state, so the state is registered before the first
  // publish.
  events.app->states().manage(state);
  EXPECT_EQ(json::to_compact(get_proxy_routes(*state)),
            R"({"launcher":{"route":"unknown","tool":null},"game":{"route":"unknown","tool":null}})");
  const ProxyRoutes closed{{"closed", {}}, {"closed", {}}};
  // The first publish differs from the initial unknown and emits, the second repeats it and stays
  // silent, and the third changes only the game and emits again: two events from three calls.
  publish_proxy_routes(events.app, closed);
  publish_proxy_routes(events.app, closed);
  publish_proxy_routes(events.app, ProxyRoutes{{"closed", {}}, {"proxy", "clash"}});
  ASSERT_EQ(events.count("proxy:routes"), 2u);
  EXPECT_EQ(json::to_compact(events.payloads("proxy:routes")[1]),
            R"({"launcher":{"route":"closed","tool":null},"game":{"route":"proxy","tool":"clash"}})");
}

}  // namespace
}  // namespace pm::bot
