// The small parsers of outside text: addresses (the HTTP client's and the deep links'), RFC 3339
// dates, semantic versions, the crash-report address and base64.
//
// Input: one byte choosing the parser, then the text (for versions: up to three texts, one a
// line). Beyond not crashing, the properties that hold for each: an address split into parts
// and written again splits the same way, and a deep link read twice stays as read once; a date
// written back with nanoseconds reads back to the same instant; versions order as a total order
// (reflexive, antisymmetric, transitive) and one written back from its parts is equal to itself;
// a crash-report address written back from its parts reads back the same, and its envelope
// address is one the HTTP client accepts; base64 decodes what it encodes, and what it decodes
// encodes to text that decodes the same.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/crash_reporting.hpp"
#include "core/text/base64.hpp"
#include "fuzz_support.hpp"
#include "core/net/http_client.hpp"
#include "shell/plugins/deep_link.hpp"
#include "shell/plugins/updater.hpp"
#include "system/report_crypto.hpp"
#include "system/report_housekeeping.hpp"

namespace {

using pm::fuzz::require;

void http_address(std::string_view text) {
  const auto parts = pm::http::parse_url(text);
  (void)pm::http::check_url(text);
  if (!parts) return;
  const bool v6 = parts->host.find(':') != std::string::npos;
  std::string again = parts->scheme + "://" + (v6 ? "[" + parts->host + "]" : parts->host);
  if (parts->port) again += ":" + std::to_string(*parts->port);
  again += "/";
  const auto reread = pm::http::parse_url(again);
  if (!reread) pm::fuzz::broken("an address written from its parts parses: " + again);
  require(reread->scheme == parts->scheme && reread->host == parts->host && reread->port == parts->port,
          "an address written from its parts reads back the same");
  if (pm::http::check_url(text).ok())
    require(parts->scheme == "https" || (parts->scheme == "http" && pm::http::is_loopback_host(parts->host)),
            "only HTTPS, or HTTP to a loopback host, is accepted");
}

void deep_link(std::string_view text) {
  const auto url = pm::shell::parse_url(text);
  if (!url) return;
  const auto again = pm::shell::parse_url(*url);
  require(again && *again == *url, "a deep link read again stays as read");
}

std::string rfc3339_of(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss tod{duration_cast<nanoseconds>(t - day)};
  char out[64];
  std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%09lldZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long long>(tod.hours().count()), static_cast<long long>(tod.minutes().count()),
                static_cast<long long>(tod.seconds().count()), static_cast<long long>(tod.subseconds().count()));
  return out;
}

void date(std::string_view text) {
  (void)pm::shell::updater::is_rfc3339(text);
  const auto t = pm::system::parse_rfc3339(text);
  if (!t) return;
  const auto written = rfc3339_of(*t);
  const auto again = pm::system::parse_rfc3339(written);
  if (!again || *again != *t) pm::fuzz::broken("a date written back reads back the same: " + written);
  require(pm::shell::updater::is_rfc3339(written), "a date written back is RFC 3339 for the updater too");
}

std::string version_text(const pm::shell::updater::Version& v) {
  std::string s = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre.size(); ++i) s += (i == 0 ? "-" : ".") + v.pre[i];
  return s;
}

void versions(std::string_view text) {
  using pm::shell::updater::Version;
  std::vector<Version> parsed;
  while (parsed.size() < 3) {
    const auto line = text.substr(0, text.find('\n'));
    if (auto v = Version::parse(line)) parsed.push_back(*v);
    if (line.size() == text.size()) break;
    text.remove_prefix(line.size() + 1);
  }
  for (const auto& a : parsed) {
    require(compare(a, a) == 0, "a version equals itself");
    const auto written = version_text(a);
    const auto again = Version::parse(written);
    if (!again || compare(*again, a) != 0) pm::fuzz::broken("a version written from its parts is equal: " + written);
    for (const auto& b : parsed) {
      require(compare(a, b) == -compare(b, a), "versions order antisymmetrically");
      for (const auto& c : parsed)
        if (compare(a, b) <= 0 && compare(b, c) <= 0) require(compare(a, c) <= 0, "versions order transitively");
    }
  }
}

void crash_address(std::string_view text) {
  const auto dsn = pm::app::Dsn::parse(text);
  if (!dsn) return;
  std::string again = dsn->scheme + "://" + dsn->public_key + "@" + dsn->host;
  if (dsn->port) again += ":" + std::to_string(*dsn->port);
  again += "/" + (dsn->path.empty() ? "" : dsn->path + "/") + dsn->project_id;
  const auto reread = pm::app::Dsn::parse(again);
  if (!reread) pm::fuzz::broken("an address written from its parts parses: " + again);
  require(reread->scheme == dsn->scheme && reread->public_key == dsn->public_key && reread->host == dsn->host &&
              reread->port == dsn->port && reread->path == dsn->path && reread->project_id == dsn->project_id,
          "an address written from its parts reads back the same");
  const auto url = dsn->envelope_url();
  const auto parts = pm::http::parse_url(url);
  if (!parts) pm::fuzz::broken("the envelope address parses: " + url);
  require(parts->scheme == dsn->scheme, "the envelope goes by the address's scheme");
  (void)dsn->auth_header();
}

void base64(std::string_view text) {
  const auto encoded = pm::text::base64_encode(text);
  require(pm::system::base64_encode(text) == encoded, "both encoders agree");
  const auto decoded = pm::text::base64_decode(encoded);
  require(decoded && *decoded == text, "base64 decodes what it encodes");
  if (const auto bytes = pm::text::base64_decode(text)) {
    const auto again = pm::text::base64_decode(pm::text::base64_encode(*bytes));
    require(again && *again == *bytes, "what base64 decodes encodes to text that decodes the same");
    require(bytes->size() <= text.size(), "decoded bytes are fewer than their text");
  }
}

void seeds(const pm::fuzz::SeedSink& seed) {
  const auto with = [&](char kind, std::string_view name, std::string_view text) {
    seed(name, std::string(1, kind) + std::string(text));
  };
  with(0, "url", "https://api.pellmora.app:8443/api/desktop/update?x=1#f");
  with(0, "url-v6", "http://[::1]:3001/path");
  with(0, "url-user", "https://user:pw@example.com/");
  with(0, "url-odd", "HTTPS://EXAMPLE.com:0/%41");
  with(0, "url-idn", "https://xn--bcher-kva.example/");
  with(1, "link", "pellmora://auth/callback?code=abc&state=xyz");
  with(1, "link-upper", "PellMora+x-1.a:rest");
  with(1, "link-space", "pellmora://a b");
  with(2, "date", "2026-03-01T12:00:00Z");
  with(2, "date-fraction", "2026-03-01t12:00:00.123456789123+02:30");
  with(2, "date-space", "1999-12-31 23:59:60-00:00");
  with(2, "date-far", "9999-12-31T23:59:59Z");
  with(2, "date-early", "0000-01-01T00:00:00Z");
  with(2, "date-feb", "2025-02-29T00:00:00Z");
  with(3, "versions", "1.2.3\n1.2.3-alpha.1\n1.2.3-alpha.beta");
  with(3, "versions-build", "1.0.0+build.5\nv1.0.0\n01.0.0");
  with(3, "versions-big", "18446744073709551615.0.0\n18446744073709551616.0.0\n1.0.0-0.3.7");
  with(4, "dsn", pm::app::kBuiltInDsn);
  with(4, "dsn-port", "http://key@localhost:9000/some/path/42");
  with(4, "dsn-v6", "https://k@[::1]:443/1");
  with(4, "dsn-secret", "https://k:secret@host/1");
  with(4, "dsn-bad", "https://k@ho[st/1");
  with(5, "base64", "aGVsbG8gd29ybGQ=");
  with(5, "base64-nopad", "aGVsbG8");
  with(5, "base64-bits", "aGVsbG9=");
  with(5, "base64-bad", "a$==");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 16 * 1024) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0: http_address(text); break;
    case 1: deep_link(text); break;
    case 2: date(text); break;
    case 3: versions(text); break;
    case 4: crash_address(text); break;
    case 5: base64(text); break;
  }
  return 0;
}
