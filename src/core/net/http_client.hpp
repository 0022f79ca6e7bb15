#pragma once
// A small blocking HTTP client over libcurl for the backend's own requests.
//
// - HTTPS only; plain HTTP is accepted for loopback hosts alone (localhost, 127.0.0.0/8, [::1]),
//   which is what tests use.
// - Redirects are not followed unless a request asks for it, and then only to HTTPS (or, from a
//   loopback address, to loopback) addresses.
// - Header names and values are checked: a CR or LF (or a NUL) refuses the request.
// - Nothing secret is logged: a request is logged (debug level) by method, scheme, host and
//   path only, never with its query, user part or header values.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace pm::http {

struct Header {
  std::string name;
  std::string value;
};

struct UrlParts;

struct Request {
  std::string method = "GET";
  std::string url{};
  std::vector<Header> headers{};
  std::string body{};  // sent when not empty, or always for POST and PUT
  bool follow_redirects = false;
  std::chrono::milliseconds connect_timeout{10'000};
  // Limit for the whole exchange; zero: none (downloads use the stall limit instead).
  std::chrono::milliseconds timeout{30'000};
  // The transfer fails when fewer than one byte per second arrives for this long; zero: off.
  std::chrono::milliseconds stall_timeout{30'000};
  // Bodies larger than this fail the request (protects memory against a hostile server).
  std::uint64_t max_body_bytes = 64ull << 20;

  // Streaming: when set, body bytes go here instead of Response::body, as they arrive;
  // answering false aborts the transfer. `on_start` runs once before the first chunk (or at the
  // end for an empty body) with the status and the announced length, if any.
  std::function<void(long status, std::optional<std::uint64_t> content_length)> on_start{};
  std::function<bool(std::string_view chunk)> on_chunk{};

  // Checked before each hop is requested, the first address included (hop 0, then 1, 2, ... for
  // redirect targets); a Failure refuses the hop and is the request's error, unchanged.
  std::function<Result<void>(const UrlParts& address, int hop)> check_hop{};
  // Only the https protocol, for every hop (no plain-HTTP exception for loopback hosts).
  bool https_only = false;
};

// Tests only: host:port:address pins (CURLOPT_RESOLVE form) and one more trusted CA (PEM),
// applied to every transfer, with no proxy. Set in-process by tests and, in non-release builds,
// by the command console from its environment.
struct TestOverride {
  std::vector<std::string> resolve;
  std::string ca_pem;
};
void set_test_override(std::optional<TestOverride> override_);
// Non-release builds: PELLMORA_TEST_RESOLVE (comma-separated pins) and PELLMORA_TEST_CA_FILE;
// release builds ignore both.
void apply_test_override_from_environment();

struct Response {
  long status = 0;
  std::vector<Header> headers;  // in arrival order, names as sent
  std::string body;

  // First header of that name (case-insensitive), none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

// Performs the request. A transport failure, a refused address or header, or an oversized body
// gives a Failure with a short English description; any HTTP status is a Response.
Result<Response> perform(const Request& request);
// Whether a failure of `perform` is the request's time limit running out.
bool is_timeout_failure(std::string_view error);

// The usual reason phrase of a status ("Not Found"), a generic one for the others.
std::string_view reason_phrase(long status);

// True for "localhost", an IPv4 address in 127.0.0.0/8 and "::1" (with or without brackets).
bool is_loopback_host(std::string_view host);

struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // without IPv6 brackets
  std::optional<int> port;
  std::string path;
};

// Splits an absolute URL; none when it does not parse.
std::optional<UrlParts> parse_url(std::string_view url);

// Whether the client would send a request to this address (HTTPS, or HTTP to a loopback host);
// a Failure says why not.
Result<void> check_url(std::string_view url);

// A header name is a non-empty HTTP token; a value holds no CR, LF or NUL.
bool is_valid_header_name(std::string_view name);
bool is_valid_header_value(std::string_view value);

// The address as it may be logged: scheme, host, port and path, no user part, query or fragment.
std::string loggable_url(std::string_view url);

}  // namespace pm::http
