#pragma once
// The "oauth" plug-in: a loopback HTTP listener for the sign-in redirect.
//
//   start  {config: {response?, ports?}} -> the port now listening on 127.0.0.1
//   cancel {port}                        -> null; that listener stops and frees its port
//
// The browser's redirect to http://127.0.0.1:<port>/… gets a small page (the configured
// response, preceded by an inline script) that posts the page's full address, fragment
// included, back to the listener; the address is then announced as the event "oauth://url"
// (payload: the address as a JSON string). A post whose address is not one of this listener's
// is announced as "oauth://invalid-url" (payload: the reason), as is every request the listener
// cannot read (too long, malformed). Only requests naming the listener itself (Host 127.0.0.1
// or localhost with its port; posts with an Origin, of that origin) are served, so other pages
// of the browser, DNS rebinding included, cannot inject addresses. The page holds no secret:
// another user of the machine may read it and post to it, so the sign-in accepts a return only
// with its own attempt's state, and a start on a port the plug-in already listens on re-arms
// that listener without ever letting go of the port.
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace pm::shell {

void register_oauth_plugin(PluginRegistry& registry, App& app);

namespace oauth {

inline constexpr std::string_view kUrlEvent = "oauth://url";
inline constexpr std::string_view kInvalidUrlEvent = "oauth://invalid-url";
// Where the served page posts the address.
inline constexpr std::string_view kPostPath = "/.pellmora-oauth";

// The page served for the redirect: the script that posts location.href, then `response`.
std::string redirect_page(std::string_view response);

// Host header and Origin the listener on `port` answers: 127.0.0.1 or localhost with its port.
bool is_own_host(std::string_view host, int port);
bool is_own_origin(std::string_view origin, int port);

// Whether `url` is an address of the listener on `port` (http, loopback host, that port);
// the Failure says why not.
Result<void> check_redirect_url(std::string_view url, int port);

}  // namespace oauth

}  // namespace pm::shell
