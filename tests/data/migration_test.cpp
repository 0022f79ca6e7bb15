// The one-time move of an older installation into the data root, and the repair of the
// portable Python bundles' path files.
#include "data/migration.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "core/log/log.hpp"
#include "data/python_paths.hpp"
#include "support/temp_dir.hpp"

namespace pm::data {
namespace {

namespace stdfs = std::filesystem;

// Old folders and the new data root side by side in one temporary directory. Tests fill it through
// dir.write with names such as "data1/..." and "bot/...", which must match what data(n) and bot()
// return. They then call migrate() and look at what arrived under root(). migrate() can be called
// repeatedly on the same Layout, which is how the tests imitate later starts.
struct Layout {
  test::TempDir dir;
  stdfs::path root() const { return dir / "root"; }
  stdfs::path data(int n) const { return dir / ("data" + std::to_string(n)); }
  stdfs::path bot() const { return dir / "bot"; }
  // The order of the list is the order of priority: data1 before data2, and the bot folder after
  // both. The root is also named among its own sources, to check that it is passed over.
  Result<void> migrate() const { return migrate_data_root(root(), {data(1), data(2), root()}, {bot()}); }
};

TEST(DataRootMigration, CopiesWithoutOverwritingAndFirstFolderWins) {
  Layout l;
  // Both data folders hold a.png. data1 comes first in the list, so "first" lands in the root and
  // the later "second" must not replace it.
  l.dir.write("data1/map_thumbnails/a.png", "first");
  l.dir.write("data2/map_thumbnails/a.png", "second");
  l.dir.write("data2/map_thumbnails/sub/b.png", "b");
  l.dir.write("data1/settings/user_settings.json", "legacy");
  // Files already in the root win over every source: this one over data1, and the "kept" file
  // below over data2.
  l.dir.write("root/settings/user_settings.json", "mine");
  l.dir.write("root/map_thumbnails/sub/b.png", "kept");
  // The bot folder is laid out differently: output/topology.db goes to topology/topology.db, while
  // the tree under output/sessions keeps its shape under sessions/.
  l.dir.write("bot/output/topology.db", "topo");
  l.dir.write("bot/output/sessions/sessions.db", "sess");
  l.dir.write("bot/output/sessions/logs/x.log", "log");
  log::Capture logs;
  ASSERT_TRUE(l.migrate());
  EXPECT_EQ(l.dir.read("root/map_thumbnails/a.png"), "first");
  EXPECT_EQ(l.dir.read("root/map_thumbnails/sub/b.png"), "kept");
  EXPECT_EQ(l.dir.read("root/settings/user_settings.json"), "mine");
  EXPECT_EQ(l.dir.read("root/topology/topology.db"), "topo");
  EXPECT_EQ(l.dir.read("root/sessions/sessions.db"), "sess");
  EXPECT_EQ(l.dir.read("root/sessions/logs/x.log"), "log");
  EXPECT_EQ(l.dir.read("data1/map_thumbnails/a.png"), "first");  // sources stay
  EXPECT_TRUE(logs.contains("🔄 Migration des données utilisateur vers \"" + l.root().string() + "\" ..."));
  EXPECT_FALSE(logs.contains("🔄 Migration depuis \"" + l.root().string() + "\" ..."));  // the root itself is skipped
  EXPECT_TRUE(logs.contains("✅ Migration data_root terminée"));

  // The sentinel is written in this run because topology.db reached the root. The expression has
  // to match the whole file: a UTC time with an optional fraction, then the version, each line
  // closed by a line feed.
  const std::string sentinel = l.dir.read("root/.migrated-v1");
  EXPECT_TRUE(std::regex_match(sentinel, std::regex("migrated_at=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?\\+00:00\n"
                                                    "app_version=1\\.70\\.0\n")))
      << sentinel;

  // Once the sentinel exists nothing more is copied.
  l.dir.write("data1/map_thumbnails/new.png", "new");
  // Clearing here leaves only the second run's messages for the comparison below, which expects
  // the skip line and no other Info message.
  logs.clear();
  ASSERT_TRUE(l.migrate());
  EXPECT_FALSE(stdfs::exists(l.root() / "map_thumbnails" / "new.png"));
  EXPECT_EQ(logs.messages(log::Level::Info), (std::vector<std::string>{"Migration data_root déjà effectuée, skip"}));
}

TEST(DataRootMigration, TheSentinelWaitsForTopologyDb) {
  Layout l;
  // No source holds a topology.db, so the settings are copied but the move does not count as
  // finished.
  l.dir.write("data1/settings/user_settings.json", "legacy");
  log::Capture logs;
  ASSERT_TRUE(l.migrate());
  EXPECT_EQ(l.dir.read("root/settings/user_settings.json"), "legacy");
  EXPECT_FALSE(stdfs::exists(l.root() / kMigrationSentinel));
  // The missing database is a warning and not a failure: migrate() has returned success, and the
  // start-up can go on.
  EXPECT_EQ(logs.messages(log::Level::Warn),
            (std::vector<std::string>{"⚠️ sentinel non écrite : topology.db absente, migration à re-tenter au prochain "
                                      "lancement"}));
  ASSERT_TRUE(l.migrate());  // runs again, copies nothing new
  EXPECT_FALSE(stdfs::exists(l.root() / kMigrationSentinel));
  // The file is put straight into the root and comes from no source. What decides is whether the
  // root has a topology.db, so the next run may write the sentinel.
  l.dir.write("root/topology/topology.db", "installed later");
  ASSERT_TRUE(l.migrate());
  EXPECT_TRUE(stdfs::exists(l.root() / kMigrationSentinel));
}

TEST(DataRootMigration, LinksAreNeverFollowed) {
  Layout l;
  l.dir.write("outside/secret", "secret");
  stdfs::create_directories(l.data(1) / "map_thumbnails");
  stdfs::create_directories(l.data(1) / "settings");
  // Three ways to meet a link in a source: a file link and a folder link inside a copied tree, and
  // a link in place of a file that is copied by name. Following any of them would bring "secret"
  // into the root.
  stdfs::create_symlink(l.dir / "outside" / "secret", l.data(1) / "map_thumbnails" / "file-link");
  stdfs::create_directory_symlink(l.dir / "outside", l.data(1) / "map_thumbnails" / "dir-link");
  stdfs::create_symlink(l.dir / "outside" / "secret", l.data(1) / "settings" / "user_settings.json");
  // A dangling link in the data root is not written through.
  l.dir.write("bot/output/topology.db", "topo");
  stdfs::create_directories(l.root() / "topology");
  // exists() follows links and reports a dangling one as absent. A copy that relied on it would
  // write through this link and create elsewhere.db outside the root.
  stdfs::create_symlink(l.dir / "elsewhere.db", l.root() / "topology" / "topology.db");
  // Links are passed over without an error, so the move as a whole still succeeds.
  ASSERT_TRUE(l.migrate());
  // symlink_status looks at the entry itself. Plain exists() would follow the link, and would
  // report a copied link with a missing target as absent.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(l.root() / "map_thumbnails" / "file-link")));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(l.root() / "map_thumbnails" / "dir-link")));
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(l.root() / "settings" / "user_settings.json")));
  EXPECT_FALSE(stdfs::exists(l.dir / "elsewhere.db"));
}

TEST(DataRootMigration, AFailedCopyEndsItAndKeepsWhatWasCopied) {
  Layout l;
  l.dir.write("data1/map_thumbnails/a/ok.png", "ok");
  stdfs::create_directories(l.data(1) / "map_thumbnails" / "b");
  // A FIFO is neither a regular file, a folder nor a link, so it makes the copy fail without
  // relying on permission bits, which a privileged user would bypass.
  ASSERT_EQ(::mkfifo((l.data(1) / "map_thumbnails" / "b" / "pipe").c_str(), 0600), 0);
  l.dir.write("bot/output/topology.db", "topo");
  auto r = l.migrate();
  ASSERT_FALSE(r);
  // The source path is checked in full; the target and the system's own error text follow the
  // arrow and are left open.
  EXPECT_TRUE(r.error().starts_with("❌ copy \"" + (l.data(1) / "map_thumbnails" / "b" / "pipe").string() + "\" → \""))
      << r.error();
  // Without a sentinel the next start tries the whole move again, and files that already arrived
  // are not overwritten.
  EXPECT_FALSE(stdfs::exists(l.root() / kMigrationSentinel));
  EXPECT_FALSE(stdfs::exists(l.root() / "topology" / "topology.db"));  // bot folders come after
}

TEST(CopyHelpers, ErrorsNameTheQuotedPaths) {
  test::TempDir dir;
  dir.write("file", "x");
  // rfind with position 0 equals 0 only when the text begins with the prefix. What follows the
  // colon comes from the system and is not compared.
  EXPECT_EQ(copy_tree(dir / "absent", dir / "t").error().rfind("❌ read_dir \"" + (dir / "absent").string() + "\" : ", 0), 0u);
  // "file" is a regular file, so no folder can be made below it. The source x does not exist
  // either, yet the error is about mkdir: the parent folders are made before the source is read.
  EXPECT_EQ(copy_file_with_parents(dir / "x", dir / "file" / "sub" / "y").error().rfind("❌ mkdir \"", 0), 0u);
  // Backslashes are doubled inside the quotes, so C:\a\b is shown as "C:\\a\\b".
  EXPECT_EQ(quoted_path(R"(C:\a\b)"), R"("C:\\a\\b")");
}

// ---- Portable Python bundles ----

constexpr std::string_view kRepairLine =
    "import site, os, sys; site.addsitedir(os.path.join(sys.prefix, 'embedded-site-packages'))\n";

// One bundle named b1 with the folder layout of a portable Python. The embedded packages sit
// beside lib, outside the folder the interpreter searches, so a .pth file in site() has to lead to
// them.
struct Bundle {
  test::TempDir root;
  stdfs::path python() const { return root / "components/python-portable/b1/python"; }
  stdfs::path site() const { return python() / "lib/python3.11/site-packages"; }
  // Each flag leaves out one part that the repair needs; the embedded folder is created either
  // way. The interpreter is a stub holding only "#!", so the tests depend on the files being
  // present and not on running Python.
  Bundle(bool interpreter = true, bool site_packages = true) {
    stdfs::create_directories(python() / "embedded-site-packages");
    if (interpreter) root.write("components/python-portable/b1/python/bin/python3", "#!");
    if (site_packages) stdfs::create_directories(site());
  }
};

TEST(PythonPathFiles, ABundleWithoutPathFileGetsOneOnceOnly) {
  Bundle b;
  log::Capture logs;
  ensure_python_site_packages_pth(b.root.path());
  // Python executes a .pth line that starts with import. This one builds the path from sys.prefix
  // at each start, so it stays right when the bundle is moved to another folder.
  EXPECT_EQ(b.root.read(b.site() / "embedded-site-packages.pth"), kRepairLine);
  EXPECT_EQ(logs.messages(log::Level::Info), (std::vector<std::string>{"✅ .pth créé rétroactivement pour b1"}));
  logs.clear();
  ensure_python_site_packages_pth(b.root.path());  // its own file is recognised
  EXPECT_TRUE(logs.records().empty());
}

TEST(PythonPathFiles, PathLinesThatLeadToTheEmbeddedFolderCount) {
  // repaired is true when the existing x.pth does not lead to the embedded folder, so that a file
  // of the repair's own is expected beside it.
  struct Case {
    std::string name;
    std::string content;
    bool repaired;
  };
  // A relative line is resolved from site-packages: three steps up pass python3.11 and lib and
  // reach python, where embedded-site-packages lies. Blanks and carriage returns around a line are
  // ignored, a line starting with # does not count, and a link counts by the folder it leads to.
  for (const auto& c : std::vector<Case>{{"relative", "../../../embedded-site-packages\n", false},
                                         {"crlf_and_blanks", "\r\n  ../../../embedded-site-packages  \r\n", false},
                                         {"through_link", "../../../esp-link\n", false},
                                         {"commented", "# ../../../embedded-site-packages\n", true},
                                         {"elsewhere", "../../../other\n", true}}) {
    Bundle b;
    // The link is made for every case, but only "through_link" refers to it.
    stdfs::create_directory_symlink(b.python() / "embedded-site-packages", b.python() / "esp-link");
    b.root.write(b.site() / "x.pth", c.content);
    ensure_python_site_packages_pth(b.root.path());
    EXPECT_EQ(stdfs::exists(b.site() / "embedded-site-packages.pth"), c.repaired) << c.name;
  }
}

TEST(PythonPathFiles, UnrepairableBundlesAreReportedOnceAndRunNothing) {
  struct Case {
    bool interpreter, site_packages;
    std::string error;
  };
  // The first case lacks the interpreter, the second has it but no site-packages folder. {} stands
  // for the interpreter's path, which is known only once the bundle has its temporary folder.
  for (const auto& c : std::vector<Case>{
           {false, true, "❌ Python bundle incomplet pour b1 : binaire introuvable"},
           {true, false, "❌ Échec création .pth pour b1 via {} : Aucun site-packages sous sys.prefix"}}) {
    Bundle b(c.interpreter, c.site_packages);
    std::string expected = c.error;
    if (auto p = expected.find("{}"); p != std::string::npos)
      expected.replace(p, 2, (b.python() / "bin" / "python3").string());
    log::Capture logs;
    ensure_python_site_packages_pth(b.root.path());
    EXPECT_EQ(logs.messages(log::Level::Error), (std::vector<std::string>{expected}));
    logs.clear();
    // The bundle is as broken as before, so silence here means that the first outcome was
    // remembered.
    ensure_python_site_packages_pth(b.root.path());  // not again at the next start
    EXPECT_TRUE(logs.records().empty());
  }
}

TEST(PythonPathFiles, BundlesWithoutEmbeddedFolderAreLeftAlone) {
  test::TempDir root;
  // Built by hand because Bundle always creates the embedded folder, and its absence is the point
  // here: there is nothing for a path file to lead to.
  root.write("components/python-portable/b1/python/bin/python3", "#!");
  stdfs::create_directories(root / "components/python-portable/b1/python/lib/python3.11/site-packages");
  log::Capture logs;
  ensure_python_site_packages_pth(root.path());
  // A root without any components folder is also passed over without a message.
  ensure_python_site_packages_pth(root / "absent");
  EXPECT_TRUE(logs.records().empty());
  EXPECT_FALSE(stdfs::exists(root / "components/python-portable/b1/python/lib/python3.11/site-packages/"
                                    "embedded-site-packages.pth"));
}

}  // namespace
}  // namespace pm::data
