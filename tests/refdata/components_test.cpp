// The manifest row, the layout, markers and allow-list, the patient removal, probing, the
// listings and the start-up sweep.
#include "refdata/components.hpp"

#include <gtest/gtest.h>

#include "app/setup_steps.hpp"
#include "core/json/parse.hpp"
#include "core/log/log.hpp"
#include "refdata/probe.hpp"
#include "refdata/schema_catalog.hpp"
#include "refdata/schema_fingerprint.hpp"
#include "data/migrations.hpp"
#include "recording_clock.hpp"
#include "support/temp_dir.hpp"

namespace pm::refdata {
namespace {

namespace stdfs = std::filesystem;
using std::chrono::milliseconds;

const std::string kHost1(kAllowedComponentHosts[0]);
const std::string kHost2(kAllowedComponentHosts[1]);

ComponentEntry entry(std::string key, std::string target, std::string sha = "abc") {
  return {std::move(key), std::move(target), "", std::move(sha), 10, "1.0"};
}

TEST(ComponentEntryReader, ObjectAndArrayFormsAndRefusals) {
  auto read = [](std::string_view text) {
    return json::read<ComponentEntry>(json::parse(text, {.duplicates = json::Duplicates::Keep}));
  };
  auto e = read(R"({"version":"2","size":5,"sha256":"AB","url":"u","target":"universal","key":"k","extra":1})");
  EXPECT_EQ(e.key, "k");
  EXPECT_EQ(e.size, 5u);
  EXPECT_EQ(e.version, "2");
  auto a = read(R"(["k","t","u","s",7,"v"])");
  EXPECT_EQ(a.target, "t");
  EXPECT_EQ(a.size, 7u);
  EXPECT_EQ(a.version, "v");
  for (auto bad : {R"({"key":"k","target":"t","url":"u","sha256":"s","size":1})",
                   R"({"key":"k","target":"t","url":"u","sha256":"s","size":12.0,"version":"v"})",
                   R"({"key":"k","target":"t","url":"u","sha256":"s","size":-1,"version":"v"})",
                   R"({"key":"k","target":"t","url":"u","sha256":"s","size":"1","version":"v"})",
                   R"({"key":"k","key":"k","target":"t","url":"u","sha256":"s","size":1,"version":"v"})"}) {
    try {
      (void)read(bad);
      ADD_FAILURE() << bad;
    } catch (const json::ReadError& err) {
      EXPECT_NE(std::string(err.what()).size(), 0u);
    }
  }
  EXPECT_EQ(json::write(e).dump(), R"({"key":"k","target":"universal","url":"u","sha256":"AB","size":5,"version":"2"})");
}

TEST(ComponentLayout, FolderNamesMarkersAndAllowList) {
  test::TempDir dir;
  EXPECT_EQ(*component_dir(dir.path(), entry("bot-code-v2", "universal")), dir / "components/bot-code-v2/universal");
  for (auto e : {entry("..", "universal"), entry("a/b", "universal"), entry("k", ""), entry("con", "universal")}) {
    auto d = component_dir(dir.path(), e);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), "Composant refusé : clé ou cible invalide");
  }

  struct MarkerCase {
    std::optional<std::string> content;
    std::string expected;
    bool matches;
  };
  for (const auto& c : std::vector<MarkerCase>{{"abc\n", "abc", true},
                                                {"  abc\u00a0", "abc", true},
                                                {"ABC", "abc", false},
                                                {"", "", true},
                                                {"", "abc", false},
                                                {"\xff\xfe", "\xff\xfe", false},
                                                {std::nullopt, "", false}}) {
    test::TempDir d;
    if (c.content) d.write(".installed", *c.content);
    EXPECT_EQ(installed_marker_matches(d.path(), c.expected), c.matches) << c.expected;
  }
  test::TempDir d;
  ASSERT_TRUE(write_installed_marker(d.path(), "ABC"));
  EXPECT_EQ(d.read(".installed"), "ABC");
  EXPECT_FALSE(write_installed_marker(d / "missing", "x"));
  EXPECT_TRUE(write_installed_marker(d / "missing", "x").error().starts_with("Écriture marker .installed : "));
  stdfs::create_directory(d / "asdir");
  stdfs::create_directory(d / "asdir" / ".installed");
  EXPECT_FALSE(installed_marker_matches(d / "asdir", ""));

  struct UrlCase {
    std::string url;
    bool allowed;
  };
  for (const auto& c : std::vector<UrlCase>{{"https://" + kHost1 + "/a.tar.gz", true},
                                             {"HTTPS://" + kHost2 + ":8443/x?y#z", true},
                                             {"https://" + std::string("DOWNLOAD.") + kHost1.substr(9) + "/", kHost1.starts_with("download.")},
                                             {"http://" + kHost1 + "/a", false},
                                             {"https://evil." + kHost1 + "/a", false},
                                             {"https://" + kHost1 + ".evil.test/a", false},
                                             {"https://127.0.0.1/a", false},
                                             {"https://[::1]/a", false},
                                             {"", false},
                                             {"not a url", false},
                                             {"ftp://" + kHost1 + "/a", false}})
    EXPECT_EQ(is_allowed_component_url(c.url), c.allowed) << c.url;
}

TEST(RetryRemovePath, SixAttemptsWithDoublingPausesOrDoneOnceThePathIsGone) {
  test::TempDir dir;
  dir.write("stuck/file", "x");
  test::RecordingClock clock;
  int calls = 0;
  const Remover failing = [&](const stdfs::path&) {
    ++calls;
    return std::make_error_code(std::errc::device_or_resource_busy);
  };
  auto r = retry_remove_path(dir / "stuck", failing, clock, time::Timings::defaults());
  ASSERT_FALSE(r);
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(clock.sleeps(), (std::vector<milliseconds>{milliseconds(200), milliseconds(400), milliseconds(800),
                                                        milliseconds(1600), milliseconds(3200)}));

  // Fails but the path vanished meanwhile: success, no pause.
  test::RecordingClock quick;
  const Remover vanishing = [&](const stdfs::path& p) {
    stdfs::remove_all(p);
    return std::make_error_code(std::errc::device_or_resource_busy);
  };
  EXPECT_TRUE(retry_remove_path(dir / "stuck", vanishing, quick, time::Timings::defaults()));
  EXPECT_TRUE(quick.sleeps().empty());

  // Second attempt succeeds: logged.
  dir.write("later/file", "x");
  log::Capture logs;
  int n = 0;
  const Remover second = [&](const stdfs::path& p) {
    if (++n == 1) return std::make_error_code(std::errc::device_or_resource_busy);
    return remove_folder(p);
  };
  EXPECT_TRUE(retry_remove_path(dir / "later", second, quick, time::Timings::defaults()));
  EXPECT_TRUE(logs.contains("✅ Nettoyage de " + (dir / "later").string() + " OK après 2 tentatives"));
}

// The locks are flocks: two opens conflict in one process as between two, and a sweep cannot
// take a key folder while an install of it lives.
TEST(InstallSlot, OneInstallPerKeyAndTarget) {
  test::TempDir dir;
  const auto python = dir.path() / "python-portable";
  auto first = InstallSlot::claim(python, "python-portable", "linux-x86_64");
  ASSERT_TRUE(first) << first.error();
  auto again = InstallSlot::claim(python, "python-portable", "linux-x86_64");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Installation de python-portable déjà en cours");
  EXPECT_TRUE(InstallSlot::claim(python, "python-portable", "universal"));
  EXPECT_TRUE(InstallSlot::claim(dir.path() / "bot-code-v2", "bot-code-v2", "linux-x86_64"));
  EXPECT_FALSE(FolderSweepLock::try_take(python)) << "a live install holds its key folder";
  EXPECT_TRUE(FolderSweepLock::try_take(dir.path() / "bot-code-v2"));
  { auto moved = std::move(*first); }
  EXPECT_TRUE(FolderSweepLock::try_take(python));
  EXPECT_TRUE(InstallSlot::claim(python, "python-portable", "linux-x86_64"));
}

TEST(SchemaFingerprint, HashesTheTableNamesAndTheRoutingTablesText) {
  EXPECT_EQ(refdata::routing_table_mirrors().size(), 2503u);
  std::size_t names = 0;
  for (auto n : kReferenceTables) names += n.size();
  EXPECT_EQ(names, 1193u);
  const std::string hex = "2c122d34b2c29fc0bbb6cb447dc11830e4b1f6a7bb4209b2b252b537c9f565f3";
  EXPECT_EQ(reference_schema_fingerprint("AbC"), "AbC:" + hex);
  EXPECT_EQ(reference_schema_fingerprint(""), ":" + hex);
  EXPECT_EQ(reference_schema_fingerprint("a: b"), "a: b:" + hex);
}

void marker(const test::TempDir& dir, const std::string& rel, const std::string& token) {
  dir.write("components/" + rel + "/.installed", token);
}

TEST(ProbeComponents, AnswersEveryKeptRowWithItsInstalledState) {
  test::TempDir dir;
  marker(dir, "python-portable/linux-x86_64", "AAA\n");
  marker(dir, "topology-refdata-v2/universal", "RRR");
  marker(dir, "worldmap-tiles/universal", reference_schema_fingerprint("WWW"));
  marker(dir, "bot-code/universal", "OLD");
  std::vector<ComponentEntry> asked{entry("python-portable", "linux-x86_64", "AAA"),
                                    entry("python-portable", "linux-x86_64", "BBB"),
                                    entry("bot-code", "universal", "OLD"),
                                    entry("topology-refdata-v2", "universal", "RRR"),
                                    entry("..", "universal", "AAA"),
                                    entry("yolo-models", "universal", "x"),
                                    entry("topology-refdata", "universal", "x")};
  auto rows = probe_components(asked, dir.path());
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[0].installed);
  EXPECT_FALSE(rows[1].installed);
  EXPECT_EQ(rows[2].entry.key, "topology-refdata-v2");
  EXPECT_FALSE(rows[2].installed);  // the plain sha256 is not the reference token
  EXPECT_FALSE(rows[3].installed);
  EXPECT_EQ(to_json(rows[0]).dump(),
            R"({"key":"python-portable","target":"linux-x86_64","url":"","sha256":"AAA","size":10,"version":"1.0","installed":true})");
  marker(dir, "topology-refdata-v2/universal", reference_schema_fingerprint("RRR"));
  EXPECT_TRUE(probe_components({entry("topology-refdata-v2", "universal", "RRR")}, dir.path())[0].installed);
  EXPECT_TRUE(probe_components({}, dir.path()).empty());
}

TEST(InstalledComponentMarkers, ListsRealFoldersThisTargetFirstAndNeverFollowsLinks) {
  test::TempDir dir;
  EXPECT_EQ(installed_component_markers(dir.path()).dump(), "{}");
  marker(dir, "zeta/linux-x86_64", " T1 ");
  marker(dir, "zeta/universal", "U1");
  marker(dir, "alpha/linux-x86_64", "  ");
  marker(dir, "alpha/universal", "U2");
  marker(dir, "bot-code/universal", "X");
  marker(dir, "topology-refdata/universal", "X");
  marker(dir, "topology-refdata-v2/universal", "R");
  marker(dir, "bot-code-v2/linux-x86_64", "B");
  dir.write("components/loose.txt", "x");
  dir.write("outside/universal/.installed", "SECRET");
  stdfs::create_directory_symlink(dir / "outside", dir / "components" / "linked");
  marker(dir, "viatarget/keep", "x");
  stdfs::create_directory_symlink(dir / "outside" / "universal", dir / "components" / "viatarget" / "universal");
  EXPECT_EQ(installed_component_markers(dir.path()).dump(),
            R"({"alpha":"U2","bot-code-v2":"B","topology-refdata-v2":"R","zeta":"T1"})");
}

TEST(ImageSources, NeedTheMarkerFileAndForTilesTheWorldsFile) {
  test::TempDir dir;
  EXPECT_EQ(get_monster_icons_source(dir.path()), std::nullopt);
  EXPECT_TRUE(get_worldmap_tiles_source(dir.path()).is_null());
  stdfs::create_directories(dir / "components/monster-icons/universal/.installed");
  EXPECT_EQ(get_monster_icons_source(dir.path()), std::nullopt);
  stdfs::remove(dir / "components/monster-icons/universal/.installed");
  marker(dir, "monster-icons/universal", "");
  EXPECT_EQ(get_monster_icons_source(dir.path()), (dir / "components/monster-icons/universal").string());
  marker(dir, "worldmap-tiles/universal", "x");
  EXPECT_TRUE(get_worldmap_tiles_source(dir.path()).is_null());
  dir.write("components/worldmap-tiles/universal/worlds.json", "{\"w\":1}");
  auto tiles = get_worldmap_tiles_source(dir.path());
  EXPECT_EQ(tiles.dump(), json::Value({{"dir", (dir / "components/worldmap-tiles/universal").string()},
                                       {"worldsJson", "{\"w\":1}"}})
                              .dump());
}

// The sweep through the real setup steps: what goes, what stays, and a failing removal.
TEST(ComponentSweep, RemovesRetiredFoldersAndLeftoversOnlyInsideTheDataRoot) {
  struct SweepCase {
    std::string path;  // below components/
    bool removed;
  };
  const std::vector<SweepCase> cases{
      {"bot-code/universal/main.py", true},
      {"yolo-models/universal/m.onnx", true},
      {"bot-code-v2/universal/main.py", false},
      {"python-portable/linux-x86_64.staging.4242/bin", true},
      {"python-portable/python-portable.garbage.Ab12Cd.tar.gz", true},
      {"python-portable/linux-x86_64.garbage.1700000000/x", true},
      {"python-portable/notes.garbage.txt", true},
      {"python-portable/linux-x86_64/bin/python3", false},
      {"topology-refdata-v2/universal/.tmp/topology.db", true},
      {"topology-refdata-v2/universal/topology.db", false},
      {"topology-refdata/universal/.tmp/x", true},
  };
  test::TempDir dir;
  const auto root = dir / "root";
  for (const auto& c : cases) dir.write("root/components/" + c.path, "x");
  dir.write("outside/x.staging.1/keep", "canary");
  dir.write("outside/bot-code/keep", "canary");
  stdfs::create_directory_symlink(dir / "outside", root / "components" / "linked");
  stdfs::create_directory_symlink(dir / "outside" / "x.staging.1", root / "components" / "python-portable" / "y.staging.2");

  app::SetupOptions options;
  options.data_root = root;
  auto app = std::make_shared<shell::App>();
  log::Capture logs;
  ASSERT_TRUE(app::run_setup_steps(*app, options));
  for (const auto& c : cases) {
    stdfs::path p = root / "components";
    bool any_gone = false;
    // The removed thing is the first path component carrying the residue (or the whole folder).
    for (auto part : stdfs::path(c.path)) {
      p /= part;
      if (!stdfs::exists(stdfs::symlink_status(p))) {
        any_gone = true;
        break;
      }
    }
    EXPECT_EQ(any_gone, c.removed) << c.path;
  }
  EXPECT_EQ(dir.read("outside/x.staging.1/keep"), "canary");
  EXPECT_EQ(dir.read("outside/bot-code/keep"), "canary");
  EXPECT_TRUE(logs.contains("✅ Composant écarté retiré : " + (root / "components" / "bot-code").string()));

  // A leftover whose removal fails stays, with a warning naming the next boot.
  dir.write("root/components/python-portable/linux-x86_64.staging.7/x", "x");
  app::SetupOptions failing = options;
  failing.component_remover = [](const stdfs::path&) { return std::make_error_code(std::errc::device_or_resource_busy); };
  failing.component_timings = time::Timings{};
  failing.component_timings->component_remove_pause = milliseconds(1);
  auto again = std::make_shared<shell::App>();
  ASSERT_TRUE(app::run_setup_steps(*again, failing));
  EXPECT_TRUE(stdfs::exists(root / "components/python-portable/linux-x86_64.staging.7/x"));
  bool warned = false;
  for (const auto& m : logs.messages(log::Level::Warn))
    warned = warned || m.starts_with("⚠️ Résidu install non nettoyé " +
                                     (root / "components/python-portable/linux-x86_64.staging.7").string() +
                                     " (sera réessayé au prochain boot) : ");
  EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace pm::refdata
