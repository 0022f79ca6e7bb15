// The item-icon cache against a loopback web service.
#include "refdata/item_icons.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <mutex>
#include <thread>

#include "core/log/log.hpp"
#include "refdata/digest.hpp"
#include "support/temp_dir.hpp"

namespace pm::refdata {
namespace {

namespace stdfs = std::filesystem;

// Serves /api/desktop/item-icons/<name> from a map; records every path asked for.
struct IconService {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  // The handler takes this on a server thread; add and requests take it on the test's own thread.
  std::mutex mutex;
  std::map<std::string, std::string> icons;
  std::vector<std::string> asked;

  IconService() {
    // The route matches every path, so a request outside the icon prefix is recorded too and not
    // lost to the library's own 404.
    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      asked.push_back(req.path);
      constexpr std::string_view prefix = "/api/desktop/item-icons/";
      // What follows the prefix is the key in icons. A path without the prefix gets end(), the
      // same 404 as an unknown name.
      auto it = req.path.starts_with(prefix) ? icons.find(req.path.substr(prefix.size())) : icons.end();
      if (it == icons.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "image/webp");
    });
    // Binding comes before the thread starts, so port is already final when a test reads origin().
    port = server.bind_to_any_port("127.0.0.1");
    // Listening blocks, hence the thread. The loop after it holds the constructor until the server
    // is running, so a first fetch can't arrive too early.
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~IconService() {
    // Stopping makes listen_after_bind return; without it the join would wait forever.
    server.stop();
    thread.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  // An icon whose name carries the digest of `bytes`.
  std::string add(const std::string& bytes, const std::string& id = "123") {
    // The first 12 hex digits of the SHA-256 go into the name, and the fetch checks the received
    // bytes against them.
    const std::string name = id + "-" + sha256_hex(bytes).substr(0, 12) + ".webp";
    std::lock_guard lock(mutex);
    icons[name] = bytes;
    return name;
  }
  std::size_t requests() {
    std::lock_guard lock(mutex);
    return asked.size();
  }
};

TEST(IconFileName, AcceptsOnlyTheIconForm) {
  const stdfs::path folder = "/cache";
  EXPECT_EQ(icon_file_name(folder, "123-0a1b2c3d4e5f.webp"), folder / "123-0a1b2c3d4e5f.webp");
  EXPECT_EQ(icon_file_name(folder, "123456789-0a1b2c3d4e5f.webp"), folder / "123456789-0a1b2c3d4e5f.webp");
  // Each name breaks the form in its own way: ten digits before the dash where nine pass,
  // upper-case hex, eleven hex digits, an underscore, another extension, a parent folder, no
  // digits, nothing but the extension, thirteen hex digits.
  for (auto bad : {"0123456789-0a1b2c3d4e5f.webp", "12-0A1B2C3D4E5F.webp", "12-0a1b2c3d4e5.webp", "12_0a1b2c3d4e5f.webp",
                   "12-0a1b2c3d4e5f.png", "../12-0a1b2c3d4e5f.webp", "-0a1b2c3d4e5f.webp", ".webp", "12-0a1b2c3d4e5f0.webp"})
    EXPECT_EQ(icon_file_name(folder, bad), std::nullopt) << bad;
}

struct Env {
  test::TempDir dir;
  IconService service;
  IconFetchOptions options;
  // The loopback origin becomes the accepted one. The members are built before this body runs, so
  // the port is known here.
  Env() { options.service_origin = service.origin(); }
  stdfs::path folder() const { return dir / "item-icons"; }
  Result<std::optional<stdfs::path>> fetch(const std::string& name, std::string base = {}) {
    return fetch_item_icon_blocking(base.empty() ? service.origin() : base, folder(), name, options);
  }
};

TEST(FetchItemIcon, RefusesBadNamesAndForeignOriginsBeforeAnyRequest) {
  Env env;
  auto bad = env.fetch("../12-0a1b2c3d4e5f.webp");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "❌ Nom d'icône refusé : « ../12-0a1b2c3d4e5f.webp »");
  const auto name = env.service.add("icon");
  // A refused address is a success without an icon, unlike the refused name above, which is an
  // error. The third address has the right host and port and fails on its extra path alone.
  for (std::string base : {std::string("http://127.0.0.2:1"), std::string("https://evil.example"), env.service.origin() + "/x"}) {
    log::Capture logs;
    auto r = env.fetch(name, base);
    ASSERT_TRUE(r) << base;
    EXPECT_FALSE(*r) << "no icon";
    EXPECT_TRUE(logs.contains("⚠️ Icône " + name + " : adresse du service refusée (" + base + ")"));
  }
  // Four fetches were made, one with a bad name and three with a refused address, and none reached
  // the service or created the folder.
  EXPECT_EQ(env.service.requests(), 0u);
  EXPECT_FALSE(stdfs::exists(env.folder()));
}

TEST(FetchItemIcon, StoresAVerifiedIconOnceAndAnswersItFromTheCache) {
  Env env;
  const auto name = env.service.add("webp bytes");
  // Trailing slashes on the address are tolerated: the path recorded below still starts with a
  // single slash.
  auto r = env.fetch(name, env.service.origin() + "//");
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(*r);
  EXPECT_EQ(**r, env.folder() / name);
  EXPECT_EQ(env.dir.read("item-icons/" + name), "webp bytes");
  EXPECT_EQ(env.service.asked, (std::vector<std::string>{"/api/desktop/item-icons/" + name}));
  auto again = env.fetch(name);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ(env.service.requests(), 1u);
  // Only the icon is left in the folder: no temporary file.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(env.folder())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(FetchItemIcon, MissingOversizedOrMismatchedIconsAreNullWithAWarning) {
  Env env;
  log::Capture logs;
  const std::string missing = "7-0a1b2c3d4e5f.webp";
  // A 404 is not remembered, so two rounds give two requests and two warnings.
  for (int i = 0; i < 2; ++i) {
    auto r = env.fetch(missing);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
  }
  EXPECT_EQ(env.service.requests(), 2u);  // asked again next time
  EXPECT_EQ(logs.messages(log::Level::Warn),
            (std::vector<std::string>{"⚠️ Icône " + missing + " : réponse HTTP 404 Not Found",
                                      "⚠️ Icône " + missing + " : réponse HTTP 404 Not Found"}));

  // Exactly the limit is still stored; the next icon is one byte longer and is refused, although
  // its name carries the right digest.
  const auto largest = env.service.add(std::string(kMaxItemIconBytes, 'a'), "1");
  auto stored = env.fetch(largest);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(stdfs::file_size(**stored), kMaxItemIconBytes);

  logs.clear();
  const auto larger = env.service.add(std::string(kMaxItemIconBytes + 1, 'a'), "2");
  auto refused = env.fetch(larger);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
  EXPECT_EQ(logs.messages(log::Level::Warn),
            (std::vector<std::string>{"⚠️ Icône " + larger + " : réponse de plus de 262144 octets, ignorée"}));

  logs.clear();
  // Stored directly in the map because add would derive a matching digest.
  const std::string wrong = "3-000000000000.webp";
  {
    std::lock_guard lock(env.service.mutex);
    env.service.icons[wrong] = "not matching";
  }
  auto mismatch = env.fetch(wrong);
  ASSERT_TRUE(mismatch);
  EXPECT_FALSE(*mismatch);
  EXPECT_FALSE(stdfs::exists(env.folder() / wrong));
  EXPECT_EQ(logs.messages(log::Level::Warn),
            (std::vector<std::string>{"⚠️ Icône " + wrong + " : contenu reçu différent de son empreinte, ignoré"}));
}

TEST(FetchItemIcon, ALinkIsNeverACachedIcon) {
  Env env;
  const auto name = env.service.add("real");
  env.dir.write("secret", "secret");
  stdfs::create_directories(env.folder());
  // The link sits exactly where the cached icon would be. Following it would answer the content of
  // another file, or write the icon over that file.
  stdfs::create_symlink(env.dir / "secret", env.folder() / name);
  auto r = env.fetch(name);
  ASSERT_TRUE(r && *r);
  // One request shows that the link did not count as a cache hit. The checks below show it was
  // replaced by a regular file and its target left alone.
  EXPECT_EQ(env.service.requests(), 1u);
  EXPECT_FALSE(stdfs::is_symlink(env.folder() / name));
  EXPECT_EQ(env.dir.read("item-icons/" + name), "real");
  EXPECT_EQ(env.dir.read("secret"), "secret");
}

}  // namespace
}  // namespace pm::refdata
