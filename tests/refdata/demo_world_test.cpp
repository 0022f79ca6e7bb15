// The demo world of pellmora-gen-world: one seed gives the same bytes; its five archives install
// through the real download and unpack paths from a loopback HTTPS server and probe as
// installed; the snapshot installs fresh and again over itself; every world query of the
// application then answers for world 1 what the manifest's facts say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "app/support_binaries.hpp"
#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "install_harness.hpp"
#include "refdata/digest.hpp"
#include "refdata/install.hpp"
#include "refdata/probe.hpp"
#include "refdata/snapshot_install.hpp"
#include "support/scoped_env.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"
#include "world_gen/output.hpp"
#include "world_gen/world.hpp"

namespace pm::refdata {
namespace {

namespace stdfs = std::filesystem;
using json::Value;

// The seed is the one thing callers vary, so two outputs made through here can differ by nothing
// else in their options. The flag beside it stays true, and a test that builds the world in memory
// has to pass the same pair to get the same world.
worldgen::OutputOptions small_world(std::uint64_t seed) {
  worldgen::OutputOptions o;
  o.world = {seed, true};
  // PELLMORA_SOURCE_DIR comes from the build, which makes the path independent of the directory
  // the test is started from.
  o.fakebot = stdfs::path(PELLMORA_SOURCE_DIR) / "tests" / "fakes" / "fakebot.py";
  return o;
}

// Keys are paths relative to the given folder, so trees under two different temporary directories
// can be compared name by name. Whole contents are held in memory. Directories are skipped, so an
// empty folder leaves no trace in the result.
std::map<std::string, std::string> files_under(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[stdfs::relative(e.path(), dir).string()] = *fs::read_file(e.path());
  return out;
}

// One generated world for the whole suite.
class DemoWorld : public ::testing::Test {
 protected:
  // gtest calls this once before the first test of the suite. The directory has to exist before
  // write_world fills it, and it must outlive the tests, which go on reading generated files from
  // it. That is why both objects are kept behind static pointers until the teardown.
  static void SetUpTestSuite() {
    out_ = new test::TempDir();
    manifest_ = new Value(worldgen::write_world(small_world(5), out_->path()));
  }
  static void TearDownTestSuite() {
    delete manifest_;
    delete out_;
  }
  // The tests share this one manifest, and facts() refers into the same object. Changing it in one
  // test would change what the later ones compare against.
  static const Value& manifest() { return *manifest_; }
  static const Value& facts() { return (*manifest_)["facts"]; }
  static stdfs::path out() { return out_->path(); }

  // The entries with their download address on the loopback server.
  std::vector<ComponentEntry> serve(testing::InstallHarness& h) const {
    // The body of an entry has to be registered under the same /files/<key> path that its url
    // names. Digest and size are copied from the manifest and not computed here, so the entry
    // carries what the generator stated about its archive.
    std::vector<ComponentEntry> entries;
    for (const auto& e : manifest()["entries"]) {
      const std::string key = e["key"].get<std::string>();
      h.server.body("/files/" + key, *fs::read_file(out() / e["file"].get<std::string>()));
      entries.push_back({key, e["target"].get<std::string>(),
                         h.server.url(std::string(kAllowedComponentHosts[0]), "/files/" + key),
                         e["sha256"].get<std::string>(), e["size"].get<std::uint64_t>(),
                         e["version"].get<std::string>()});
    }
    return entries;
  }

  // Installs every entry into <dir>/root the way the application does; answers the entries.
  std::vector<ComponentEntry> install_all(testing::InstallHarness& h) const {
    // The harness owns the directory and the server, so the installed root lasts as long as the
    // harness of the calling test. The topology folder is made up front, before the loop installs
    // anything.
    const stdfs::path root = h.dir / "root";
    stdfs::create_directories(root / "topology");
    auto entries = serve(h);
    for (const auto& e : entries) {
      // The reference snapshot is merged into topology/topology.db and has an installer of its
      // own; the other entries take the general one. A failure is recorded with EXPECT, so the
      // remaining entries are still tried and the report names each key that failed.
      auto done = e.key == kReferenceComponentKey ? install_topology_refdata(h.env, root, e)
                                                  : install_component(h.env, root, e);
      EXPECT_TRUE(done) << e.key << ": " << (done ? "" : done.error());
    }
    return entries;
  }

  // Inline statics are defined right here, without a separate definition outside the class. They
  // are null until SetUpTestSuite has run.
  static inline test::TempDir* out_ = nullptr;
  static inline Value* manifest_ = nullptr;
  // An ordinary member, because gtest builds a new fixture object for each test and the scope is
  // then opened and closed with it. The tests hand the data root over themselves, through an
  // install argument, the environment of a child process or --data-root.
  test::ScopedEnv no_dev{"PM_DATA_ROOT", nullptr};
};

// The second world goes to another directory, so equal manifests also show that the output path
// does not leak into them. File bytes are compared for components and gamedb; the tls folder is
// not part of this comparison.
TEST_F(DemoWorld, OneSeedGivesTheSameBytesAndAnotherSeedAnotherWorld) {
  test::TempDir again, other;
  const Value second = worldgen::write_world(small_world(5), again.path());
  const Value third = worldgen::write_world(small_world(6), other.path());
  EXPECT_EQ(second, manifest());
  for (const char* folder : {"components", "gamedb"}) {
    const auto a = files_under(out() / folder), b = files_under(again.path() / folder);
    // Equal sizes plus finding each name of a in b means both trees have the same set of names.
    // The check has to stop the test, or a name missing from b would make at() throw.
    ASSERT_EQ(a.size(), b.size()) << folder;
    // Comparing inside EXPECT_TRUE keeps the binary contents out of the failure message, which
    // then shows just the file name.
    for (const auto& [name, bytes] : a) EXPECT_TRUE(b.at(name) == bytes) << name;
  }
  // Both manifests are read at the same position. One differing digest is enough to show that the
  // seed reaches the generated data.
  EXPECT_NE(third["entries"][2]["sha256"], manifest()["entries"][2]["sha256"]);
  // Archives carry no owner and no time: gzip header time 0, no name flag.
  const std::string gz = *fs::read_file(out() / "components" / "topology-refdata-v2.tar.gz");
  // The fixed part of a gzip header is ten bytes long, so the two substr calls below stay inside
  // the text once this holds.
  ASSERT_GE(gz.size(), 10u);
  // Two magic bytes, then method 8 for deflate.
  EXPECT_EQ(gz.substr(0, 3), std::string("\x1f\x8b\x08", 3));
  // Byte 3 holds the flags and bytes 4 to 7 the modification time. The length 5 must be given:
  // without it the string would end at the first zero byte and come out empty.
  EXPECT_EQ(gz.substr(3, 5), std::string("\0\0\0\0\0", 5));
}

// Size and digest are worked out again from the bytes on disk, so a manifest written before the
// last change to an archive would fail here.
TEST_F(DemoWorld, ManifestRowsKeepTheirTargetsAndFiles) {
  std::map<std::string, std::string> targets;
  for (const auto& e : manifest()["entries"]) {
    targets[e["key"].get<std::string>()] = e["target"].get<std::string>();
    const std::string bytes = *fs::read_file(out() / e["file"].get<std::string>());
    EXPECT_EQ(e["size"].get<std::uint64_t>(), bytes.size());
    EXPECT_EQ(e["sha256"].get<std::string>(), sha256_hex(bytes));
  }
  // Comparing whole maps catches a missing key, an extra key and a wrong target in one step,
  // whatever order the manifest lists its entries in.
  EXPECT_EQ(targets, (std::map<std::string, std::string>{{"bot-code-v2", "linux-x86_64"},
                                                         {"monster-icons", "universal"},
                                                         {"python-portable", "linux-x86_64"},
                                                         {"topology-refdata-v2", "universal"},
                                                         {"worldmap-tiles", "universal"}}));
  EXPECT_EQ(manifest()["generator"], std::string(worldgen::kGeneratorVersion));
  EXPECT_EQ(manifest()["seed"], 5);
  for (const char* f : {"ca.pem", "cert.pem", "key.pem"}) EXPECT_TRUE(stdfs::is_regular_file(out() / "tls" / f)) << f;
  // The facts map an item id to its icon file name, and the name depends on the content. For item
  // 312 it is "312-", the first 12 hex digits of the file's SHA-256 and ".webp", so a changed
  // picture always needs a matching name.
  for (const auto& [item, name] : facts()["item_icons"].items()) {
    const auto bytes = fs::read_file(out() / "gamedb" / "item-icons" / name.get<std::string>());
    ASSERT_TRUE(bytes) << name;
    EXPECT_EQ(name.get<std::string>(), item + "-" + sha256_hex(*bytes).substr(0, 12) + ".webp");
  }
}

TEST_F(DemoWorld, AllFiveInstallFromTheServiceAndProbeAsInstalled) {
  testing::InstallHarness h;
  const auto entries = install_all(h);
  const stdfs::path root = h.dir / "root";
  for (const auto& s : probe_components(entries, root)) EXPECT_TRUE(s.installed) << s.entry.key;
  // The interpreter keeps its mode and runs; the bot reads its demo scenario beside itself.
  const stdfs::path python = root / "components" / "python-portable" / "linux-x86_64" / "python" / "bin" / "python3";
  // Masking with owner_exec leaves either that bit or nothing. An unpack step that dropped file
  // modes would show up here, before the interpreter is started below.
  EXPECT_NE(stdfs::status(python).permissions() & stdfs::perms::owner_exec, stdfs::perms::none);
  const stdfs::path bot = root / "components" / "bot-code-v2" / "linux-x86_64" / "bot";
  EXPECT_TRUE(stdfs::is_regular_file(bot / "main.py"));
  proc::Command command(python.string());
  command.args({(bot / "main.py").string(), "--compute-usable-transports"}).env("PM_DATA_ROOT", root.string());
  auto run = proc::run_capture(std::move(command), std::chrono::seconds(20));
  // The whole of stdout is parsed, so the bot may print nothing beside this one object. Both
  // streams go into the message, since an error of the interpreter would appear on stderr.
  EXPECT_EQ(json::parse(run.out), Value({{"prenables", nullptr}})) << run.out << run.err;
  // Its runs: a character sync reports a roster and a character; a sequence run writes a session.
  const auto bot_run = [&](std::vector<std::string> args) {
    // The script path goes in front, so {"--sync-character"} becomes {<bot>/main.py,
    // "--sync-character"}. The vector is taken by value, which leaves the caller's list untouched
    // and lets it be moved into the command.
    args.insert(args.begin(), (bot / "main.py").string());
    proc::Command c(python.string());
    c.args(std::move(args)).env("PM_DATA_ROOT", root.string()).env("FAKEBOT_RECORD", (h.dir / "record.jsonl").string());
    return proc::run_capture(std::move(c), std::chrono::seconds(20));
  };
  const auto sync = bot_run({"--sync-character"});
  // The search text includes the blank after the colon and has "type" as the first member, so it
  // depends on how the bot lays out its JSON and not just on the content.
  EXPECT_NE(sync.out.find("@@IPC@@{\"type\": \"account_roster\""), std::string::npos) << sync.out << sync.err;
  EXPECT_NE(sync.out.find("@@IPC@@{\"type\": \"character_snapshot\""), std::string::npos) << sync.out;
  const auto sequence = bot_run({"--sequence", facts()["sequences"][0]["id"].get<std::string>()});
  EXPECT_EQ(sequence.status.code(), 0) << sequence.err;
  // The id and status are joined because first_column reads a single column. The vector must match
  // exactly, so this also requires that the character sync before it left no session row. The
  // sequence run has to come first, as it writes the row.
  EXPECT_EQ(test::first_column(root / "sessions" / "sessions.db", "SELECT id || ' ' || status FROM sessions"),
            (std::vector<std::string>{"demo-session-1 completed"}));
  // The tiles folder answers with the world list; the icons folder has every gfx.
  const Value tiles = get_worldmap_tiles_source(root);
  // The lines below index into the answer, so anything but an object ends the test here.
  ASSERT_TRUE(tiles.is_object());
  // worldsJson is a string that itself holds JSON, hence a second parse.
  const Value worlds = json::parse(tiles["worldsJson"].get<std::string>());
  std::set<int> ids;
  for (const auto& w : worlds) ids.insert(w["id"].get<int>());
  // A set ignores the order of the list, yet a world too many fails just as a missing one does.
  EXPECT_EQ(ids, (std::set<int>{1, 2, 13, 20}));
  const stdfs::path dir = tiles["dir"].get<std::string>();
  EXPECT_TRUE(stdfs::is_regular_file(dir / "worlds" / "1" / "0.6" / "1.jpg"));
  const auto icons = get_monster_icons_source(root);
  ASSERT_TRUE(icons);
  // Icons are looked up by gfxId and not by monster id; two monsters sharing a gfx are satisfied
  // by one file.
  for (const auto& m : facts()["monsters"])
    EXPECT_TRUE(stdfs::is_regular_file(stdfs::path(*icons) / (std::to_string(m["gfxId"].get<int>()) + ".png")));
}

// The fake bot answers "editor_graph" the way the route worker does: cells [x, y, map id] of
// world 1's exterior, passages between neighbouring cells and doors into the places.
TEST_F(DemoWorld, TheScenarioWalkGraphHasTheWorkersShape) {
  // The same seed and flag as the suite's world, so the graph can be checked against facts()
  // further down. Nothing is installed for this test; the scenario is built in memory.
  const auto world = worldgen::make_world({5, true});
  const Value ops = worldgen::demo_scenario(world)["transport_worker"]["ops"];
  // every crossing passes
  EXPECT_EQ(ops["judge_chain"]["final"]["breaks"], Value::array());
  const Value graph = ops["editor_graph"]["final"];
  ASSERT_TRUE(graph["cells"].is_array() && graph["passages"].is_array() && graph["doors"].is_array()) << graph.dump();
  // Map id to its x and y, used below to turn the two ends of a passage back into coordinates.
  std::map<std::int64_t, std::pair<int, int>> cell_of;
  for (const auto& c : graph["cells"]) {
    ASSERT_EQ(c.size(), 3u) << c.dump();
    cell_of[c[2].get<std::int64_t>()] = {c[0].get<int>(), c[1].get<int>()};
  }
  // Each comparison adds 0 or 1, which counts the maps that are in world 1, outdoors and on level
  // 0.
  std::size_t exterior = 0;
  for (const auto& m : world.maps) exterior += m.world == 1 && m.outdoor && m.level == 0;
  // Keys are unique, so a map id listed twice in cells would make the map smaller than the count
  // and fail here.
  EXPECT_EQ(cell_of.size(), exterior);
  ASSERT_FALSE(graph["passages"].empty());
  for (const auto& p : graph["passages"]) {
    ASSERT_EQ(p.size(), 3u) << p.dump();
    // Membership is settled before operator[] is used, because that operator would add an unknown
    // id at 0,0 and the distance check could then judge a cell that does not exist.
    ASSERT_TRUE(cell_of.contains(p[0].get<std::int64_t>()) && cell_of.contains(p[1].get<std::int64_t>())) << p.dump();
    const auto [ax, ay] = cell_of[p[0].get<std::int64_t>()];
    const auto [bx, by] = cell_of[p[1].get<std::int64_t>()];
    // The distance along the axes must be exactly 1. From 3,4 to 3,5 gives 0 + 1 = 1 and passes; a
    // diagonal step gives 2 and a passage from a cell to itself gives 0, and both fail.
    EXPECT_EQ(std::abs(ax - bx) + std::abs(ay - by), 1) << p.dump();
    EXPECT_TRUE(p[2].is_array());
  }
  std::set<std::pair<std::int64_t, std::int64_t>> doors;
  for (const auto& d : graph["doors"]) doors.insert({d[0].get<std::int64_t>(), d[1].get<std::int64_t>()});
  // With no doors in the facts the loop below would pass without checking anything.
  ASSERT_FALSE(facts()["doors"].empty());
  // The check runs one way: a door of the facts must be in the graph, by source and target map,
  // while further doors in the graph are accepted.
  for (const auto& d : facts()["doors"])
    EXPECT_TRUE(doors.contains({d["mapId"].get<std::int64_t>(), d["targetMapId"].get<std::int64_t>()})) << d.dump();
}

TEST_F(DemoWorld, TheSnapshotInstallsFreshAndAgainOverItself) {
  testing::InstallHarness h;
  const auto entries = install_all(h);
  const stdfs::path root = h.dir / "root";
  // The entry is copied out of the list. Its url still points at the harness's server, which goes
  // on serving the same archive for the second install.
  const auto snapshot = *std::find_if(entries.begin(), entries.end(),
                                      [](const ComponentEntry& e) { return e.key == kReferenceComponentKey; });
  const stdfs::path db = root / "topology" / "topology.db";
  // Taken after the fresh install as the reference for the merge. Both lists are compared with the
  // same queries afterwards, so rows that were doubled or lost by the merge would show.
  const auto maps = test::first_column(db, "SELECT COUNT(*) FROM game_maps");
  const auto sequences = test::first_column(db, "SELECT sequence_id FROM sequences ORDER BY 1");
  // A user circuit beside the demo rows, then the same snapshot merged over the file.
  sql::Database::open(db, {sql::OpenMode::ReadWrite})
      .exec("INSERT INTO circuits (circuit_id, name, created_at, updated_at) VALUES ('mine', 'Mien', "
            "'2026-02-01T00:00:00', '2026-02-01T00:00:00')");
  // The Database above is a temporary that ends with its own statement, before this second install
  // begins to work on the file.
  ASSERT_TRUE(install_topology_refdata(h.env, root, snapshot));
  EXPECT_EQ(test::first_column(db, "SELECT COUNT(*) FROM game_maps"), maps);
  EXPECT_EQ(test::first_column(db, "SELECT sequence_id FROM sequences ORDER BY 1"), sequences);
  // The user's circuit has to survive, and the demo circuit has to be there once and not twice.
  // ORDER BY fixes the order the vector is compared in.
  EXPECT_EQ(test::first_column(db, "SELECT circuit_id FROM circuits ORDER BY 1"),
            (std::vector<std::string>{"c_demo", "mine"}));
  for (const auto& s : probe_components({snapshot}, root)) EXPECT_TRUE(s.installed);
  // Every name the world refers to has its text in the five languages.
  const char* named[][2] = {{"areas", "name_id"}, {"subareas", "name_id"}, {"worlds", "name_id"},
                            {"pois", "name_id"}, {"items", "name_id"}, {"item_types", "name_id"},
                            {"combat_monsters", "name_id"}, {"combat_monster_races", "name_id"},
                            {"combat_monster_super_races", "name_id"}, {"combat_dungeons", "name_id"},
                            {"combat_dungeon_room_ranks", "name_id"}, {"seasonal_events", "name_id"},
                            {"game_challenges", "name_id"}, {"game_companions", "name_id"},
                            {"game_breeds", "short_name_id"}, {"world_zones", "name_id"}};
  for (const auto& [table, column] : named) {
    // Counts rows whose name id has no complete text. A text with an empty or NULL language falls
    // out of the inner SELECT, so an id whose text has fr, en, es and pt but an empty de is
    // counted as missing. Rows without a name id are left aside.
    const std::string sql = std::string("SELECT COUNT(*) FROM ") + table + " WHERE " + column + " IS NOT NULL AND " +
                            column + " NOT IN (SELECT text_id FROM game_texts WHERE fr <> '' AND en <> '' AND es <> '' "
                            "AND de <> '' AND pt <> '')";
    EXPECT_EQ(test::first_column(db, sql), (std::vector<std::string>{"0"})) << table;
    // An empty table would also give 0 above, so each table must hold at least one row for that
    // result to mean something.
    EXPECT_NE(test::first_column(db, std::string("SELECT COUNT(*) FROM ") + table), (std::vector<std::string>{"0"}))
        << table;
  }
}

// ---- the world queries over the installed demo world ----

struct WorldQuery {
  // Passed to pellmora-invoke as it stands. The two members below are plain function pointers, so
  // the lambdas in the table cannot capture anything; whatever they need has to come from the
  // answer or the facts.
  const char* command;
  // The arguments from the facts.
  Value (*args)(const Value& facts);
  // What the answer must hold (empty text when it does).
  std::string (*holds)(const Value& answer, const Value& facts);
};

// The reason is built by the caller even when ok is true. It must not be empty, because an empty
// text is read as success.
std::string expect(bool ok, const std::string& why) { return ok ? "" : why; }
// Compares whole JSON values, so wanted may be a number as well as an array such as [map id,
// level].
bool has(const Value& list, const Value& wanted) { return std::find(list.begin(), list.end(), wanted) != list.end(); }
std::vector<std::int64_t> ids(const Value& list, const char* key) {
  std::vector<std::int64_t> out;
  for (const auto& e : list) out.push_back(e[key].get<std::int64_t>());
  return out;
}
// Both arguments must agree on T. Calls with an int literal against a vector of std::int64_t
// therefore name the type, as in contains<std::int64_t>(levels, -1).
template <class T>
bool contains(const std::vector<T>& v, const T& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}
// Answers null when there is no such door. The callers index the result at once, so the demo world
// needs at least one door of each kind, conditioned and not.
Value first_door(const Value& f, bool conditioned) {
  for (const auto& d : f["doors"])
    if (d["conditioned"].get<bool>() == conditioned) return d;
  return nullptr;
}
// Array is spelled out so that a single id still goes out as a list.
Value one(std::int64_t id) { return Value::array({id}); }
std::int64_t demo_map(const Value& f) { return f["demo_map"]["mapId"].get<std::int64_t>(); }

// Adding a query means adding one row; the test below runs them in this order. Some rows write ids
// out, such as item 312, monster 2001 or the sum 100'000 + 4'900 + 49 = 104'949. They rely on how
// the generator numbers its world, so a change there has to be carried over here.
const WorldQuery kWorldQueries[] = {
    {"list_worlds_refdata", [](const Value&) { return Value::object(); },
     [](const Value& a, const Value& f) {
       // Worlds beyond those in the facts are accepted; the first one missing is named.
       auto got = ids(a, "worldMap");
       for (const auto& w : f["worlds"])
         if (!contains(got, w["id"].get<std::int64_t>())) return "world " + w["id"].dump() + " missing";
       // Not a bare "": a lambda without a declared return type needs the same type from each
       // return, and the message above is a std::string.
       return std::string();
     }},
    {"get_transport_network", [](const Value&) { return Value{{"worldMap", 1}}; },
     [](const Value& a, const Value& f) {
       // Items are matched by cell alone, so a zaap and a transporter on the same cell are both
       // met by a single entry there.
       std::set<std::pair<int, int>> cells;
       for (const auto& i : a["items"]) cells.insert({i["coords"][0].get<int>(), i["coords"][1].get<int>()});
       for (const char* kind : {"zaaps", "transporters"})
         for (const auto& z : f[kind])
           if (!cells.contains({z["x"].get<int>(), z["y"].get<int>()})) return std::string(kind) + " " + z.dump();
       return std::string();
     }},
    {"get_transport_pictos", [](const Value&) { return Value{{"worldMap", 1}}; },
     [](const Value& a, const Value& f) {
       bool dest = false;
       // One item with a non-empty destination list is enough. The key is tested first, since
       // items may come without it.
       for (const auto& i : a["items"]) dest = dest || (i.contains("destinations") && !i["destinations"].empty());
       return expect(a["items"].size() >= f["zaaps"].size() + f["transporters"].size() && dest, a.dump());
     }},
    {"get_bank_pois", [](const Value&) { return Value{{"worldMap", 1}}; },
     [](const Value& a, const Value& f) {
       // Equality of the sets demands the banks of the facts and no others, though two entries on
       // one cell count as one.
       std::set<std::pair<int, int>> got, want;
       for (const auto& b : a) got.insert({b["coords"][0].get<int>(), b["coords"][1].get<int>()});
       for (const auto& b : f["banks"]) want.insert({b["x"].get<int>(), b["y"].get<int>()});
       return expect(got == want, a.dump());
     }},
    {"get_auction_house_pois", [](const Value&) { return Value{{"worldMap", 1}}; },
     [](const Value& a, const Value&) {
       std::set<std::string> kinds;
       for (const auto& h : a) kinds.insert(h["kind"].get<std::string>());
       return expect(kinds == std::set<std::string>{"equipment", "resources"}, a.dump());
     }},
    {"active_zaap_map_ids", [](const Value&) { return Value::object(); },
     [](const Value& a, const Value& f) {
       for (const auto& z : f["zaaps"])
         if (!has(a, z["mapId"])) return "zaap " + z.dump();
       return std::string();
     }},
    {"get_resource_map_markers",
     [](const Value&) { return Value{{"category", "minerais"}, {"worldMap", 1}, {"level", 0}}; },
     [](const Value& a, const Value&) { return expect(!a.empty() && a[0].contains("types"), a.dump()); }},
    {"get_resource_type_totals", [](const Value&) { return Value{{"worldMap", 1}}; },
     [](const Value& a, const Value& f) {
       // The fact is a lower bound: with 4 in the facts an answer of 6 passes, while 3 or an
       // absent key fails.
       for (const auto& [key, n] : f["harvest_totals_world1"].items())
         if (!a.contains(key) || a[key].get<int>() < n.get<int>()) return "type " + key;
       return std::string();
     }},
    {"list_map_levels", [](const Value&) { return Value::object(); },
     [](const Value& a, const Value& f) {
       // Levels are looked up as [map id, level] pairs, here with the inside of an unconditioned
       // door.
       const Value door = first_door(f, false);
       return expect(has(a["levels"], Value::array({door["targetMapId"], door["targetLevel"]})), a.dump());
     }},
    {"list_world_levels", [](const Value&) { return Value{{"worldMap", 1}}; },
     [](const Value& a, const Value&) {
       // Asks for a level below and one above the ground level 0; others may be listed too.
       auto levels = ids(a, "level");
       return expect(contains<std::int64_t>(levels, -1) && contains<std::int64_t>(levels, 1), a.dump());
     }},
    {"list_level_doors", [](const Value&) { return Value{{"worldMap", 1}}; },
     [](const Value& a, const Value& f) {
       // A door matches when cell, target level and condition agree within one and the same entry.
       // Doors the facts do not name are ignored.
       for (const auto& want : f["doors"]) {
         bool found = false;
         for (const auto& d : a["doors"])
           found = found || (d["x"] == want["x"] && d["y"] == want["y"] && d["targetLevel"] == want["targetLevel"] &&
                             d["conditioned"] == want["conditioned"]);
         if (!found) return "door " + want.dump() + " in " + a.dump();
       }
       return std::string();
     }},
    {"list_zones", [](const Value&) { return Value::object(); },
     [](const Value& a, const Value& f) { return expect(a.size() == f["subareas"].size(), a.dump()); }},
    {"get_subarea_coords", [](const Value&) { return Value{{"worldMap", 1}, {"level", 0}}; },
     [](const Value& a, const Value&) {
       // Looks for the cell 0,0, which the coordinate query further down expects to resolve to the
       // demo map.
       bool origin = false;
       for (const auto& c : a) origin = origin || (c[0] == 0 && c[1] == 0);
       return expect(origin, a.dump());
     }},
    {"get_subareas_for_maps", [](const Value& f) { return Value{{"mapIds", one(demo_map(f))}}; },
     [](const Value& a, const Value& f) { return expect(a.size() == 1 && a[0][0] == demo_map(f), a.dump()); }},
    {"get_world_for_map",
     [](const Value& f) { return Value{{"mapId", f["dungeons"][0]["roomMapIds"][0]}}; },
     [](const Value& a, const Value&) { return expect(a == 1, a.dump()); }},
    {"validate_outdoor_map_ids",
     [](const Value& f) { return Value{{"mapIds", {demo_map(f), first_door(f, false)["targetMapId"], 999'999'999}}}; },
     [](const Value& a, const Value&) { return expect(a == Value::array({999'999'999}), a.dump()); }},
    {"resolve_outdoor_map_ids_from_coords",
     [](const Value&) { return Value{{"coords", {{0, 0}}}, {"worldMap", 1}, {"level", 0}}; },
     [](const Value& a, const Value& f) { return expect(a.value("0,0", Value()) == std::to_string(demo_map(f)), a.dump()); }},
    {"get_seasonal_closures", [](const Value&) { return Value::object(); },
     [](const Value& a, const Value& f) {
       // The subarea lists are compared as arrays, so their order counts as well as their members.
       for (const auto& want : f["seasonal"]) {
         bool found = false;
         for (const auto& c : a)
           found = found || (c["eventId"] == want["eventId"] && c["subareaIds"] == want["subareaIds"] &&
                             c["unreleased"] == want["unreleased"] && c["worldMap"] == 1);
         if (!found) return "closure " + want.dump() + " in " + a.dump();
       }
       return std::string();
     }},
    {"get_access_requirements_for_maps",
     [](const Value& f) { return Value{{"mapIds", first_door(f, true)["mapIds"]}}; },
     [](const Value& a, const Value&) { return expect(!a.empty(), a.dump()); }},
    {"get_paid_subareas_for_maps",
     [](const Value&) { return Value{{"mapIds", one(100'000 + (-1 + 50) * 100 + (-1 + 50))}}; },
     [](const Value& a, const Value&) { return expect(!a.empty() && a[0]["subareaId"] == 3, a.dump()); }},
    {"get_map_monsters", [](const Value& f) { return Value{{"mapIds", one(demo_map(f))}}; },
     [](const Value& a, const Value& f) { return expect(!a.value(std::to_string(demo_map(f)), Value::array()).empty(), a.dump()); }},
    {"list_subarea_monsters", [](const Value&) { return Value::object(); },
     [](const Value& a, const Value&) { return expect(a.size() >= 4, a.dump()); }},
    {"list_bestiary", [](const Value&) { return Value::object(); },
     [](const Value& a, const Value& f) {
       // Monsters are compared by number, not by id.
       return expect(a["monsters"].size() == f["monsters"].size() && a["superRaces"].size() == 3, a.dump());
     }},
    {"list_monster_drops", [](const Value&) { return Value{{"monsterIds", {2001}}}; },
     [](const Value& a, const Value&) { return expect(!a.empty(), a.dump()); }},
    {"get_sale_candidates",
     [](const Value&) { return Value{{"monsterIds", {2001, 2010}}, {"itemTypes", {1020, 85, 184}}, {"routeSource", nullptr}}; },
     [](const Value& a, const Value&) {
       // the parts, the soul stone and the loot pouch they drop; the pouch's ore and wood
       return expect(has(a["dropItemIds"], 9100) && has(a["dropItemIds"], 9200) && has(a["dropItemIds"], 9300) &&
                         a["pouchContentIds"] == Value::array({303, 312}),
                     a.dump());
     }},
    {"get_map_grids", [](const Value& f) { return Value{{"mapIds", f["grid_map_ids"]}}; },
     [](const Value& a, const Value& f) { return expect(a.size() == f["grid_map_ids"].size(), a.dump()); }},
    {"list_dungeons", [](const Value&) { return Value::object(); },
     [](const Value& a, const Value& f) {
       // Rooms are compared by their number alone; the entrance map, the lock and the id have to
       // agree exactly.
       for (const auto& want : f["dungeons"]) {
         bool found = false;
         for (const auto& d : a)
           found = found || (d["id"] == want["id"] && d["locked"] == want["locked"] &&
                             d["entranceMapId"] == want["entranceMapId"] && d["rooms"].size() == want["roomMapIds"].size());
         if (!found) return "dungeon " + want.dump() + " in " + a.dump();
       }
       return std::string();
     }},
    {"list_items_refdata", [](const Value&) { return Value{{"itemIds", {312, 9001, 9105}}}; },
     [](const Value& a, const Value& f) {
       // each item names the icon file the service serves for it
       bool named = a.size() == 3;
       for (const auto& row : a)
         named = named && row["icon"] == f["item_icons"][std::to_string(row["itemId"].get<std::int64_t>())];
       return expect(named, a.dump());
     }},
    // the resources: one type per profession and the monster parts
    {"list_item_types_refdata", [](const Value&) { return Value{{"categoryIds", {2}}, {"typeIds", Value::array()}}; },
     [](const Value& a, const Value&) { return expect(ids(a, "typeId") == std::vector<std::int64_t>{1001, 1002, 1003, 1004, 1005, 1020}, a.dump()); }},
    {"list_type_item_ids", [](const Value&) { return Value{{"typeId", 1001}}; },
     [](const Value& a, const Value&) { return expect(a == Value::array({312, 441, 442}), a.dump()); }},
    {"list_game_texts", [](const Value& f) { return Value{{"textIds", one(f["worlds"][0]["nameId"].get<std::int64_t>())}}; },
     [](const Value& a, const Value& f) { return expect(a.dump().find(f["worlds"][0]["name"].get<std::string>()) != std::string::npos, a.dump()); }},
    {"list_challenges_refdata", [](const Value&) { return Value::object(); },
     [](const Value& a, const Value&) { return expect(a.size() == 3, a.dump()); }},
    {"list_fighter_refdata", [](const Value&) { return Value::object(); },
     [](const Value& a, const Value&) { return expect(!a["companions"].empty() && a["breeds"].size() == 3, a.dump()); }},
    // The default routes the snapshot brings.
    {"list_sequences", [](const Value&) { return Value::object(); },
     [](const Value& a, const Value& f) { return expect(a.dump().find(f["sequences"][3]["id"].get<std::string>()) != std::string::npos, a.dump()); }},
    {"list_circuits", [](const Value&) { return Value::object(); },
     [](const Value& a, const Value&) { return expect(a.dump().find("c_demo") != std::string::npos, a.dump()); }},
    {"get_circuit", [](const Value&) { return Value{{"id", "c_demo"}}; },
     [](const Value& a, const Value&) { return expect(a.dump().find("demo-mine") != std::string::npos, a.dump()); }},
};

TEST_F(DemoWorld, EveryWorldQueryAnswersWorldOneWithItsFacts) {
  testing::InstallHarness h;
  install_all(h);
  const stdfs::path root = h.dir / "root";
  for (const auto& q : kWorldQueries) {
    // Puts the command's name into each failure inside the loop, which would otherwise not tell
    // the rows apart.
    SCOPED_TRACE(q.command);
    // Each query runs in a process of its own. HOME and XDG_RUNTIME_DIR point at the harness
    // directory, so what the program looks up through them is found there and not in the account
    // of whoever runs the tests.
    const auto r = test::run_binary("pellmora-invoke",
                                    {"--data-root", root.string(), q.command, q.args(facts()).dump()},
                                    {{"HOME", h.dir.path().string()}, {"XDG_RUNTIME_DIR", h.dir.path().string()}});
    // A failed command may not print JSON, so the test ends here before the output is parsed; the
    // rows after it are then not run.
    ASSERT_EQ(r.status.code(), 0) << r.out << r.err;
    const Value answer = json::parse(r.out);
    // Some commands answer with a bare number, such as the 1 from get_world_for_map, and that
    // counts as non-empty.
    EXPECT_FALSE(answer.empty() || answer.is_null()) << r.out;
    // Comparing with an empty text, where a bool would do, makes gtest print the reason the row
    // returned.
    EXPECT_EQ(q.holds(answer, facts()), "");
  }
}

// The loop through another world: it leaves world 1 once, through the portal its last map there
// holds, walks world 2, comes back once through world 2's portal to the cell it lands on, and
// ends next to its start.
TEST_F(DemoWorld, TheDimensionLoopLeavesWorldOneThroughAPortalAndComesBackThroughAnother) {
  testing::InstallHarness h;
  install_all(h);
  const stdfs::path root = h.dir / "root";
  // An ASSERT cannot stand in a lambda that returns a value, so a failing command is recorded with
  // EXPECT and answered with null. The callers check the shape or fail on reading it.
  const auto invoke = [&](const char* command, const Value& args) {
    const auto r = test::run_binary("pellmora-invoke", {"--data-root", root.string(), command, args.dump()},
                                    {{"HOME", h.dir.path().string()}, {"XDG_RUNTIME_DIR", h.dir.path().string()}});
    EXPECT_EQ(r.status.code(), 0) << command << ": " << r.out << r.err;
    return r.status.code() == 0 ? json::parse(r.out) : Value();
  };
  const Value steps = invoke("get_sequence_builder_steps", {{"id", "demo-dimension"}});
  ASSERT_TRUE(steps.is_array() && steps.size() > 3) << steps.dump();
  std::vector<std::int64_t> worlds;
  // One world number per step, in walking order, so that an index into worlds is also an index
  // into steps.
  for (const auto& s : steps) worlds.push_back(invoke("get_world_for_map", {{"mapId", s["mapId"]}}).get<std::int64_t>());
  // the facts tell the same worlds
  const auto fact = std::find_if(facts()["sequences"].begin(), facts()["sequences"].end(),
                                 [](const Value& f) { return f["id"] == "demo-dimension"; });
  // Has to hold before the iterator is dereferenced on the next line.
  ASSERT_NE(fact, facts()["sequences"].end());
  EXPECT_EQ((*fact)["worlds"], Value(worlds));

  ASSERT_EQ(worlds.front(), 1);
  ASSERT_EQ(worlds.back(), 1);
  std::vector<std::size_t> changes;  // index of the first step after each change of world
  // Starts at 1 because each step is compared with the one before it. For the worlds 1, 1, 2, 2, 1
  // this gives the indexes 2 and 4.
  for (std::size_t i = 1; i < worlds.size(); ++i)
    if (worlds[i] != worlds[i - 1]) changes.push_back(i);
  // Two changes, with world 1 at both ends and world 2 after the first, leave one possible course:
  // 1, then 2, then 1 again.
  ASSERT_EQ(changes.size(), 2u) << Value(worlds).dump();
  EXPECT_EQ(worlds[changes[0]], 2);
  const auto cell = [&](std::size_t i) { return std::pair{steps[i]["posX"].get<int>(), steps[i]["posY"].get<int>()}; };
  const auto [fx, fy] = cell(0);
  const auto [lx, ly] = cell(steps.size() - 1);
  // One cell apart along one axis; a loop ending on its very first cell would give 0 and fail.
  EXPECT_EQ(std::abs(fx - lx) + std::abs(fy - ly), 1) << "the loop ends next to its start";

  // each change of world leaves from a transporter of the world left whose destinations hold the
  // world and cell of the next step
  for (std::size_t i : changes) {
    SCOPED_TRACE(i);
    // The step before the change is the last one in the world being left. The index is at least 1,
    // so i - 1 is always valid.
    const auto [from_x, from_y] = cell(i - 1);
    const auto [to_x, to_y] = cell(i);
    // Asks for the network of the world left, not the one entered. With changes at 2 and 4, the
    // first round reads world 1 for step 1 and the second reads world 2 for step 3.
    const Value network = invoke("get_transport_network", {{"worldMap", worlds[i - 1]}});
    bool crossed = false;
    for (const auto& t : network["items"]) {
      // Items on other cells or without destinations cannot carry the crossing. The search goes on
      // after a match on the cell, as several items may share it.
      if (t["coords"] != Value::array({from_x, from_y}) || !t.contains("destinations")) continue;
      // Cell and world must match in the same destination. One that names no world_map is taken as
      // world 1, so the way into world 2 has to name it, while the way back may leave it out.
      for (const auto& d : t["destinations"])
        crossed = crossed || (d["coords"] == Value::array({to_x, to_y}) && d.value("world_map", Value(1)) == worlds[i]);
    }
    EXPECT_TRUE(crossed) << network.dump();
  }
}

}  // namespace
}  // namespace pm::refdata
