#pragma once
// Serving the web UI: the embedded files of the built UI (compressed at build time, served from
// memory, the content-security policy on every HTML document) and the asset protocol, which
// shows files of a few data-root folders (the scopes) to the page. Every front end (native
// window, loopback browser bridge) answers its requests through these two functions.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/asset_table.hpp"

namespace pm::shell {

// Development/test builds also admit the developer's local web service in the policy.
enum class CspProfile { Release, Development };

// The profile this library was built with (PELLMORA_RELEASE_BUILD gives Release).
CspProfile build_csp_profile();

// The policy text: directives joined by "; ", sources by " ". A development `page_origin` (the
// test service's origin) replaces the local web service: it is admitted in connect-src (its
// http(s) and ws(s) forms) and in img-src. Release ignores it.
std::string content_security_policy(CspProfile profile = build_csp_profile(),
                                    const std::optional<std::string>& page_origin = std::nullopt);

// The element that hands the page its service origin, read by the web UI's configuration.
std::string page_origin_meta(std::string_view origin);

// Media type by file extension ("application/octet-stream" for an unknown one).
std::string_view content_type_for(std::string_view path);

struct AssetResponse {
  int status = 200;  // 200, 400 (malformed path), 403 (out of scope), 404
  std::string content_type;
  std::string body;                // the file's bytes, or the brotli stream when encoding is "br"
  std::string content_encoding;    // "br" or empty
  std::vector<std::pair<std::string, std::string>> headers;  // e.g. Content-Security-Policy
  std::string key;                 // the table key or file that was served

  bool ok() const { return status == 200; }
  // The value of a header in `headers`, or nullopt.
  std::optional<std::string> header(std::string_view name) const;
};

enum class BodyEncoding { Identity, Brotli };

// The table compiled into the library (empty when the UI was not built).
const AssetTable& embedded_assets();

// Answers a request for an embedded file by URL path ("/", "/settings", "/static/js/x.js"):
// one trailing "/" removed, "" is "index.html"; a missing path tries "<path>.html",
// "<path>/index.html", and a path whose last segment has no extension falls back to
// "/index.html" (the UI's own routes); anything else is 404. HTML documents carry the
// Content-Security-Policy header. `encoding` Brotli hands the stored stream out as is. Outside
// release, a `page_origin` goes into every document (page_origin_meta, after "<head>") and its
// policy; such a document is served uncompressed.
AssetResponse serve_embedded(std::string_view url_path, BodyEncoding encoding = BodyEncoding::Identity);
AssetResponse serve_embedded(const AssetTable& table, std::string_view url_path,
                             BodyEncoding encoding = BodyEncoding::Identity,
                             CspProfile profile = build_csp_profile(),
                             const std::optional<std::string>& page_origin = std::nullopt);

// Folders of the disk that the asset protocol may read. Folders are added as absolute paths and
// resolved on every request (a folder may appear after it was added); symlinks are followed and
// the real file must stay inside the real folder. Safe to use from several threads.
class AssetScopes {
 public:
  // Throws std::invalid_argument for an empty or relative path.
  void allow_directory(const std::filesystem::path& folder, bool recursive);

  // The canonical path of `absolute` when it is a regular file inside a scope; nullopt
  // otherwise (also for any ".." component, even one that would stay inside).
  std::optional<std::filesystem::path> resolve(const std::filesystem::path& absolute) const;

  std::size_t size() const;

 private:
  struct Scope {
    std::filesystem::path folder;
    bool recursive;
  };
  mutable std::mutex mutex_;
  std::vector<Scope> scopes_;
};

// Opens the three data-root folders the page shows images from: world-map tiles and monster
// icons with their sub-folders, item icons without. A folder that cannot be added is logged as
// a warning and the next one is tried.
void add_data_root_scopes(AssetScopes& scopes, const std::filesystem::path& data_root);

// Answers an asset-protocol request. `encoded_path` is the URL path after the protocol's prefix:
// the absolute file path percent-encoded as one component ("%2Fhome%2Fu%2Ftile.png"; a plain
// "/home/u/tile.png" is read the same). Malformed escapes or a NUL byte answer 400; anything
// that is not a regular file inside a scope (outside every scope, with "..", escaping through a
// symlink, missing) answers 403.
// Every file served carries kScopedFilePolicy and "nosniff".
AssetResponse serve_scoped_file(const AssetScopes& scopes, std::string_view encoded_path);

// The policy of scoped files: no script, no fetch, a sandboxed document of its own origin;
// images and inline styles (an SVG's own) still render.
inline constexpr std::string_view kScopedFilePolicy =
    "default-src 'none'; img-src 'self' data:; style-src 'unsafe-inline'; sandbox";

// Strict percent-decoding; nullopt for a malformed escape.
std::optional<std::string> percent_decode(std::string_view text);
// Percent-encodes everything but unreserved characters (A-Z a-z 0-9 - _ . ~ ! * ' ( )), as the
// page's encodeURIComponent does.
std::string percent_encode_component(std::string_view text);

}  // namespace pm::shell
