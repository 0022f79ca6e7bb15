// The checked download and the staged install against a loopback HTTPS server with the allowed
// host names, and the contained unpack of honest and hostile archives.
#include "refdata/install.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/support_binaries.hpp"
#include "core/fs/fs.hpp"
#include "core/log/log.hpp"
#include "install_harness.hpp"
#include "recording_clock.hpp"
#include "refdata/digest.hpp"
#include "refdata/probe.hpp"
#include "support/archive_builder.hpp"
#include "support/file_size_limit.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace pm::refdata {
namespace {

namespace stdfs = std::filesystem;
using std::chrono::milliseconds;
using test::ArchiveBuilder;

// Entries are served under the first allowed host, and the second is the target of the redirect
// cases, so the allowed list must hold at least two names.
const std::string kHost1(kAllowedComponentHosts[0]);
const std::string kHost2(kAllowedComponentHosts[1]);

// Every file and folder below `dir` (relative, sorted), links shown with their target.
std::vector<std::string> tree(const stdfs::path& dir) {
  // A missing folder gives an empty list instead of throwing, so a test can compare the result
  // without checking for the folder first.
  std::vector<std::string> out;
  if (!stdfs::exists(dir)) return out;
  // The iterator does not follow folder links by default, so a link such as "d -> ." is listed
  // once and not walked into.
  for (auto it = stdfs::recursive_directory_iterator(dir); it != stdfs::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(dir).string();
    // The link test must come before the folder test, because is_directory() follows links: a link
    // to a folder would otherwise be shown with a "/" and lose its target.
    if (it->is_symlink()) rel += " -> " + stdfs::read_symlink(it->path()).string();
    else if (it->is_directory()) rel += "/";
    out.push_back(rel);
  }
  // Directory iteration has no fixed order. The sort is by byte, so "python/bin/python3 ->
  // python3.12" comes before "python/bin/python3.12", as a space sorts below a dot; expected lists
  // must be written in that order.
  std::sort(out.begin(), out.end());
  return out;
}

// Only the start of a warning is compared, so a test can leave out a tail it can't predict, such
// as the new name of a set-aside folder.
bool logged(const log::Capture& logs, const std::string& prefix) {
  for (const auto& m : logs.messages(log::Level::Warn))
    if (m.starts_with(prefix)) return true;
  return false;
}

struct Fixture : testing::InstallHarness {
  stdfs::path root() const { return dir / "root"; }
  // For an entry made by serve() this is root/components/python-portable/linux-x86_64. Staging and
  // set-aside folders are siblings of it, which is why leftovers() looks in the key folder.
  stdfs::path dest(const ComponentEntry& e) const { return root() / "components" / e.key / e.target; }
  // The digest and size are taken from the served bytes, so the entry is valid as returned and a
  // test spoils just the field it is about. Key and target are fixed: serving two archives gives
  // two versions of the same component, with one shared dest().
  ComponentEntry serve(const std::string& archive, const std::string& path = "/a.tar.gz") {
    server.body(path, archive);
    return ComponentEntry{"python-portable", "linux-x86_64", server.url(kHost1, path), sha256_hex(archive),
                          archive.size(), "3.12"};
  }
  // Key folder entries other than the target folder and the install locks (temporary files,
  // staging, set-aside).
  std::vector<std::string> leftovers(const ComponentEntry& e) const {
    std::vector<std::string> out;
    // With an error code, a key folder that does not exist yields no entries rather than an
    // exception, so a refused install that created nothing also counts as leaving nothing.
    std::error_code ec;
    for (const auto& c : stdfs::directory_iterator(root() / "components" / e.key, ec))
      if (c.path().filename() != e.target && c.path().extension() != ".lock") out.push_back(c.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Names with and without "./" are mixed, and python/bin has no entry of its own, so the unpack has
// to normalise names and create missing parent folders for the expected tree to appear.
const std::string kGood = ArchiveBuilder()
                              .dir("./")
                              .dir("./python/")
                              .file("./python/bin/python3.12", "#!elf", 0755)
                              .symlink("python/bin/python3", "python3.12")
                              .file("README", "hello")
                              .tar_gz();

TEST(InstallComponent, InstallsExactlyTheArchiveThenTheMarkerAndLeavesNothingBehind) {
  Fixture f;
  auto e = f.serve(kGood);
  // The digest is sent in upper case while the computed one may differ in case, so the comparison
  // must ignore case. The marker check below then shows that the marker keeps the entry's own
  // spelling.
  for (auto& ch : e.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto r = install_component(f.env, f.root(), e);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(tree(f.dest(e)), (std::vector<std::string>{".installed", "README", "python/", "python/bin/",
                                                        "python/bin/python3 -> python3.12", "python/bin/python3.12"}));
  EXPECT_EQ(fs::read_file(f.dest(e) / ".installed"), e.sha256);
  // The mask keeps just the read, write and execute bits, so the comparison is about the 0755
  // given in the archive.
  EXPECT_EQ(stdfs::status(f.dest(e) / "python/bin/python3.12").permissions() & stdfs::perms::all,
            stdfs::perms(0755));
  EXPECT_TRUE(f.leftovers(e).empty());
  // The probe is asked with the same entry, which ties the two sides together: what the installer
  // writes as marker must be what the probe accepts.
  EXPECT_TRUE(probe_components({e}, f.root())[0].installed);

  // Events of the install in order (the body is small: no throttled event in between).
  std::vector<std::string> stages;
  for (const auto& p : f.events) stages.push_back(fmt::format("{} {}/{}", p.stage, p.downloadedBytes, p.totalBytes));
  const auto n = e.size;
  // The byte count starts again at 0 for "extracting", and "done" carries the full size on both
  // sides, so a reader of these events can't treat the count as rising across stages.
  EXPECT_EQ(stages, (std::vector<std::string>{fmt::format("downloading 0/{}", n), fmt::format("downloading {}/{}", n, n),
                                               fmt::format("extracting 0/{}", n), fmt::format("done {}/{}", n, n)}));
  // The whole text is compared, so the field names and their order are pinned as well. Doubled
  // braces are literal ones for fmt, and {0} puts the size in both places.
  EXPECT_EQ(json::write(f.events.back()).dump(),
            fmt::format(R"({{"key":"python-portable","target":"linux-x86_64","stage":"done","downloadedBytes":{0},"totalBytes":{0}}})", n));
}

// Each failing download answers its text, sends only what it must and leaves the old install.
TEST(InstallComponent, DownloadCasesAnswerExactlyAndKeepThePreviousInstall) {
  struct Case {
    std::string name;
    // The lambdas take the entry by value, so each changes its own copy and the caller's valid
    // entry stays as it was.
    std::function<ComponentEntry(Fixture&, const ComponentEntry&)> setup;
    std::string error;  // empty: success
    // An empty list means that the refusal came before any request reached the server.
    std::vector<std::string> requested;  // "<host> <path>" without port
  };
  // Its one file is not in kGood, so the tree of dest tells at once whether the old or the new
  // copy is there.
  const std::string payload = ArchiveBuilder().file("new.txt", "new").tar_gz();
  // The first four cases are refused on the address alone, so nothing is requested. The later ones
  // list each hop that is allowed to reach the server, in order. "{size}" stands for the entry's
  // size, which is filled in when the case runs.
  const std::vector<Case> cases{
      {"host not allowed", [](Fixture& f, ComponentEntry e) { e.url = f.server.url("elsewhere.example", "/a.tar.gz"); return e; },
       "Adresse de téléchargement refusée", {}},
      {"ip address", [](Fixture& f, ComponentEntry e) { e.url = f.server.url("127.0.0.1", "/a.tar.gz"); return e; },
       "Adresse de téléchargement refusée", {}},
      {"sub-domain", [](Fixture& f, ComponentEntry e) { e.url = f.server.url("x." + kHost1, "/a.tar.gz"); return e; },
       "Adresse de téléchargement refusée", {}},
      {"plain http", [](Fixture& f, ComponentEntry e) { e.url = "http://" + kHost1 + ":" + std::to_string(f.server.port()) + "/a.tar.gz"; return e; },
       "Adresse de téléchargement refusée", {}},
      {"404", [](Fixture& f, ComponentEntry e) { f.server.status("/gone", 404); e.url = f.server.url(kHost1, "/gone"); return e; },
       "Téléchargement HTTP error : 404 Not Found", {kHost1 + " /gone"}},
      {"500", [](Fixture& f, ComponentEntry e) { f.server.status("/err", 500); e.url = f.server.url(kHost1, "/err"); return e; },
       "Téléchargement HTTP error : 500 Internal Server Error", {kHost1 + " /err"}},
      {"mismatch", [](Fixture&, ComponentEntry e) { e.sha256 = std::string(64, '0'); return e; },
       "SHA256 mismatch pour python-portable : attendu " + std::string(64, '0') + ", calculé " + sha256_hex(payload),
       {kHost1 + " /new.tar.gz"}},
      {"redirect to the other allowed host", [](Fixture& f, ComponentEntry e) {
         // Changing host is allowed as long as the new one is also on the list, so both requests
         // are seen and the install succeeds.
         f.server.redirect("/hop", f.server.url(kHost2, "/new.tar.gz"));
         e.url = f.server.url(kHost1, "/hop");
         return e; }, "", {kHost1 + " /hop", kHost2 + " /new.tar.gz"}},
      {"redirect elsewhere", [](Fixture& f, ComponentEntry e) {
         // The hop itself is requested but its target is not: the new address is checked before it
         // is followed.
         f.server.redirect("/hop", f.server.url("localhost", "/new.tar.gz"));
         e.url = f.server.url(kHost1, "/hop");
         return e; }, "Téléchargement échoué : redirection refusée vers localhost", {kHost1 + " /hop"}},
      {"redirect to http", [](Fixture& f, ComponentEntry e) {
         // The host is an allowed one here, so it is the scheme that gets the redirect refused,
         // although the message names just the host.
         f.server.redirect("/hop", "http://" + kHost2 + ":" + std::to_string(f.server.port()) + "/new.tar.gz");
         e.url = f.server.url(kHost1, "/hop");
         return e; }, "Téléchargement échoué : redirection refusée vers " + kHost2, {kHost1 + " /hop"}},
      {"announced length above size", [](Fixture& f, ComponentEntry e) {
         // The announced length is one byte over the entry's size, the smallest excess there is.
         f.server.announced("/long", e.size + 1, std::string(e.size + 1, 'x'));
         e.url = f.server.url(kHost1, "/long");
         return e; }, "Téléchargement plus long que la taille annoncée ({size} octets)", {kHost1 + " /long"}},
      {"body above size without length", [payload](Fixture& f, ComponentEntry e) {
         // No length is announced here, so the excess of eight bytes can only be noticed by
         // counting what arrives.
         f.server.body("/unsized", payload + "trailing", false);
         e.url = f.server.url(kHost1, "/unsized");
         return e; }, "Téléchargement plus long que la taille annoncée ({size} octets)", {kHost1 + " /unsized"}},
      {"size 0 uses the ceiling", [](Fixture& f, ComponentEntry e) {
         // A size of 0 stands for unknown, and the environment's ceiling takes its place. The
         // message then quotes the ceiling, 10, and not the entry's 0.
         f.env.unsized_download_ceiling = 10;
         e.size = 0;
         return e; }, "Téléchargement plus long que la taille annoncée (10 octets)", {kHost1 + " /new.tar.gz"}},
      {"more than five redirects", [](Fixture& f, ComponentEntry e) {
         // The second host redirects to itself without end. The first request plus five followed
         // redirects make the six requests expected below; the sixth redirect is not followed.
         f.server.redirect("/loop", f.server.url(kHost2, "/loop"));
         e.url = f.server.url(kHost1, "/loop");
         return e; }, "Téléchargement échoué : more than 5 redirects",
       {kHost1 + " /loop", kHost2 + " /loop", kHost2 + " /loop", kHost2 + " /loop", kHost2 + " /loop", kHost2 + " /loop"}},
      {"no length: size is the total", [payload](Fixture& f, ComponentEntry e) {
         // The body is complete and correct, only its length is not announced. Progress must then
         // take its total from the entry, which the loop over the events checks.
         f.server.body("/unsized", payload, false);
         e.url = f.server.url(kHost1, "/unsized");
         return e; }, "", {kHost1 + " /unsized"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // An earlier version is installed first in each round, so a failure can be shown to leave it
    // alone. It has the same key and target as the new entry, hence the same dest.
    auto old = f.serve(kGood, "/old.tar.gz");
    ASSERT_TRUE(install_component(f.env, f.root(), old));
    const auto before = tree(f.dest(old));
    auto fresh = f.serve(payload, "/new.tar.gz");
    auto e = c.setup(f, fresh);
    // The first install made requests and events of its own; without clearing them they would be
    // counted with those of the case.
    f.server.clear_requests();
    f.events.clear();
    auto r = install_component(f.env, f.root(), e);
    std::vector<std::string> requested;
    // The port changes from run to run, so it is cut out: "host:4711 /hop" becomes "host /hop". A
    // request whose first colon is not before the first space is kept whole.
    for (auto req : f.server.requests()) {
      const auto colon = req.find(':');
      const auto space = req.find(' ');
      requested.push_back(colon < space ? req.substr(0, colon) + req.substr(space) : req);
    }
    EXPECT_EQ(requested, c.requested);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(tree(f.dest(e)), (std::vector<std::string>{".installed", "new.txt"}));
      for (const auto& p : f.events) {
        if (p.stage == "downloading") {
          EXPECT_EQ(p.totalBytes, e.size);
        }
      }
    } else {
      ASSERT_FALSE(r);
      std::string expected = c.error;
      // The size is known only once the archive is built, so it replaces the six characters of
      // "{size}" here. A message without the placeholder, such as the one quoting the ceiling, is
      // left as written.
      if (auto at = expected.find("{size}"); at != std::string::npos) expected.replace(at, 6, std::to_string(e.size));
      EXPECT_EQ(r.error(), expected);
      // The marker is read as well as the tree, since the tree shows that a marker exists but not
      // which version it names.
      EXPECT_EQ(tree(f.dest(old)), before);
      EXPECT_EQ(fs::read_file(f.dest(old) / ".installed"), old.sha256);
    }
    EXPECT_TRUE(f.leftovers(e).empty());
  }
}

TEST(InstallComponent, ArchiveCasesAreContainedAndCapped) {
  struct Case {
    std::string name;
    std::string archive;
    std::string error;               // empty: installs
    std::vector<std::string> files;  // dest's tree on success (marker aside)
    // One attempt means that the outcome is final at once. The cases with three are the exceeded
    // caps and the unreadable archives; refused entries and a full disk are not tried again.
    int attempts = 1;
    // The default limits apply unless a case lowers one. Lowering them keeps the archives small:
    // three entries against two, or 4096 bytes against 1000.
    UnpackLimits limits{};
    std::size_t file_limit = 0;  // a disk that takes no file larger than this (0: no limit)
  };
  const std::string valid_tar = ArchiveBuilder().file("a.txt", std::string(5000, 'a')).tar();
  // The flipped bytes lie past the fixed ten-byte gzip header. The archive is damaged before
  // serve() takes its digest, so the download passes its check and the failure comes from the
  // unpack.
  std::string corrupt = ArchiveBuilder().file("a.txt", std::string(5000, 'a')).tar_gz();
  for (std::size_t i = 20; i < 40; ++i) corrupt[i] ^= 0x5a;
  // Names that are absolute or climb out are skipped, while links that leave are refused. Links
  // must be resolved, not just counted: with a/b -> ".", "b/b/b/../../.." stays in a three times,
  // then climbs three levels and ends outside, though by its text it would end in a. For
  // "c/../..", the later link a/c -> "." changes the outcome, so order must not matter. "b/b/../f"
  // climbs once from a and reaches f inside.
  const std::vector<Case> cases{
      {"dot-dot skipped, the rest installs", ArchiveBuilder().file("../evil.txt", "x").file("a/../../evil2", "x").file("ok.txt", "ok").tar_gz(),
       "", {"ok.txt"}},
      {"absolute name skipped", ArchiveBuilder().file("/tmp/evil-abs.txt", "x").file("ok.txt", "ok").tar_gz(), "", {"ok.txt"}},
      {"relative links inside kept", ArchiveBuilder().file("bin/python3.12", "x").symlink("bin/python3", "python3.12").hardlink("bin/py", "bin/python3.12").tar_gz(),
       "", {"bin/", "bin/py", "bin/python3 -> python3.12", "bin/python3.12"}},
      {"absolute symlink", ArchiveBuilder().symlink("etc", "/etc").tar_gz(), "Extraction tar.gz : entrée refusée etc (lien absolu)", {}},
      {"escaping symlink", ArchiveBuilder().symlink("a/up", "../../x").tar_gz(), "Extraction tar.gz : entrée refusée a/up (lien hors du composant)", {}},
      {"escaping hard link", ArchiveBuilder().hardlink("h", "../outside").tar_gz(), "Extraction tar.gz : entrée refusée h (lien dur hors du composant)", {}},
      {"write through a link", ArchiveBuilder().symlink("d", ".").file("d/x", "x").tar_gz(), "Extraction tar.gz : entrée refusée d/x (", {}},
      {"device", ArchiveBuilder().device("null").tar_gz(), "Extraction tar.gz : entrée refusée null (périphérique)", {}},
      {"fifo", ArchiveBuilder().fifo("pipe").tar_gz(), "Extraction tar.gz : entrée refusée pipe (FIFO)", {}},
      {"setuid", ArchiveBuilder().file("su", "x", 04755).tar_gz(), "Extraction tar.gz : entrée refusée su (mode spécial)", {}},
      {"sticky folder", ArchiveBuilder().dir("tmp", 01777).tar_gz(), "Extraction tar.gz : entrée refusée tmp/ (mode spécial)", {}},
      {"too many entries", ArchiveBuilder().file("1", "x").file("2", "x").file("3", "x").tar_gz(),
       "Extraction tar.gz : archive trop volumineuse une fois décompressée", {}, 3, UnpackLimits{.max_total_bytes = 1 << 20, .max_entries = 2}},
      {"too many bytes", ArchiveBuilder().file("big", std::string(4096, 'b')).tar_gz(),
       "Extraction tar.gz : archive trop volumineuse une fois décompressée", {}, 3, UnpackLimits{.max_total_bytes = 1000, .max_entries = 10}},
      {"a marker of its own", ArchiveBuilder().dir(".installed").file("ok.txt", "ok").tar_gz(),
       "Extraction tar.gz : entrée refusée .installed/ (nom réservé)", {}},
      {"a staged record of its own", ArchiveBuilder().file("./.staged", "{}").tar_gz(),
       "Extraction tar.gz : entrée refusée ./.staged (nom réservé)", {}},
      {"link chain through a link to its own folder", ArchiveBuilder().symlink("a/b", ".").symlink("a/x", "b/b/b/../../..").tar_gz(),
       "Extraction tar.gz : entrée refusée a/x (lien hors du composant)", {}},
      {"link made escaping by a later link", ArchiveBuilder().symlink("a/x", "c/../..").symlink("a/c", ".").tar_gz(),
       "Extraction tar.gz : entrée refusée a/x (lien hors du composant)", {}},
      {"link chain that stays inside", ArchiveBuilder().symlink("a/b", ".").symlink("a/x", "b/b/../f").file("f", "f").tar_gz(),
       "", {"a/", "a/b -> .", "a/x -> b/b/../f", "f"}},
      {"more than the ratio to the archive's size", ArchiveBuilder().file("zeros", std::string(200000, '\0')).tar_gz(),
       "Extraction tar.gz : archive trop volumineuse une fois décompressée", {}, 3, UnpackLimits{.size_ratio = 10, .size_floor = 1000}},
      {"more than the free space", ArchiveBuilder().file("a.txt", std::string(5000, 'a')).tar_gz(),
       "Extraction tar.gz : disk full (plus assez de place dans ", {}, 1,
       UnpackLimits{.free_space = [](const stdfs::path&) { return std::optional<std::uint64_t>(100); }}},
      {"a disk that fills up", ArchiveBuilder().file("a.txt", std::string(100000, 'a')).tar_gz(),
       "Extraction tar.gz : disk full (plus assez de place dans ", {}, 1, UnpackLimits{}, 20000},
      {"corrupt gzip", corrupt, "Extraction tar.gz : ", {}, 3},
      {"truncated tar", ArchiveBuilder::gzip(valid_tar.substr(0, 1000)), "Extraction tar.gz : ", {}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // This folder is a sibling of the install root, so a changed or added entry in it would betray
    // a write outside the components.
    f.dir.write("canary/keep", "canary");
    f.env.unpack = c.limits;
    // Digest and size are those of the case's archive, hostile or not, so each case gets past the
    // download and is decided by the unpack.
    auto e = f.serve(c.archive);
    log::Capture logs;
    // The limit applies from just before the install until the reset right after it, so the checks
    // that follow run without it. In the case that uses it, 100000 equal bytes compress to far
    // below the 20000 limit: the download fits and the extraction is what fails.
    std::optional<test::FileSizeLimit> full_disk;
    if (c.file_limit) full_disk.emplace(c.file_limit);
    auto r = install_component(f.env, f.root(), e);
    full_disk.reset();
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      auto files = tree(f.dest(e));
      // The marker is checked in other tests; taking it out lets a case list just the files of its
      // archive.
      files.erase(std::remove(files.begin(), files.end(), ".installed"), files.end());
      EXPECT_EQ(files, c.files);
    } else {
      ASSERT_FALSE(r);
      // Just the start is compared, because some messages go on with text from the system or the
      // archive library, or with a path that changes from run to run.
      EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
      EXPECT_FALSE(stdfs::exists(f.dest(e))) << tree(f.dest(e)).size();
    }
    // Three attempts give two warnings and pauses of one then two units; a refusal is final.
    std::vector<milliseconds> pauses;
    // For three attempts this gives 1000 ms and 2000 ms, one pause between each two attempts and
    // none after the last. One attempt gives an empty list, so an unexpected retry fails the
    // comparison too.
    for (int a = 1; a < c.attempts; ++a) pauses.push_back(milliseconds(1000 * a));
    EXPECT_EQ(f.clock.sleeps(), pauses);
    // This is a lower bound, so warnings other than those about retries do not fail the case.
    EXPECT_EQ(logs.messages(log::Level::Warn).size() >= static_cast<std::size_t>(c.attempts - 1), true);
    EXPECT_TRUE(f.leftovers(e).empty());
    EXPECT_EQ(tree(f.dir / "canary"), (std::vector<std::string>{"keep"}));
    EXPECT_FALSE(stdfs::exists("/tmp/evil-abs.txt"));
    // A "../evil.txt" written from the staging folder would land here, because staging sits
    // directly in the key folder.
    EXPECT_FALSE(stdfs::exists(f.root() / "components" / "python-portable" / "evil.txt"));
    EXPECT_FALSE(stdfs::exists(f.root() / "components" / "evil2"));
  }
}

TEST(ExtractComponentArchive, AMissingArchiveIsOneAttempt) {
  Fixture f;
  log::Capture logs;
  // The extraction is called directly, without a download before it, since an install would have
  // put an archive in place.
  auto r = extract_component_archive(f.env, f.dir / "nothing.tar.gz", f.root() / "components/k/universal", "t");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Ouverture archive : No such file or directory");
  EXPECT_TRUE(f.clock.sleeps().empty());
  EXPECT_TRUE(logs.messages(log::Level::Warn).empty());
  // The staging folder is named after the target and the process id, so this is the one that this
  // very process would have created.
  EXPECT_FALSE(stdfs::exists(f.root() / "components/k" / ("universal.staging." + std::to_string(::getpid()))));
}

// The new copy is in place before the old one is removed: an old copy that resists removal is
// set aside, or left under its staging name, and the next start sweeps it.
TEST(InstallComponent, ALockedOldCopyIsSetAsideThenSweptAtTheNextStart) {
  Fixture f;
  auto old = f.serve(kGood, "/old.tar.gz");
  ASSERT_TRUE(install_component(f.env, f.root(), old));
  auto fresh = f.serve(ArchiveBuilder().file("new.txt", "n").tar_gz(), "/new.tar.gz");
  // Builds a remover that reports a staging folder as busy when it contains the given file, and
  // hands everything else to the real one. The file tells the copies apart: after the swap the old
  // copy sits under the staging name, so a file found only in the old version blocks that removal
  // and no other.
  const auto holding = [&](const char* file) {
    return [&f, file](const stdfs::path& p) {
      if (p.filename().string().find(".staging.") != std::string::npos && stdfs::exists(p / file))
        return std::make_error_code(std::errc::device_or_resource_busy);
      return remove_folder(p);
    };
  };
  f.env.remove_folder = holding("README");
  log::Capture logs;
  ASSERT_TRUE(install_component(f.env, f.root(), fresh));
  EXPECT_EQ(tree(f.dest(fresh)), (std::vector<std::string>{".installed", "new.txt"}));
  auto left = f.leftovers(fresh);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with("linux-x86_64.garbage.")) << left[0];
  EXPECT_TRUE(logged(logs, "⚠️ Ancien " + f.dest(fresh).string() + " verrouillé, renommé en "));
  // The sweep is not given the environment, so the blocking remover does not apply to it and the
  // set-aside folder can really go.
  cleanup_component_residues(f.root(), f.clock, time::Timings::defaults());
  EXPECT_TRUE(f.leftovers(fresh).empty());

  // Neither removable nor renamable: the install still succeeds (the new copy is in place), the
  // old copy waits under its staging name, without a record, for the sweep.
  f.env.remove_folder = holding("new.txt");
  // Set-aside names end in a Unix time in seconds. Taking the names of this second and the four
  // after it leaves the install no free one even if it starts slightly later. Each folder holds a
  // subfolder because a rename can replace an empty folder but not a filled one.
  const auto second = f.clock.unix_ms() / 1000;
  for (auto s = second; s < second + 5; ++s)
    stdfs::create_directories(f.root() / "components/python-portable" / ("linux-x86_64.garbage." + std::to_string(s)) / "x");
  auto third = f.serve(ArchiveBuilder().file("third.txt", "t").tar_gz(), "/third.tar.gz");
  ASSERT_TRUE(install_component(f.env, f.root(), third));
  EXPECT_EQ(tree(f.dest(third)), (std::vector<std::string>{".installed", "third.txt"}));
  EXPECT_TRUE(logged(logs, "⚠️ Ancien " + f.dest(third).string() + " non retiré (nettoyage au prochain démarrage)"));
  cleanup_component_residues(f.root(), f.clock, time::Timings::defaults());
  EXPECT_TRUE(f.leftovers(third).empty());
  // The sweep must remove the old copy and the prepared garbage folders without putting the old
  // copy back over the third version.
  EXPECT_EQ(tree(f.dest(third)), (std::vector<std::string>{".installed", "third.txt"}));
}

// A clock that moves 40 ms each time it is read: the download reads it once per chunk.
class SteppingClock final : public time::Clock {
 public:
  // The time advances before it is returned, so no two reads are equal. The members are mutable
  // because now() is const, and the lock keeps reads from several threads in step.
  time::SteadyTime now() const override {
    std::lock_guard lock(mutex_);
    return at_ += milliseconds(40);
  }
  time::WallTime wall_now() const override { return time::system_clock().wall_now(); }
  // Returning at once keeps a pause from costing real time; it does not move the stepping time
  // either.
  void sleep_for(std::chrono::nanoseconds) override {}

 private:
  mutable std::mutex mutex_;
  mutable time::SteadyTime at_{};
};

TEST(InstallComponent, ProgressIsThrottledToOneEventPerInterval) {
  Fixture f;
  SteppingClock stepping;
  f.env.clock = &stepping;
  // Zeros would compress to a few hundred bytes and arrive in very few chunks. The generator's
  // bytes hardly compress, so the archive stays near 200,000 bytes, and the fixed seed gives the
  // same content in each run. The unsigned product wraps by definition, and the shift takes the
  // top byte.
  std::string big(200'000, '\0');
  std::uint32_t seed = 12345;
  for (auto& ch : big) ch = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
  const std::string archive = ArchiveBuilder().file("big.bin", big).tar_gz();
  f.server.announced("/slow", archive.size(), archive);
  ComponentEntry e{"worldmap-tiles", "universal", f.server.url(kHost2, "/slow"), sha256_hex(archive), archive.size(), "1"};
  ASSERT_TRUE(install_component(f.env, f.root(), e));
  std::vector<std::uint64_t> downloading;
  for (const auto& p : f.events)
    if (p.stage == "downloading") downloading.push_back(p.downloadedBytes);
  // Reads at +40 ms steps: an event at most every third chunk, never one per chunk.
  ASSERT_GE(downloading.size(), 4u);
  EXPECT_EQ(downloading.front(), 0u);
  EXPECT_EQ(downloading.back(), archive.size());
  // Counting 8192 bytes to a chunk, an archive of about 200,000 bytes has 24 chunks, which allows
  // 12 + 3 = 15 events. One event per chunk would exceed that.
  EXPECT_LE(downloading.size(), archive.size() / 8192 / 2 + 3);
  EXPECT_TRUE(std::is_sorted(downloading.begin(), downloading.end()));
}

TEST(InstallComponent, TwoInstallsOfOneComponentNeverShareAStagingFolder) {
  Fixture f;
  auto e = f.serve(kGood);
  // The test itself holds the slot for the same key folder, key and target, and keeps it until the
  // end of the test, so the install meets it as it would meet another running install.
  auto slot = InstallSlot::claim(f.root() / "components" / e.key, e.key, e.target);
  ASSERT_TRUE(slot);
  auto r = install_component(f.env, f.root(), e);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Installation de python-portable déjà en cours");
  EXPECT_TRUE(f.leftovers(e).empty());
  EXPECT_FALSE(stdfs::exists(f.dest(e)));
}

// The console end to end: install, probe, list, through the real command table.
TEST(ComponentCommands, InstallProbeAndListThroughTheConsole) {
  Fixture f;
  auto e = f.serve(kGood);
  e.sha256 = sha256_hex(kGood);
  for (auto& ch : e.sha256) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The harness's trust in the loopback server holds for this process only, so the child has to be
  // given the host names and the certificate file through its environment.
  const auto env = f.console_env();
  const std::string row = json::write(e).dump();
  auto run = [&](const std::string& command, const std::string& payload) {
    // The child works on the fixture's root, so what it installs can be checked from here with
    // tree() and leftovers().
    return test::run_binary("pellmora-invoke", {"--data-root", f.root().string(), command, payload}, env);
  };
  auto installed = run("install_component", "{\"entry\":" + row + "}");
  ASSERT_EQ(installed.status.code(), 0) << installed.err << installed.out;
  // A command that succeeds without a value prints null, not an empty output.
  EXPECT_EQ(installed.out, "null\n");
  EXPECT_EQ(tree(f.dest(e)), (std::vector<std::string>{".installed", "README", "python/", "python/bin/",
                                                        "python/bin/python3 -> python3.12", "python/bin/python3.12"}));
  EXPECT_EQ(fs::read_file(f.dest(e) / ".installed"), e.sha256);
  EXPECT_TRUE(f.leftovers(e).empty());

  ComponentEntry other = e;
  // Key and target still match the installed component, only the digest differs: the probe must go
  // by the marker's content and not by the folder being there.
  other.sha256 = std::string(64, 'a');
  auto probed = run("probe_components", "{\"entries\":[" + row + "," + json::write(other).dump() + "]}");
  ASSERT_EQ(probed.status.code(), 0) << probed.err;
  auto rows = json::parse(probed.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["installed"], true);
  EXPECT_EQ(rows[1]["installed"], false);
  // The answer maps each key to its marker's text, so the digest appears in the upper case in
  // which it was sent.
  auto markers = run("installed_component_markers", "{}");
  EXPECT_EQ(markers.out, "{\"python-portable\":\"" + e.sha256 + "\"}\n");

  // A key of ".." would lead out of the components folder. The refusal goes to standard output,
  // with exit code 1.
  auto refused = run("install_component", "{\"entry\":{\"key\":\"..\",\"target\":\"universal\",\"url\":\"\",\"sha256\":\"\",\"size\":0,\"version\":\"\"}}");
  EXPECT_EQ(refused.status.code(), 1);
  EXPECT_EQ(refused.out, "Composant refusé : clé ou cible invalide\n");

  // Only python-portable has been installed in this root, so neither of the two sources exists and
  // null is the answer, not an error.
  auto icons = run("get_monster_icons_source", "{}");
  EXPECT_EQ(icons.out, "null\n");
  auto tiles = run("get_worldmap_tiles_source", "{}");
  EXPECT_EQ(tiles.out, "null\n");
  // The name is acceptable and the origin is not; in the next call the name is what gets refused.
  // The first gives null and a warning on the error stream, the second an error text on standard
  // output.
  auto foreign = run("fetch_item_icon", R"({"apiBaseUrl":"https://evil.example","name":"1-0a1b2c3d4e5f.webp"})");
  EXPECT_EQ(foreign.status.code(), 0) << "another origin is no icon, with a warning";
  EXPECT_EQ(foreign.out, "null\n");
  EXPECT_NE(foreign.err.find("⚠️ Icône 1-0a1b2c3d4e5f.webp : adresse du service refusée (https://evil.example)"),
            std::string::npos);
  auto badname = run("fetch_item_icon", R"({"apiBaseUrl":"http://localhost:3001","name":"x.png"})");
  EXPECT_EQ(badname.out, "❌ Nom d'icône refusé : « x.png »\n");
}

}  // namespace
}  // namespace pm::refdata

namespace pm::refdata {
namespace {

TEST(InstallComponent, ADownloadPastItsTimeLimitFailsAndLeavesNothing) {
  Fixture f;
  time::Timings timings;
  timings.component_download_timeout = milliseconds(300);
  // The environment keeps a pointer, so the timings must stay alive for as long as the install
  // runs.
  f.env.timings = &timings;
  const std::string archive = ArchiveBuilder().file("x", std::string(4000, 'x')).tar_gz();
  f.server.slow("/slow", archive, 16, milliseconds(100));
  ComponentEntry e{"monster-icons", "universal", f.server.url(kHost1, "/slow"), sha256_hex(archive), archive.size(), "1"};
  auto r = install_component(f.env, f.root(), e);
  ASSERT_FALSE(r);
  // The rest of the message describes the timeout in words that this test does not fix.
  EXPECT_TRUE(r.error().starts_with("Téléchargement échoué : ")) << r.error();
  EXPECT_FALSE(stdfs::exists(f.dest(e)));
  EXPECT_TRUE(f.leftovers(e).empty());
}

}  // namespace
}  // namespace pm::refdata

namespace pm::refdata {
namespace {

// Dest's marker and tree (the installer's ".staged" record aside), as one text: the old copy,
// the new one, or torn.
std::string state_of(const Fixture& f, const ComponentEntry& e) {
  // Gives text such as "<digest> | .installed v2/ v2/a v2/b". A copy with the marker of another
  // version, or without one, therefore differs from both whole states. The staged record is left
  // out because it can still be in dest right after the swap but is gone when the install ends,
  // and the two moments are compared.
  std::string out = fs::read_file(f.dest(e) / ".installed").value_or("<no marker>") + " |";
  for (const auto& t : tree(f.dest(e)))
    if (t != kStagedRecordName) out += " " + t;
  return out;
}

// A second process's start-up sweep at each step of a live install (flocks conflict between
// two opens in one process as between two processes): it removes nothing the install holds,
// and dest is one whole copy with its own marker whenever it looks.
TEST(InstallInvariants, SweepSparesALiveInstall) {
  const std::string v2 = ArchiveBuilder().file("v2/a", "2").file("v2/b", std::string(3000, 'b')).tar_gz();
  // The first two names are progress stages and the last two are install steps, which is why the
  // same sweep is hooked to both callbacks below.
  for (const std::string at : {"downloading", "extracting", "staged", "swapped"}) {
    SCOPED_TRACE(at);
    Fixture f;
    auto v1 = f.serve(kGood, "/v1.tar.gz");
    ASSERT_TRUE(install_component(f.env, f.root(), v1));
    const std::string old_state = state_of(f, v1);
    auto e = f.serve(v2, "/v2.tar.gz");
    std::vector<std::string> seen;
    // Runs inside the install, while that still holds its lock. It records two texts per call: the
    // state of dest, and whether the probe sees v1 there. "downloading" is reported more than
    // once, so more than one pair can be recorded; the first pair is the one checked.
    const auto sweep = [&](std::string_view step) {
      if (step != at) return;
      cleanup_component_residues(f.root(), f.clock, time::Timings::defaults());
      seen.push_back(state_of(f, e));
      seen.push_back(probe_components({v1, e}, f.root())[0].installed ? "v1" : "not v1");
    };
    // Set only after v1 is in place, so the first install runs without the sweep.
    f.env.progress = [&](const ComponentProgress& p) { sweep(p.stage); };
    f.env.on_step = sweep;
    auto r = install_component(f.env, f.root(), e);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(tree(f.dest(e)), (std::vector<std::string>{".installed", "v2/", "v2/a", "v2/b"}));
    EXPECT_TRUE(probe_components({e}, f.root())[0].installed);
    EXPECT_TRUE(f.leftovers(e).empty());
    // Shows that the step was really reached; without it a renamed step would let the test index
    // an empty list.
    ASSERT_FALSE(seen.empty());
    const bool swapped = at == "swapped";
    // Up to "staged" dest must still be v1 in full, and from "swapped" on it must be v2 in full,
    // which is compared with the state after the finished install.
    EXPECT_EQ(seen[0], swapped ? state_of(f, e) : old_state);
    EXPECT_EQ(seen[1], swapped ? "not v1" : "v1");
  }
}

// The states a crash leaves around the swap, as the next start finds them.
TEST(InstallInvariants, StagedMeansComplete) {
  const std::string v2 = ArchiveBuilder().file("v2/a", "2").file("v2/b", std::string(3000, 'b')).tar_gz();
  struct Case {
    std::string name;
    std::string stop_at;                              // the install dies here
    std::function<void(const stdfs::path&)> damage;   // then this happens to the staging folder
    bool new_copy;                                    // the sweep leaves v2 in place (else v1)
  };
  // Finishing a staged copy depends on its record: a missing file, a file of 10 bytes instead of
  // 3000, or a record that does not parse must each keep v1. In the last case the swap is done, so
  // the staging name holds the old copy and must not be taken for a new one.
  const std::vector<Case> cases{
      {"staged, not swapped: finished", "staged", nullptr, true},
      {"staged, a file lost since: discarded", "staged", [](const stdfs::path& s) { stdfs::remove(s / "v2/b"); }, false},
      {"staged, a file cut short since: discarded", "staged",
       [](const stdfs::path& s) { stdfs::resize_file(s / "v2/b", 10); }, false},
      {"staged, record unreadable: discarded", "staged", [](const stdfs::path& s) { fs::write_file_atomically(s / ".staged", "{"); }, false},
      {"swapped, old copy not yet removed: kept new", "swapped", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto v1 = f.serve(kGood, "/v1.tar.gz");
    ASSERT_TRUE(install_component(f.env, f.root(), v1));
    const std::string old_state = state_of(f, v1);
    auto e = f.serve(v2, "/v2.tar.gz");
    // A type of its own makes sure that the expected exception is the simulated death and not some
    // failure of the install. The unwinding releases the install's hold as the end of a process
    // would, so the sweep may act on the folder.
    struct Died {};
    f.env.on_step = [&](std::string_view step) {
      if (step == c.stop_at) throw Died{};
    };
    EXPECT_THROW((void)install_component(f.env, f.root(), e), Died);
    // The install ran in this process, so its own id gives the folder's name.
    const stdfs::path staging = f.root() / "components/python-portable" /
                                ("linux-x86_64.staging." + std::to_string(::getpid()));
    ASSERT_TRUE(stdfs::exists(staging));
    if (c.damage) c.damage(staging);
    log::Capture logs;
    // Stands for the next start: it either completes the swap or throws the staged copy away, and
    // in both cases no staging folder may remain.
    cleanup_component_residues(f.root(), f.clock, time::Timings::defaults());
    EXPECT_TRUE(f.leftovers(e).empty());
    if (c.new_copy) {
      EXPECT_EQ(tree(f.dest(e)), (std::vector<std::string>{".installed", "v2/", "v2/a", "v2/b"}));
      EXPECT_TRUE(probe_components({e}, f.root())[0].installed);
    } else {
      // The old copy is compared as a whole, marker included, so a half-finished swap would show.
      EXPECT_EQ(state_of(f, v1), old_state);
      EXPECT_TRUE(probe_components({v1}, f.root())[0].installed);
    }
  }
}

// A record left in dest by a swap that died before removing it never lets the sweep put the
// old copy back after the next install.
TEST(InstallInvariants, OldCopyIsNeverStaged) {
  Fixture f;
  auto v1 = f.serve(kGood, "/v1.tar.gz");
  struct Died {};
  f.env.on_step = [&](std::string_view step) {
    if (step == "swapped") throw Died{};
  };
  EXPECT_THROW((void)install_component(f.env, f.root(), v1), Died);
  // Confirms the starting point: v1 is in dest with its record still beside it. Without that
  // record the rest of the test would prove nothing.
  ASSERT_TRUE(stdfs::exists(f.dest(v1) / ".staged"));
  f.env.on_step = nullptr;
  auto v2 = f.serve(ArchiveBuilder().file("v2.txt", "2").tar_gz(), "/v2.tar.gz");
  f.env.on_step = [&](std::string_view step) {
    if (step == "swapped") throw Died{};
  };
  // The second swap moves v1 to the staging name and stops before it is removed. If v1 still had
  // its record there, the sweep would see a complete staged copy and swap it back over v2.
  EXPECT_THROW((void)install_component(f.env, f.root(), v2), Died);
  cleanup_component_residues(f.root(), f.clock, time::Timings::defaults());
  EXPECT_EQ(tree(f.dest(v2)), (std::vector<std::string>{".installed", "v2.txt"}));
  EXPECT_TRUE(f.leftovers(v2).empty());
}

// Two installs of one target in two processes: the console's is refused while the first runs.
TEST(InstallInvariants, OneInstallPerTarget) {
  Fixture f;
  auto v1 = f.serve(kGood, "/v1.tar.gz");
  std::string second;
  // The second process is started from within the first install, once the copy is staged, and is
  // waited for, so the two certainly overlap. If the step never came, the text would stay empty
  // and the comparison below would fail.
  f.env.on_step = [&](std::string_view step) {
    if (step != "staged") return;
    const auto r = test::run_binary("pellmora-invoke",
                                    {"--data-root", f.root().string(), "install_component",
                                     R"({"entry":)" + json::write(v1).dump() + "}"},
                                    f.console_env());
    second = r.out;
  };
  ASSERT_TRUE(install_component(f.env, f.root(), v1));
  EXPECT_EQ(second, "Installation de python-portable déjà en cours\n");
  // The refused attempt must not have disturbed the first install, which goes on to its swap after
  // the child has ended.
  EXPECT_TRUE(probe_components({v1}, f.root())[0].installed);
}

}  // namespace
}  // namespace pm::refdata
