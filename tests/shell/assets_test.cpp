// The embedded-file server and the asset protocol's scopes, over real tables and real folders.
#include "shell/assets.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/log/log.hpp"
#include "shell/asset_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::shell {
namespace {

namespace stdfs = std::filesystem;

using test::TestTable;

const TestTable& ui_table() {
  static const TestTable t({
      {"/index.html", "<!doctype html><div id=\"root\"></div>"},
      {"/docs.html", "<p>docs</p>"},
      {"/guide/index.html", "<p>guide</p>"},
      {"/static/js/app.js", "console.log(1)"},
      {"/static/js/async/chunk-1.js", "export const a = 1"},
      {"/loader-gelee.svg", "<svg/>"},
      {"/items/caf\xc3\xa9.png", "png"},
      {"/empty.txt", ""},
  });
  return t;
}

// One URL with its expected outcome. For a status other than 200 the test returns before it
// compares key, so the 400 rows leave it empty.
struct ServeCase {
  std::string url;
  int status;
  std::string key;  // served table key when status is 200
};

// GoogleTest finds this by argument-dependent lookup, so a failing case prints its quoted URL
// instead of the bytes of the struct.
void PrintTo(const ServeCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class ServeEmbedded : public testing::TestWithParam<ServeCase> {};

// The body is compared with the content of the expected key, not of the requested path, so a
// fallback has to deliver the page itself: /map/12/4 expects the key /index.html and that file's
// bytes.
TEST_P(ServeEmbedded, FindsTheFileOrFallsBack) {
  const auto& c = GetParam();
  const auto r = serve_embedded(ui_table().table(), c.url);
  ASSERT_EQ(r.status, c.status) << r.body;
  if (c.status != 200) return;
  EXPECT_EQ(r.key, c.key);
  EXPECT_EQ(r.body, ui_table().content(c.key));
}

// /docs finds /docs.html and /guide finds /guide/index.html, while /settings has neither and gets
// /index.html. A query is ignored and a missing leading slash is tolerated, but a malformed escape
// or a decoded NUL is answered 400 instead of falling back.
INSTANTIATE_TEST_SUITE_P(
    Paths, ServeEmbedded,
    testing::Values(ServeCase{"/", 200, "/index.html"}, ServeCase{"", 200, "/index.html"},
                    ServeCase{"/index.html", 200, "/index.html"}, ServeCase{"/settings", 200, "/index.html"},
                    ServeCase{"/settings/", 200, "/index.html"}, ServeCase{"/map/12/4", 200, "/index.html"},
                    ServeCase{"/docs", 200, "/docs.html"}, ServeCase{"/guide", 200, "/guide/index.html"},
                    ServeCase{"/guide/", 200, "/guide/index.html"},
                    ServeCase{"/static/js/app.js", 200, "/static/js/app.js"},
                    ServeCase{"/static/js/app.js?v=2", 200, "/static/js/app.js"},
                    ServeCase{"static/js/app.js", 200, "/static/js/app.js"},
                    ServeCase{"/items/caf%C3%A9.png", 200, "/items/caf\xc3\xa9.png"},
                    ServeCase{"/empty.txt", 200, "/empty.txt"},
                    // every path the table lacks falls back to the document, extension or not
                    ServeCase{"/static/js/missing.js", 200, "/index.html"},
                    ServeCase{"/favicon.ico", 200, "/index.html"}, ServeCase{"/nonexistent.png", 200, "/index.html"},
                    // keys are exact and case-sensitive: another case is another (missing) path
                    ServeCase{"/Static/js/app.js", 200, "/index.html"}, ServeCase{"/INDEX.HTML", 200, "/index.html"},
                    ServeCase{"/bad%zzescape", 400, ""}, ServeCase{"/nul%00.js", 400, ""}));

// /settings is in the list because a fallback answer is a document too. The header is read under
// two spellings, as HTTP header names do not depend on case.
TEST(ServeEmbedded, PolicyHeaderOnlyOnHtmlDocuments) {
  const std::string policy = content_security_policy(CspProfile::Release);
  for (const std::string url : {"/", "/settings", "/docs", "/guide/index.html"}) {
    const auto r = serve_embedded(ui_table().table(), url, BodyEncoding::Identity, CspProfile::Release);
    EXPECT_EQ(r.header("Content-Security-Policy"), policy) << url;
    EXPECT_EQ(r.header("content-security-policy"), policy) << url;
  }
  // These are all keys the table holds: a missing path would get the document, and the policy
  // header with it.
  for (const std::string url : {"/static/js/app.js", "/static/js/async/chunk-1.js", "/loader-gelee.svg"}) {
    const auto r = serve_embedded(ui_table().table(), url);
    ASSERT_TRUE(r.ok()) << url;
    EXPECT_EQ(r.header("Content-Security-Policy"), std::nullopt) << url;
  }
}

// The fallback document is served as a document: HTML with the policy, whatever the path's
// extension; a real file of that extension keeps its own type.
TEST(ServeEmbedded, AMissingPathWithAnExtensionGetsTheDocumentAsHtml) {
  const std::string policy = content_security_policy(CspProfile::Release);
  const auto r = serve_embedded(ui_table().table(), "/nonexistent.png", BodyEncoding::Identity, CspProfile::Release);
  ASSERT_EQ(r.status, 200);
  // Compared with what /index.html itself gives, so the .png of the requested path must not reach
  // the type of the answer.
  EXPECT_EQ(r.content_type, serve_embedded(ui_table().table(), "/index.html").content_type);
  EXPECT_EQ(r.header("Content-Security-Policy"), policy);
  EXPECT_EQ(r.header("X-Content-Type-Options"), "nosniff");
  // %C3%A9 decodes to the two UTF-8 bytes in the stored key, so this request is a hit and not a
  // fallback.
  const auto real = serve_embedded(ui_table().table(), "/items/caf%C3%A9.png");
  EXPECT_EQ(real.content_type, "image/png");
  EXPECT_EQ(real.header("Content-Security-Policy"), std::nullopt);
}

// The body must be the table's compressed bytes unchanged, with content_encoding telling the
// client to decode them. The content type still describes the script inside, not the compressed
// form.
TEST(ServeEmbedded, HandsOutTheStoredStreamWhenBrotliIsAccepted) {
  const auto r = serve_embedded(ui_table().table(), "/static/js/app.js", BodyEncoding::Brotli);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.content_encoding, "br");
  EXPECT_EQ(r.body, std::string(ui_table().table().find("/static/js/app.js")->brotli));
  EXPECT_EQ(r.content_type, "text/javascript; charset=utf-8");
}

// The stored bytes are no brotli stream, though the entry declares 40 bytes of content. This call
// does not ask for the stored form, so the server has to decode, fails, and must say so with a 500
// instead of sending what it has.
TEST(ServeEmbedded, DamagedStreamIsAnErrorNotGarbage) {
  const std::vector<EmbeddedAsset> files{{"/index.html", "not brotli at all", 40}};
  const auto slots = build_asset_slots(files);
  const auto r = serve_embedded(AssetTable(files, slots), "/");
  EXPECT_EQ(r.status, 500);
}

// Without /index.html in the table there is nothing to fall back to, so both the root and an
// application route end in 404.
TEST(ServeEmbedded, EmptyTableAnswersNotFound) {
  EXPECT_EQ(serve_embedded(AssetTable{}, "/").status, 404);
  EXPECT_EQ(serve_embedded(AssetTable{}, "/settings").status, 404);
}

// All 500 keys must be found, so none may be lost when the slots are shared out. The two absent
// keys, one just past the last name and one empty, must give null and not a neighbouring entry.
TEST(AssetTable, FindsEveryKeyOfALargeTable) {
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) names.push_back("/hunt-poi/" + std::to_string(i) + ".webp");
  std::vector<EmbeddedAsset> files;
  // names is complete before the first entry is made from it and outlives the table, so no string
  // moves while an entry may point to it.
  for (const auto& n : names) files.push_back({n, "", 0});
  const auto slots = build_asset_slots(files);
  const AssetTable table(files, slots);
  for (const auto& n : names) ASSERT_NE(table.find(n), nullptr) << n;
  EXPECT_EQ(table.find("/hunt-poi/500.webp"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
}

// The extension is sought in the last path segment only and its case is ignored: /x.PNG is a PNG
// picture, the dot in /dir.v2/file belongs to a folder, and a name that merely starts with a dot,
// as /.hidden, has no extension. Without a known one the type is application/octet-stream.
TEST(ContentTypes, ByExtension) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/index.html", "text/html; charset=utf-8"},    {"/static/js/a.js", "text/javascript; charset=utf-8"},
      {"/x.svg", "image/svg+xml"},                    {"/x.png", "image/png"},
      {"/x.PNG", "image/png"},                        {"/x.webp", "image/webp"},
      {"/x.jpg", "image/jpeg"},                       {"/videos/landing.mp4", "video/mp4"},
      {"/static/js/LICENSE.txt", "text/plain; charset=utf-8"}, {"/static/css/a.css", "text/css; charset=utf-8"},
      {"/x.woff2", "font/woff2"},                     {"/noext", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},   {"/.hidden", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

// Splits a policy into directive name and source list: "font-src 'self' data:" becomes the key
// font-src with the value "'self' data:". A directive without sources maps to its own name,
// because find gives npos and npos + 1 wraps to 0; a repeated name keeps its last value.
std::map<std::string, std::string> directives(const std::string& policy) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start < policy.size()) {
    auto end = policy.find("; ", start);
    // No separator follows the last directive, so it runs to the end of the text, and start then
    // lands past the end and stops the loop.
    if (end == std::string::npos) end = policy.size();
    const std::string d = policy.substr(start, end - start);
    out[d.substr(0, d.find(' '))] = d.substr(d.find(' ') + 1);
    start = end + 2;
  }
  return out;
}

TEST(ContentSecurityPolicy, DirectivesAndDevelopmentOrigins) {
  const auto release = content_security_policy(CspProfile::Release);
  const auto dev = content_security_policy(CspProfile::Development);
  EXPECT_TRUE(release.starts_with("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src "));
  const auto r = directives(release);
  const auto d = directives(dev);
  // Exactly seven, so a directive added or dropped shows up here even when none of the checks
  // below names it.
  EXPECT_EQ(r.size(), 7u);
  EXPECT_EQ(r.at("script-src"), "'self'");
  EXPECT_EQ(r.at("font-src"), "'self' data:");
  EXPECT_EQ(r.count("frame-src"), 0u);
  for (const std::string source : {"data:", "blob:", "asset:", "https://api.dofusdb.fr", "https://*.pellmora.app"})
    EXPECT_NE(r.at("img-src").find(source), std::string::npos) << source;
  EXPECT_NE(r.at("connect-src").find("wss://*.pellmora.app"), std::string::npos);
  // For the wildcard host the encrypted socket form is admitted, but plain http is not.
  EXPECT_EQ(r.at("connect-src").find("http://*.pellmora.app"), std::string::npos);
  EXPECT_EQ(release.find("localhost:3001"), std::string::npos);
  EXPECT_NE(d.at("connect-src").find("http://localhost:3001"), std::string::npos);
  EXPECT_NE(d.at("connect-src").find("ws://localhost:3001"), std::string::npos);
  // Without an origin of the page's own, the profile changes where the page may connect but not
  // where its pictures may come from.
  EXPECT_EQ(d.at("img-src"), r.at("img-src"));
}

// A development service on its own port: exactly that origin is admitted (fetches, its socket
// form, pictures) instead of the default local one; release admits none of it.
TEST(ContentSecurityPolicy, ThePagesOwnServiceOrigin) {
  const std::optional<std::string> own = "http://127.0.0.1:41234";
  const auto d = directives(content_security_policy(CspProfile::Development, own));
  EXPECT_NE(d.at("connect-src").find("'self' "), std::string::npos);
  // The searches begin with a space so that they match the start of a source and not the middle of
  // a longer one.
  EXPECT_NE(d.at("connect-src").find(" http://127.0.0.1:41234"), std::string::npos);
  EXPECT_NE(d.at("connect-src").find(" ws://127.0.0.1:41234"), std::string::npos);
  EXPECT_NE(d.at("img-src").find(" http://127.0.0.1:41234"), std::string::npos);
  EXPECT_EQ(content_security_policy(CspProfile::Development, own).find("localhost:3001"), std::string::npos);
  // The socket form follows the scheme of the origin: http gives ws above, https gives wss here,
  // with host and port kept.
  const auto secure = directives(content_security_policy(CspProfile::Development, std::string("https://dev.example:8443")));
  EXPECT_NE(secure.at("connect-src").find(" wss://dev.example:8443"), std::string::npos);
  EXPECT_EQ(content_security_policy(CspProfile::Release, own), content_security_policy(CspProfile::Release));
  // only a bare origin is taken; anything else leaves the default policy
  for (const std::string bad : {"http://127.0.0.1:1/x", "http://a b", "http://x;script-src *", "javascript:1", "http://[::1"})
    EXPECT_EQ(content_security_policy(CspProfile::Development, bad), content_security_policy(CspProfile::Development)) << bad;
}

// Brotli is asked for in both development requests, so the difference in content_encoding comes
// from the origin element, which goes into the document alone. /settings gets that document
// through the fallback, which must carry the element as well.
TEST(ServeEmbedded, DocumentsCarryThePagesOwnOriginOutsideRelease) {
  const std::optional<std::string> own = "http://127.0.0.1:41234";
  const auto doc = serve_embedded(ui_table().table(), "/settings", BodyEncoding::Brotli, CspProfile::Development, own);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.content_encoding, "");  // changed from the stored bytes, so served as they now are
  EXPECT_NE(doc.body.find(page_origin_meta(*own)), std::string::npos);
  EXPECT_EQ(doc.header("Content-Security-Policy"), content_security_policy(CspProfile::Development, own));
  const auto script = serve_embedded(ui_table().table(), "/static/js/app.js", BodyEncoding::Brotli, CspProfile::Development, own);
  EXPECT_EQ(script.content_encoding, "br");
  // Identity is asked for so that the body can be searched as text; in a compressed stream the
  // marker could not be seen, and the check below would pass for nothing.
  const auto release = serve_embedded(ui_table().table(), "/", BodyEncoding::Identity, CspProfile::Release, own);
  EXPECT_EQ(release.body.find("pellmora-service-origin"), std::string::npos);
  EXPECT_EQ(release.header("Content-Security-Policy"), content_security_policy(CspProfile::Release));
}

// Works on the UI linked into the library instead of a test table, and is skipped when that table
// is empty. It ties the built page to what its scripts and its policy rely on: the element ids,
// the language and scripts loaded from files.
TEST(EmbeddedUi, LoaderPageCarriesItsElementsAndNoInlineScript) {
  const auto& table = embedded_assets();
  if (table.files().empty()) GTEST_SKIP() << "the UI was not built into this library";
  const auto r = serve_embedded("/");
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r.header("Content-Security-Policy"));
  for (const std::string id : {"app-loader", "loader-text", "loader-retry", "root"})
    EXPECT_NE(r.body.find("id=\"" + id + "\""), std::string::npos) << id;
  EXPECT_NE(r.body.find("lang=\"fr\""), std::string::npos);
  // Every script of the document is a file: the policy's script-src needs no 'unsafe-inline'.
  for (std::size_t at = r.body.find("<script"); at != std::string::npos; at = r.body.find("<script", at + 1)) {
    // Only the opening tag is searched, up to its '>', so that a src= further down the page cannot
    // stand in for a missing one.
    const auto tag_end = r.body.find('>', at);
    EXPECT_NE(r.body.substr(at, tag_end - at).find("src="), std::string::npos) << r.body.substr(at, 80);
  }
  // A status of 200 alone would not show that the loader script exists, since a missing path gets
  // the document with 200 too; the absent policy header tells the two apart.
  const auto loader = serve_embedded("/static/js/loader.js");
  ASSERT_TRUE(loader.ok());
  EXPECT_EQ(loader.header("Content-Security-Policy"), std::nullopt);
}

// A data root with the three scoped folders and files around them.
class Scopes : public testing::Test {
 protected:
  // Lays out files inside the scoped folders, files elsewhere under the same root, and links
  // leading out of a scope or from one scope into another. The folders exist before the scopes are
  // added; the opposite order has a test of its own.
  void SetUp() override {
    root_.write("components/worldmap-tiles/universal/3/1_2.png", "tile");
    root_.write("item-icons/123.png", "icon");
    root_.write("item-icons/sub/456.png", "deeper icon");
    root_.write("components/monster-icons/universal/m/7.webp", "monster");
    root_.write("settings.json", "{\"secret\":1}");
    root_.write("outside/other.png", "other");
    // This link and the next lie inside the tiles folder but end outside every scope, so a check
    // of the path's text alone would let them through.
    stdfs::create_symlink(root_ / "settings.json", root_ / "components/worldmap-tiles/universal/link.json");
    stdfs::create_directory_symlink(root_ / "outside", root_ / "components/worldmap-tiles/universal/escape");
    // This one ends inside the tiles scope, so it is served, with the tile's content, although it
    // is a link.
    stdfs::create_symlink(root_ / "components/worldmap-tiles/universal/3/1_2.png", root_ / "item-icons/inside-link.png");
    add_data_root_scopes(scopes_, root_.path());
  }

  // The absolute path encoded as a single component, so its slashes become %2F.
  std::string url(const std::string& rel) const { return percent_encode_component((root_ / rel).string()); }

  test::TempDir root_;
  AssetScopes scopes_;
};

TEST_F(Scopes, ServesFilesOfTheThreeFolders) {
  struct Case {
    std::string rel, content, type;
  };
  for (const auto& c : std::vector<Case>{{"components/worldmap-tiles/universal/3/1_2.png", "tile", "image/png"},
                                         {"item-icons/123.png", "icon", "image/png"},
                                         {"components/monster-icons/universal/m/7.webp", "monster", "image/webp"},
                                         {"item-icons/inside-link.png", "tile", "image/png"}}) {
    // The same file is asked for encoded, encoded behind a leading slash, and as a plain path; all
    // three must lead to the same absolute path.
    for (const std::string& path : {url(c.rel), "/" + url(c.rel), (root_ / c.rel).string()}) {
      const auto r = serve_scoped_file(scopes_, path);
      ASSERT_EQ(r.status, 200) << path;
      EXPECT_EQ(r.body, c.content);
      EXPECT_EQ(r.content_type, c.type);
      // Data, never a document that runs script: opened on its own, it is sandboxed.
      EXPECT_EQ(r.header("Content-Security-Policy"),
                std::optional<std::string>("default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; sandbox"));
      EXPECT_EQ(r.header("X-Content-Type-Options"), std::optional<std::string>("nosniff"));
    }
  }
}

// 403 answers a readable path that names nothing to be served, 400 a text that is no path at all:
// a broken escape, an embedded NUL or nothing. A missing file inside a scope gets 403 like an
// existing one outside, so the status does not tell which files exist.
TEST_F(Scopes, RefusesEverythingElse) {
  const std::string tiles = (root_ / "components/worldmap-tiles/universal").string();
  const std::vector<std::pair<std::string, int>> cases{
      {url("settings.json"), 403},                                   // the data root itself
      {url("outside/other.png"), 403},                               // elsewhere in the data root
      {url("item-icons/sub/456.png"), 403},                          // item icons: no sub-folders
      {url("components/worldmap-tiles/universal/link.json"), 403},   // symlink out of the scope
      {url("components/worldmap-tiles/universal/escape/other.png"), 403},  // symlinked folder
      {percent_encode_component(tiles + "/../../../settings.json"), 403},
      {tiles + "/%2e%2e/%2e%2e/%2E%2E/settings.json", 403},
      {percent_encode_component(tiles + "/3/../3/1_2.png"), 403},    // ".." is refused even inside
      {url("components/worldmap-tiles/universal/3/missing.png"), 403},
      {url("components/worldmap-tiles/universal/3"), 403},           // a folder is not a file
      {url("components/worldmap-tiles/universal"), 403},
      {percent_encode_component("components/worldmap-tiles/universal/3/1_2.png"), 403},  // relative
      {"/etc/passwd", 403},
      {url("item-icons/123.png") + "%00.png", 400},
      {tiles + "/%zz.png", 400},
      {tiles + "/%2", 400},
      {"", 400},
  };
  for (const auto& [path, status] : cases) {
    const auto r = serve_scoped_file(scopes_, path);
    EXPECT_EQ(r.status, status) << path;
    // settings.json holds the word "secret", so a refusal that carried any such content along
    // would show here.
    EXPECT_TRUE(r.body.find("secret") == std::string::npos) << path;
  }
}

// The scope is added while its folder is missing. The first request must be refused without
// spoiling the scope, because the second one, after the folder has appeared, has to succeed with
// no further call to allow_directory.
TEST_F(Scopes, FolderCreatedAfterItWasAddedIsServed) {
  AssetScopes scopes;
  scopes.allow_directory(root_ / "later", true);
  EXPECT_EQ(serve_scoped_file(scopes, url("later/a.png")).status, 403);
  root_.write("later/a.png", "late");
  EXPECT_EQ(serve_scoped_file(scopes, url("later/a.png")).body, "late");
}

TEST(ScopeSetup, FolderThatCannotBeAddedIsAWarning) {
  // The capture has to exist before the scopes are added, since the warnings are logged during
  // that call.
  log::Capture capture;
  AssetScopes scopes;
  add_data_root_scopes(scopes, "relative/data-root");
  EXPECT_EQ(scopes.size(), 0u);
  const auto warnings = capture.messages(log::Level::Warn);
  // An assertion that stops the test, because the lines below index the vector. A relative data
  // root fails for each of the three folders, in the order tiles, item icons, monster icons.
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_TRUE(warnings[0].starts_with("⚠️ Scope asset worldmap-tiles non appliqué : ")) << warnings[0];
  EXPECT_TRUE(warnings[1].starts_with("⚠️ Scope asset item-icons non appliqué : ")) << warnings[1];
  EXPECT_TRUE(warnings[2].starts_with("⚠️ Scope asset monster-icons non appliqué : ")) << warnings[2];
}

TEST(PercentCoding, MatchesTheBrowsersComponentEncoding) {
  // What encodeURIComponent gives for these texts.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/home/u/a b.png", "%2Fhome%2Fu%2Fa%20b.png"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"A-Z_a.z~!*'()", "A-Z_a.z~!*'()"},
      {"%#?&=+", "%25%23%3F%26%3D%2B"},
  };
  // Each pair is checked in both directions, so the encoded form must also lead back to the exact
  // bytes of the text.
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(percent_encode_component(plain), encoded);
    EXPECT_EQ(percent_decode(encoded), plain);
  }
  // Hex digits count in either case, so "%2e%2E" is a parent folder once decoded. An escape cut
  // short or with a non-hex digit gives nullopt and is not passed on as literal text.
  EXPECT_EQ(percent_decode("%2e%2E"), "..");
  EXPECT_EQ(percent_decode("%"), std::nullopt);
  EXPECT_EQ(percent_decode("%g0"), std::nullopt);
}

}  // namespace
}  // namespace pm::shell
