/*
 * Sends blocking HTTP requests through libcurl, one hop at a time, and supplies the URL and header
 * checks those requests depend on. A request enters perform, which validates its headers, then
 * loops: it checks the current address, runs one transfer in perform_hop, and either stops or
 * checks the redirect target and goes round again. One Transfer lives across the hops and links
 * perform_hop with the C callbacks, which record in its flags why they stopped a transfer.
 * Failures travel back as Result values. The test override is process-wide state behind a mutex,
 * copied at the start of each hop.
 */
#include "core/net/http_client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <cctype>
#include <memory>
#include <mutex>

#include "core/log/log.hpp"

namespace pm::http {

namespace {

constexpr std::string_view kLogTarget = "app_lib::http";
// Counts redirects, not requests: with 5, hops 0 to 5 may run, so up to six requests are sent
// before perform gives up.
constexpr int kMaxRedirects = 5;

// Guards test_override. perform_hop holds it only while copying the values, so a long transfer
// does not block set_test_override.
std::mutex override_mutex;
std::optional<TestOverride> test_override;

// ASCII-style comparison for header names and host names. The casts matter because std::tolower is
// undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// curl_global_init must run before other libcurl use. call_once makes concurrent first callers
// wait until it has finished, so both entry points, perform and parse_url, can call this freely.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* s) const { curl_slist_free_all(s); }
};

// Copies one component out of a parsed URL. libcurl allocates the text, so it is released with
// curl_free once copied. A component the URL does not have gives nullopt, and with flags 0 no
// default port is filled in.
std::optional<std::string> url_part(CURLU* u, CURLUPart part) {
  char* out = nullptr;
  if (curl_url_get(u, part, &out, 0) != CURLUE_OK || !out) return std::nullopt;
  std::string text(out);
  curl_free(out);
  return text;
}

// State of one transfer, shared with the libcurl callbacks.
struct Transfer {
  // Borrowed from the caller of perform and must outlive the transfer.
  const Request* request = nullptr;
  // The current hop's handle. perform_hop destroys it on return, so decide may run only while that
  // hop is active.
  CURL* easy = nullptr;
  Response response;
  bool follow = false;        // this hop's body is a redirect's and is dropped
  bool decided = false;       // whether `follow` was decided for this hop
  bool started = false;       // on_start ran
  bool aborted_by_caller = false;
  bool too_large = false;
  std::optional<std::string> caller_error;  // what a caller's callback threw (never into libcurl)
  // Body bytes handed over by libcurl. Bodies of followed redirects are left out.
  std::uint64_t received = 0;

  // Settles once per hop what happens to the body, when the status and headers are known.
  // write_body calls it on the first body bytes, and perform_hop calls it after the transfer for
  // answers without a body. Later calls in the same hop do nothing.
  void decide() {
    if (decided) return;
    decided = true;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    char* location = nullptr;
    curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    // libcurl gives a redirect URL only when the answer had a Location header, so a 304 or another
    // 3xx without one is returned as an ordinary response.
    follow = request->follow_redirects && status >= 300 && status < 400 && location;
    // Leaves before on_start, so the caller is not told about hops that are being followed.
    if (follow) return;
    // Stays -1 when the server announces no length. Then only the running count in write_body
    // enforces the limit.
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // An announced length over the cap is refused before a byte of the body is taken.
    if (length >= 0 && static_cast<std::uint64_t>(length) > request->max_body_bytes && status >= 200 && status < 300) {
      too_large = true;
      announced = static_cast<std::uint64_t>(length);
      return;
    }
    if (!started && request->on_start) {
      // Set before the call, so a callback that throws is not run a second time.
      started = true;
      request->on_start(status, length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    }
    started = true;
  }
  // Set only when the announced length caused the refusal. It lets perform_hop tell that failure
  // from a body that outgrew the limit while arriving.
  std::optional<std::uint64_t> announced;
};

// Returns the number of bytes taken. Anything other than n makes libcurl abort with a write error,
// so each 0 here is paired with a flag that names the real reason. A redirect's body is reported
// as taken but dropped, which lets that transfer end normally.
size_t write_body(char* data, size_t n, Transfer& t) {
  t.decide();
  if (t.too_large) return 0;
  if (t.follow) return n;
  t.received += n;
  // The limit is inclusive: with a limit of 10, chunks of 6 and 4 pass, and one more byte fails.
  // The chunk that crosses it is neither stored nor passed on.
  if (t.received > t.request->max_body_bytes) {
    t.too_large = true;
    return 0;
  }
  if (t.request->on_chunk) {
    if (!t.request->on_chunk(std::string_view(data, n))) {
      t.aborted_by_caller = true;
      return 0;
    }
  } else {
    t.response.body.append(data, n);
  }
  return n;
}

// libcurl is C: nothing may unwind through it. A throwing callback ends the transfer, and its
// text is the request's failure.
size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    return write_body(data, size * count, t);
  } catch (const std::bad_alloc&) {
    t.caller_error = "not enough memory for the response body";
  } catch (const std::exception& e) {
    t.caller_error = e.what();
  } catch (...) {
    t.caller_error = "the response body could not be taken";
  }
  return 0;
}

// Called by libcurl once per header line, status lines and the blank end line included. Lines
// without a name before a colon are skipped, not treated as errors.
size_t header_line(char* data, size_t n, Transfer& t) {
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    t.response.headers.clear();  // a new response (interim answers and redirect hops)
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return n;
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  t.response.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  try {
    return header_line(data, size * count, t);
  } catch (...) {
    t.caller_error = "not enough memory for the response headers";
  }
  return 0;
}

// One hop: answers the redirect target when this hop is to be followed.
Result<std::optional<std::string>> perform_hop(const Request& request, const std::string& url,
                                                Transfer& transfer) {
  // Each hop gets a new handle, so no option or connection state carries over from the previous
  // address.
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return fail("could not create an HTTP transfer");
  CURL* c = easy.get();
  transfer.easy = c;
  // Resets what belongs to one hop. The started flag, the byte count and the body are kept, since
  // followed redirects do not touch them.
  transfer.decided = false;
  transfer.follow = false;
  transfer.response.headers.clear();

  // Starts empty so that the error path below can tell whether libcurl wrote a detail or the
  // generic text for the code is needed.
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.https_only ? "https" : "http,https");
  // libcurl must not follow redirects itself: perform has to check each target before anything is
  // sent to it.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for timeouts, which is needed in a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  if (request.timeout.count() > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.stall_timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl takes whole seconds here, so the limit is rounded up: 1500 ms becomes 2 s and 200 ms
    // becomes 1 s. Rounding down would give 0, which turns the check off.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<long long>(1, (request.stall_timeout.count() + 999) / 1000)));
  }
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  const auto parts = parse_url(url);
  if (parts && is_loopback_host(parts->host)) curl_easy_setopt(c, CURLOPT_PROXY, "");
  // libcurl borrows this list instead of copying it, so it must stay alive until curl_easy_perform
  // has returned. The same holds for the header list below.
  std::unique_ptr<curl_slist, SlistDeleter> pins;
  std::string extra_ca;
  {
    std::lock_guard lock(override_mutex);
    if (test_override) {
      for (const auto& pin : test_override->resolve) {
        curl_slist* next = curl_slist_append(pins.get(), pin.c_str());
        // curl_slist_append returns the head of the list, normally the pointer already owned.
        // Ownership is released first because reset would otherwise free the list it is about to
        // keep. On null the old list stays owned.
        if (next) {
          (void)pins.release();
          pins.reset(next);
        }
      }
      extra_ca = test_override->ca_pem;
    }
  }
  if (pins) {
    curl_easy_setopt(c, CURLOPT_RESOLVE, pins.get());
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  }
  // NOCOPY makes libcurl read straight from extra_ca, which therefore must not change or go away
  // before the transfer ends.
  curl_blob ca_blob{extra_ca.data(), extra_ca.size(), CURL_BLOB_NOCOPY};
  if (!extra_ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &ca_blob);

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  auto add_header = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next) {
      (void)headers.release();
      headers.reset(next);
    }
  };
  for (const auto& h : request.headers) add_header(h.name + ": " + h.value);
  // A header name with nothing after the colon removes libcurl's own header, so larger uploads do
  // not wait for a 100 Continue answer.
  add_header("Expect:");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  const bool sends_body = !request.body.empty() || request.method == "POST" || request.method == "PUT";
  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    // Without this libcurl would wait for a body that a HEAD answer does not carry.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
  } else {
    // Changes only the verb on the wire. A body, if there is one, comes from the POSTFIELDS
    // options below.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (sends_body) {
    // The body is not copied, so the request must stay unchanged during the transfer. The explicit
    // size lets it contain NUL bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  log::debug(kLogTarget, "{} {}", request.method, loggable_url(url));
  const CURLcode rc = curl_easy_perform(c);
  // The flags are checked before rc: a transfer stopped by a callback also ends with a libcurl
  // error code, whose generic text would hide the actual cause.
  if (transfer.caller_error) return fail(*transfer.caller_error);
  if (transfer.too_large && transfer.announced)
    return fail(fmt::format("the response announces {} bytes, more than the limit of {} bytes", *transfer.announced,
                            request.max_body_bytes));
  if (transfer.too_large) return fail(fmt::format("response body larger than {} bytes", request.max_body_bytes));
  if (transfer.aborted_by_caller) return fail("transfer aborted");
  if (rc != CURLE_OK) {
    const std::string detail = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    // is_timeout_failure recognises this wording, so the two must change together.
    if (rc == CURLE_OPERATION_TIMEDOUT) return fail(fmt::format("request to {} timed out: {}", loggable_url(url), detail));
    return fail(fmt::format("request to {} failed: {}", loggable_url(url), detail));
  }
  transfer.decide();
  if (transfer.follow) {
    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    // The location text belongs to the handle and is copied before the handle is freed on return.
    // libcurl has already resolved it to an absolute URL.
    return std::optional<std::string>(std::string(location));
  }
  return std::optional<std::string>();
}

}  // namespace

bool is_timeout_failure(std::string_view error) {
  return error.starts_with("request to ") && error.find(" timed out: ") != std::string_view::npos;
}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return h.value;
  return std::nullopt;
}

bool is_loopback_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (iequals(host, "localhost")) return true;
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

std::optional<UrlParts> parse_url(std::string_view url) {
  // A NUL is refused because libcurl reads a C string and would parse only the part before it.
  if (url.empty() || url.find('\0') != std::string_view::npos) return std::nullopt;
  global_init();
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return std::nullopt;
  const std::string text(url);
  // Accepts schemes libcurl does not support, so that check_url can refuse them by name instead of
  // calling the address invalid.
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  parts.scheme = *scheme;
  // check_url and perform compare the scheme with lower-case literals and rely on this.
  std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  parts.host = *host;
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  if (auto port = url_part(u.get(), CURLUPART_PORT)) {
    try {
      parts.port = std::stoi(*port);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  parts.path = url_part(u.get(), CURLUPART_PATH).value_or("/");
  return parts;
}

Result<void> check_url(std::string_view url) {
  const auto parts = parse_url(url);
  if (!parts) return fail(fmt::format("not a valid address: {}", loggable_url(url)));
  if (parts->scheme == "https") return {};
  if (parts->scheme == "http" && is_loopback_host(parts->host)) return {};
  return fail(fmt::format("refused address {}: only HTTPS is allowed (plain HTTP only for loopback hosts)",
                          loggable_url(url)));
}

bool is_valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return std::all_of(name.begin(), name.end(), [&](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || extra.find(ch) != std::string_view::npos;
  });
}

bool is_valid_header_value(std::string_view value) {
  // The length 3 is given explicitly because a plain literal would end at the NUL and leave it out
  // of the search.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Rebuilds the address from its parsed parts, which is how the user, query and fragment drop out.
// parse_url strips IPv6 brackets, so they are put back here; otherwise a port could not be told
// from the address.
std::string loggable_url(std::string_view url) {
  const auto parts = parse_url(url);
  if (!parts) return "<invalid address>";
  const bool v6 = parts->host.find(':') != std::string::npos;
  std::string out = parts->scheme + "://" + (v6 ? "[" + parts->host + "]" : parts->host);
  if (parts->port) out += ":" + std::to_string(*parts->port);
  out += parts->path;
  return out;
}

// Runs the hops in order and returns the first answer that is not followed. Headers are checked
// before any connection is made, and each address passes check_url before its hop.
Result<Response> perform(const Request& request) {
  global_init();
  for (const auto& h : request.headers) {
    if (!is_valid_header_name(h.name)) return fail("invalid HTTP header name");
    if (!is_valid_header_value(h.value)) return fail(fmt::format("invalid value for HTTP header {}", h.name));
  }
  Transfer transfer;
  transfer.request = &request;
  std::string url = request.url;
  for (int hop = 0;; ++hop) {
    if (request.check_hop && hop == 0) {  // redirect targets are checked as they arrive
      const auto parts = parse_url(url);
      if (!parts) return fail(fmt::format("not a valid address: {}", loggable_url(url)));
      if (auto allowed = request.check_hop(*parts, hop); !allowed) return fail(allowed.error());
    }
    if (request.https_only && (!parse_url(url) || parse_url(url)->scheme != "https"))
      return fail(fmt::format("refused address {}: only HTTPS is allowed", loggable_url(url)));
    if (auto allowed = check_url(url); !allowed) return fail(allowed.error());
    auto next = perform_hop(request, url, transfer);
    if (!next) return fail(next.error());
    if (!next.value()) break;
    // The fifth redirect, answered by hop 4, gives 5 > 5 and is followed. One answered by hop 5
    // gives 6 > 5 and fails.
    if (hop + 1 > kMaxRedirects) return fail(fmt::format("more than {} redirects", kMaxRedirects));
    const auto from = parse_url(url);
    const auto to = parse_url(*next.value());
    // Runs before the loopback comparison, so the caller's own error is the one reported when both
    // would refuse the target.
    if (request.check_hop && to)
      if (auto allowed = request.check_hop(*to, hop + 1); !allowed) return fail(allowed.error());
    // A redirect never crosses between loopback and outside addresses.
    if (!from || !to || is_loopback_host(from->host) != is_loopback_host(to->host))
      return fail(fmt::format("refused redirect to {}", loggable_url(*next.value())));
    url = *next.value();
  }
  if (!transfer.started && request.on_start) {
    transfer.started = true;
    try {
      request.on_start(transfer.response.status, transfer.received);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
  }
  return std::move(transfer.response);
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Unlisted codes fall back to their class: 204 gives Success and 418 gives Client Error.
    default: return status < 300 ? "Success" : status < 400 ? "Redirection" : status < 500 ? "Client Error" : "Server Error";
  }
}

// Replaces the whole override, and nullopt removes it. A hop that has already copied the old
// values finishes with them.
void set_test_override(std::optional<TestOverride> override_) {
  std::lock_guard lock(override_mutex);
  test_override = std::move(override_);
}

void apply_test_override_from_environment() {
#ifndef PELLMORA_RELEASE_BUILD
  const char* resolve = std::getenv("PELLMORA_TEST_RESOLVE");
  const char* ca_file = std::getenv("PELLMORA_TEST_CA_FILE");
  // With neither variable set, an override installed earlier stays in place.
  if ((!resolve || !*resolve) && (!ca_file || !*ca_file)) return;
  TestOverride o;
  if (resolve) {
    std::string_view rest(resolve);
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const auto pin = rest.substr(0, comma);
      if (!pin.empty()) o.resolve.emplace_back(pin);
      // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would remove nothing and the
      // last pin would be added forever.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  if (ca_file && *ca_file) {
    std::ifstream in(ca_file, std::ios::binary);
    o.ca_pem.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  set_test_override(std::move(o));
#endif
}

}  // namespace pm::http
