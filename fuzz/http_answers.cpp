// What the web service and the browser answer, read without any network: the updater's answer
// (and the minisign signature it carries), the component manifest, and the address the sign-in
// page posts back to the loopback listener.
//
// Input: one byte choosing the reader, then the answer's bytes. Beyond not crashing: an update
// is offered only when newer than the running version, with an address, a signature and a valid
// date, and no signature the fuzzer makes verifies against the maker's key; a manifest row
// names a folder below the components folder, exactly two names deep, and an address allowed
// for downloads is HTTPS to one of the two hosts; a sign-in return is accepted only for plain
// HTTP to a loopback host on the listener's port.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json/parse.hpp"
#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "fuzz_support.hpp"
#include "refdata/components.hpp"
#include "refdata/probe.hpp"
#include "core/net/http_client.hpp"
#include "shell/plugins/oauth.hpp"
#include "shell/plugins/updater.hpp"

namespace {

namespace stdfs = std::filesystem;
using pm::fuzz::require;
namespace updater = pm::shell::updater;

constexpr int kListenerPort = 4321;

const pm::shell::UpdaterConfig& config() {
  static const pm::shell::UpdaterConfig c = [] {
    auto c = pm::shell::default_updater_config();
    c.current_version = "1.4.0";
    c.arch = "x86_64";
    return c;
  }();
  return c;
}

void update_answer(std::string_view bytes) {
  // The signature check reads base64 of minisign files: the first line of the input is taken
  // as a signature of the rest, against the maker's key.
  const auto nl = bytes.find('\n');
  if (nl != std::string_view::npos)
    require(!updater::verify_signature(config().pubkey, bytes.substr(0, nl), bytes.substr(nl + 1)).ok(),
            "no signature made without the maker's key verifies");
  const auto answer = pm::json::try_parse(bytes);
  if (!answer) return;
  const auto release = updater::read_release(*answer, config());
  if (!release) {
    require(!release.error().empty(), "a refused answer has a text");
    return;
  }
  if (!*release) return;
  const auto& r = **release;
  const auto offered = updater::Version::parse(r.version);
  require(offered && compare(*offered, *updater::Version::parse(config().current_version)) > 0,
          "an update is offered only when newer");
  require(!r.url.empty() && !r.signature.empty(), "an offered update has an address and a signature");
  if (r.pub_date) require(updater::is_rfc3339(*r.pub_date), "an offered update's date is RFC 3339");
  require(!updater::verify_signature(config().pubkey, r.signature, r.url).ok(),
          "no signature made without the maker's key verifies");
}

bool allowed_host(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto allowed : pm::refdata::kAllowedComponentHosts)
    if (host == allowed) return true;
  return false;
}

void component_manifest(std::string_view bytes) {
  const auto answer = pm::json::try_parse(bytes);
  if (!answer) return;
  std::vector<pm::refdata::ComponentEntry> entries;
  try {
    entries = pm::json::read<std::vector<pm::refdata::ComponentEntry>>(*answer);
  } catch (const std::exception&) {
    return;
  }
  const stdfs::path root = "/data/root";
  for (const auto& e : pm::refdata::drop_legacy_component_entries(entries)) {
    if (const auto dir = pm::refdata::component_dir(root, e)) {
      const auto rel = dir->lexically_normal().lexically_relative(root / "components");
      require(std::distance(rel.begin(), rel.end()) == 2 && *rel.begin() != ".." && *rel.begin() != "." &&
                  *std::next(rel.begin()) != ".." && *std::next(rel.begin()) != ".",
              "a component's folder is two names below the components folder");
      require(*dir == dir->lexically_normal(), "a component's folder is written plainly");
    }
    if (pm::refdata::is_allowed_component_url(e.url)) {
      const auto parts = pm::http::parse_url(e.url);
      require(parts && parts->scheme == "https" && allowed_host(parts->host),
              "a download is allowed only over HTTPS from an allowed host");
    }
  }
}

void sign_in_return(std::string_view bytes) {
  if (pm::shell::oauth::check_redirect_url(bytes, kListenerPort).ok()) {
    const auto parts = pm::http::parse_url(bytes);
    require(parts && parts->scheme == "http" && pm::http::is_loopback_host(parts->host) && parts->port == kListenerPort,
            "a sign-in return is accepted only from the listener's own address");
  }
  if (pm::shell::oauth::is_own_host(bytes, kListenerPort))
    require(bytes == "127.0.0.1:4321" || bytes == "localhost:4321", "only the listener's own host is served");
  if (pm::shell::oauth::is_own_origin(bytes, kListenerPort))
    require(bytes == "http://127.0.0.1:4321" || bytes == "http://localhost:4321", "only the listener's own origin is served");
  const auto page = pm::shell::oauth::redirect_page(bytes);
  require(page.find(bytes) != std::string::npos, "the page holds the configured response");
}

void seeds(const pm::fuzz::SeedSink& seed) {
  const auto with = [&](char kind, std::string_view name, std::string_view bytes) {
    seed(name, std::string(1, kind) + std::string(bytes));
  };
  with(0, "update", R"({"version":"1.5.0","notes":"Nouveautés","pub_date":"2026-03-01T12:00:00Z","url":"https://dl.pellmora.app/p.AppImage","signature":"dW50cnVzdGVk"})");
  with(0, "update-platforms", R"({"version":"v2.0.0-beta.1","pub_date":"2026-03-01T12:00:00.5+01:00","platforms":{"linux-x86_64":{"url":"https://x/y","signature":"c2ln"}}})");
  with(0, "update-older", R"({"version":"1.3.9","url":"u","signature":"s"})");
  with(0, "update-no-platform", R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})");
  with(0, "update-bad-date", R"({"version":"9.0.0","pub_date":"2026-13-01","url":"u","signature":"s"})");
  with(0, "update-types", R"({"version":9,"url":[],"signature":{}})");
  with(0, "signature-lines",
       "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUldRZjZMUkNHQTlpNTNtbFlFY1hWUHhueWp6V0E3bGxGQU1ZK3dKeVdpVXhmdz09CnRydXN0ZWQgY29tbWVudDogeApBQUFBCg==\npackage bytes");
  with(1, "manifest", R"([{"key":"reference-db","target":"linux-x86_64","url":"https://cdn.pellmora.app/r.tar.gz","sha256":"00","size":10,"version":"3"}])");
  with(1, "manifest-escape", R"([{"key":"..","target":"x","url":"http://cdn.pellmora.app/","sha256":"","size":0,"version":""},{"key":"a/b","target":".","url":"https://CDN.PELLMORA.APP.evil/","sha256":"","size":0,"version":""}])");
  with(1, "manifest-retired", R"([{"key":"bot-code","target":"t","url":"https://user@cdn.pellmora.app:443/x","sha256":"","size":1,"version":"1"}])");
  with(1, "manifest-types", R"([{"key":1}],{"size":-1})");
  with(2, "return", "http://127.0.0.1:4321/callback?code=abc&state=xyz#frag");
  with(2, "return-localhost", "http://localhost:4321/");
  with(2, "return-other-port", "http://127.0.0.1:4322/");
  with(2, "return-https", "https://127.0.0.1:4321/");
  with(2, "return-userinfo", "http://evil.example@127.0.0.1:4321/");
  with(2, "return-v6", "http://[::1]:4321/");
  with(2, "host", "127.0.0.1:4321");
  with(2, "origin", "http://localhost:4321");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 64 * 1024) return -1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: update_answer(bytes); break;
    case 1: component_manifest(bytes); break;
    case 2: sign_in_return(bytes); break;
  }
  return 0;
}
