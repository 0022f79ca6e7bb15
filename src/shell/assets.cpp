/*
 * Turns a URL path into a complete response, either from the embedded table or from a folder on
 * disk. Embedded requests are normalised, looked up with fallbacks, then sent as the stored brotli
 * stream or as bytes from a process-wide cache of decompressed files. Disk requests are decoded
 * and must pass AssetScopes::resolve before anything is read, and the read uses the path it
 * returned. The cache and the scope list each have their own mutex, held only for short list or
 * map work, never during decompression or file access.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <stdexcept>
#include <system_error>

#include "core/net/service_origin.hpp"
#include "core/fs/fs.hpp"
#include "core/log/log.hpp"

namespace pm::shell {

namespace {

constexpr std::string_view kLogTarget = "app_lib::shell::assets";

// The maker's domain, the game-database service, the avatar, thumbnail, blob-storage and
// download hosts the UI shows pictures and media from.
constexpr std::string_view kMakerSubdomains = "*.pellmora.app";
constexpr std::string_view kGameDatabaseApi = "https://api.dofusdb.fr";
constexpr std::string_view kDiscordCdn = "https://cdn.discordapp.com";
constexpr std::string_view kGoogleUserContent = "https://lh3.googleusercontent.com";
constexpr std::string_view kVideoThumbnails = "https://i.ytimg.com";
constexpr std::string_view kBlobStorage = "https://*.public.blob.vercel-storage.com";
constexpr std::string_view kDownloadHost = "https://download.pellmora.app";
// The developer's local web service, admitted only outside release builds.
constexpr std::string_view kDevServiceHttp = "http://localhost:3001";
constexpr std::string_view kDevServiceWs = "ws://localhost:3001";

// The asset protocol of the native window (custom scheme) and its loopback spellings.
constexpr std::string_view kAssetSources = "asset: http://asset.localhost https://asset.localhost";

// Looks at the last path segment only, so "/v1.2/readme" has no extension while
// "/static/js/app.js" gives "js". A leading dot does not count: "/.env" gives an empty result. The
// view points into the argument.
std::string_view extension_of(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Folds ASCII letters only, independent of the locale; other bytes must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Relies on the table's recorded size: the buffer is allocated once at that size, and a stream
// that decodes to any other length counts as unreadable.
std::optional<std::string> decompress(const EmbeddedAsset& file) {
  std::string out(file.size, '\0');
  // In and out parameter: the buffer's capacity going in, the number of bytes written coming out.
  std::size_t decoded = out.size();
  if (file.size == 0) return out;
  const auto result = BrotliDecoderDecompress(file.brotli.size(), reinterpret_cast<const std::uint8_t*>(file.brotli.data()),
                                              &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) return std::nullopt;
  return out;
}

// Decompressed files, kept so that a client that does not take brotli costs one decompression
// per file, not one per request. Keyed by where the stream lives and what it looks like (a
// table built by a test may reuse the memory of one gone before); bounded in bytes.
class DecompressedCache {
 public:
  // Decompression runs between two separate locks, so a large file does not hold up other
  // requests. Two threads may therefore decompress the same file at once; the first to insert wins
  // and the other still returns its own, equal copy. A null result means the stream was
  // unreadable, and that failure is not cached.
  std::shared_ptr<const std::string> get(const EmbeddedAsset& file) {
    const Key key = key_of(file);
    {
      std::lock_guard lock(mutex_);
      if (auto it = entries_.find(key); it != entries_.end()) return it->second;
    }
    auto bytes = decompress(file);
    if (!bytes) return nullptr;
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    std::lock_guard lock(mutex_);
    // Overflow drops the whole map instead of picking entries: with 60 MiB held, a 5 MiB file
    // clears it and leaves 5 MiB counted. Responses still holding a shared_ptr keep their bytes.
    if (bytes_ + shared->size() > kMaxBytes) {
      entries_.clear();
      bytes_ = 0;
    }
    // Counted only when the insert took place, otherwise a file decompressed by two threads at
    // once would be added twice.
    if (entries_.emplace(key, shared).second) bytes_ += shared->size();
    return shared;
  }

 private:
  static constexpr std::size_t kMaxBytes = 64u << 20;
  using Key = std::tuple<const char*, std::size_t, std::size_t, std::string>;
  // Samples the first and last 16 bytes besides address and sizes, which is cheaper than hashing
  // the stream. For a 20-byte stream the two samples overlap; one of 16 bytes or fewer is taken
  // whole, twice.
  static Key key_of(const EmbeddedAsset& file) {
    const std::string_view b = file.brotli;
    std::string ends(b.substr(0, 16));
    ends += b.substr(b.size() > 16 ? b.size() - 16 : 0);
    return {b.data(), b.size(), file.size, std::move(ends)};
  }
  std::mutex mutex_;
  std::map<Key, std::shared_ptr<const std::string>> entries_;
  std::size_t bytes_ = 0;
};

// Never deleted, so a thread still answering while the process exits cannot reach a destroyed
// cache. The static's initialisation is thread-safe by the language rules.
DecompressedCache& decompressed_cache() {
  static DecompressedCache* cache = new DecompressedCache();  // lives as long as the process
  return *cache;
}

AssetResponse error_response(int status, std::string text) {
  AssetResponse r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::move(text);
  return r;
}

// Returns -1 for anything but a hex digit, which percent_decode also uses to mark a missing
// character.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Decided when this source file is compiled, so callers get the library's profile even if their
// own code is built with different macros.
CspProfile build_csp_profile() {
#ifdef PELLMORA_RELEASE_BUILD
  return CspProfile::Release;
#else
  return CspProfile::Development;
#endif
}

// Builds the policy anew from the profile and an optional origin. An origin that is not bare is
// ignored, because a space or ";" inside it could add sources or directives to the header.
std::string content_security_policy(CspProfile profile, const std::optional<std::string>& page_origin) {
  const bool dev = profile == CspProfile::Development;
  const bool own_origin = dev && page_origin && net::is_bare_origin(*page_origin);
  const std::string maker = std::string(kMakerSubdomains);
  std::string img = fmt::format("'self' data: blob: {} {} {} {} {} https://{} {}", kAssetSources, kGameDatabaseApi,
                                kDiscordCdn, kGoogleUserContent, kVideoThumbnails, maker, kBlobStorage);
  if (own_origin) img += fmt::format(" {}", *page_origin);
  const std::string dev_http = own_origin ? *page_origin : std::string(kDevServiceHttp);
  // ws:// beside http://, wss:// beside https://
  const std::string dev_ws = own_origin ? "ws" + page_origin->substr(4) : std::string(kDevServiceWs);
  std::string connect = fmt::format("'self' https://{} {} {}", maker, kGameDatabaseApi, kBlobStorage);
  if (dev) connect += fmt::format(" {}", dev_http);
  connect += fmt::format(" wss://{}", maker);
  if (dev) connect += fmt::format(" {}", dev_ws);
  // No inline script anywhere in the UI, so scripts need no 'unsafe-inline'; styles keep it for
  // the loader's style block and the components' style attributes.
  const std::array<std::pair<std::string_view, std::string>, 7> directives{{
      {"default-src", "'self'"},
      {"script-src", "'self'"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"img-src", img},
      {"connect-src", connect},
      {"font-src", "'self' data:"},
      {"media-src", fmt::format("'self' {} {}", kAssetSources, kDownloadHost)},
  }};
  // The separator goes before every directive but the first, so the text has no trailing "; ".
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    out += ' ';
    out += sources;
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  // The array length must equal the number of rows. A larger one would leave empty pairs at the
  // end, and an empty name matches a path without extension, which would then get an empty type.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"webp", "image/webp"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"ico", "image/x-icon"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"mp3", "audio/mpeg"},
      {"txt", "text/plain; charset=utf-8"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"wasm", "application/wasm"},
  }};
  const auto ext = extension_of(path);
  for (const auto& [e, type] : kTypes)
    if (iequals(e, ext)) return type;
  return "application/octet-stream";
}

// Names compare without case and the first match wins. The content type and encoding are separate
// fields, so they are not found here.
std::optional<std::string> AssetResponse::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

std::string page_origin_meta(std::string_view origin) {
  return fmt::format("<meta name=\"pellmora-service-origin\" content=\"{}\" />", origin);
}

// The service origin override is looked up only in a Development build; Release passes none on.
AssetResponse serve_embedded(std::string_view url_path, BodyEncoding encoding) {
  const CspProfile profile = build_csp_profile();
  return serve_embedded(embedded_assets(), url_path, encoding, profile,
                        profile == CspProfile::Development ? net::service_origin_override() : std::nullopt);
}

AssetResponse serve_embedded(const AssetTable& table, std::string_view url_path, BodyEncoding encoding,
                             CspProfile profile, const std::optional<std::string>& page_origin) {
  // Cut before decoding, so an encoded "%3F" stays part of the file name instead of starting a
  // query.
  if (const auto q = url_path.find_first_of("?#"); q != std::string_view::npos) url_path = url_path.substr(0, q);
  const auto decoded = percent_decode(url_path);
  if (!decoded || decoded->find('\0') != std::string::npos) return error_response(400, "malformed path");
  std::string path = *decoded;
  // Order matters here: "/" loses its slash, gets it back from the next step and then becomes
  // "/index.html", as does an empty path. "/settings/" becomes "/settings".
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  if (path == "/") path = "/index.html";

  const EmbeddedAsset* file = table.find(path);
  if (!file) {
    // "/settings" tries "/settings.html" first, then "/settings/index.html".
    for (const std::string& candidate : {path + ".html", path + "/index.html"}) {
      if ((file = table.find(candidate))) {
        log::debug(kLogTarget, "{} not found; fallback to {}", path, candidate);
        break;
      }
    }
  }
  // Every path the table lacks is a page of the one document ("/settings", "/nonexistent.png"):
  // it gets the document, served as HTML with its policy; real files keep their own type.
  if (!file) {
    if ((file = table.find("/index.html"))) log::debug(kLogTarget, "{} not found; fallback to /index.html", path);
  }
  // Reached only when the table has no "/index.html" either, for instance an empty table.
  if (!file) return error_response(404, "not found");

  AssetResponse r;
  // Key and type come from the file found, not from the path asked for, so a fallback for
  // "/nonexistent.png" is sent as text/html.
  r.key = std::string(file->path);
  r.content_type = std::string(content_type_for(file->path));
  const bool document = r.key.ends_with(".html");
  // the origin override is only ever a bare origin: nothing in it can leave the attribute
  const bool own_origin = document && profile == CspProfile::Development && page_origin &&
                          net::is_bare_origin(*page_origin);
  // A document that receives the origin element must be edited as plain text, so it skips the
  // stored stream even when the client takes brotli.
  if (encoding == BodyEncoding::Brotli && !own_origin) {
    r.body = std::string(file->brotli);
    r.content_encoding = "br";
  } else {
    auto bytes = decompressed_cache().get(*file);
    if (!bytes) {
      log::error(kLogTarget, "❌ Fichier embarqué illisible : {}", file->path);
      return error_response(500, "unreadable embedded file");
    }
    // A copy, since the cached string is shared between requests and the insertion below must not
    // reach it.
    r.body = *bytes;
    if (own_origin) {
      // The element goes right after the six characters of "<head>", ahead of the rest of the
      // head. Without that exact tag it goes at the very start.
      const auto head = r.body.find("<head>");
      r.body.insert(head == std::string::npos ? 0 : head + 6, page_origin_meta(*page_origin));
    }
  }
  if (document) r.headers.emplace_back("Content-Security-Policy", content_security_policy(profile, page_origin));
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return r;
}

// The folder need not exist yet: the path is only tidied as text here, and the disk is consulted
// in resolve.
void AssetScopes::allow_directory(const std::filesystem::path& folder, bool recursive) {
  if (folder.empty() || !folder.is_absolute())
    throw std::invalid_argument("asset scope must be an absolute folder: " + folder.string());
  std::lock_guard lock(mutex_);
  scopes_.push_back({folder.lexically_normal(), recursive});
}

std::size_t AssetScopes::size() const {
  std::lock_guard lock(mutex_);
  return scopes_.size();
}

// Tries the scopes in the order they were added and returns the first that accepts the file. A
// refusal by one scope only moves on to the next, so overlapping folders add up: a file in a
// sub-folder refused by a non-recursive scope can still be admitted by a recursive one.
std::optional<std::filesystem::path> AssetScopes::resolve(const std::filesystem::path& absolute) const {
  if (!absolute.is_absolute()) return std::nullopt;
  // Checked on the path as given, before any of it is resolved.
  for (const auto& part : absolute)
    if (part == "..") return std::nullopt;
  // Works on a copy, so slow disk access does not block threads that add or count scopes.
  std::vector<Scope> scopes;
  {
    std::lock_guard lock(mutex_);
    scopes = scopes_;
  }
  std::error_code ec;
  for (const auto& scope : scopes) {
    auto real = fs::resolve_inside(scope.folder, absolute);
    if (!real) continue;
    // The root is canonicalised too, because it is compared with a resolved path; a scope folder
    // that is itself a symlink would otherwise not match.
    const auto real_root = std::filesystem::weakly_canonical(scope.folder, ec);
    if (ec || *real == real_root) continue;
    // With "item-icons" as the root, "item-icons/12.png" passes and "item-icons/a/12.png" does
    // not.
    if (!scope.recursive && real->parent_path() != real_root) continue;
    // Folders, sockets and devices are passed over, and so is a file whose status cannot be read,
    // since the call then returns false.
    if (!std::filesystem::is_regular_file(*real, ec)) continue;
    return real;
  }
  return std::nullopt;
}

void add_data_root_scopes(AssetScopes& scopes, const std::filesystem::path& data_root) {
  struct Folder {
    std::string_view relative;
    bool recursive;
    std::string_view warning;
  };
  static constexpr std::array<Folder, 3> kFolders{{
      {"components/worldmap-tiles/universal", true, "⚠️ Scope asset worldmap-tiles non appliqué : "},
      {"item-icons", false, "⚠️ Scope asset item-icons non appliqué : "},
      {"components/monster-icons/universal", true, "⚠️ Scope asset monster-icons non appliqué : "},
  }};
  // The try sits inside the loop so that one failure does not end it. A relative data root makes
  // allow_directory throw for each folder, giving three warnings and no scope.
  for (const auto& f : kFolders) {
    try {
      scopes.allow_directory(data_root / f.relative, f.recursive);
    } catch (const std::exception& e) {
      log::warn(kLogTarget, "{}{}", f.warning, e.what());
    }
  }
}

// Checks run from cheap to costly: decoding, then the scopes, then the read. The refused path goes
// to the debug log, while the answer itself does not repeat it.
AssetResponse serve_scoped_file(const AssetScopes& scopes, std::string_view encoded_path) {
  if (const auto q = encoded_path.find_first_of("?#"); q != std::string_view::npos) encoded_path = encoded_path.substr(0, q);
  // "/%2Fhome%2F…" (the path of an asset URL) and "%2Fhome%2F…" name the same file.
  if (encoded_path.starts_with("/%2F") || encoded_path.starts_with("/%2f")) encoded_path.remove_prefix(1);
  const auto decoded = percent_decode(encoded_path);
  if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos)
    return error_response(400, "malformed asset path");
  const auto real = scopes.resolve(std::filesystem::path(*decoded));
  if (!real) {
    log::debug(kLogTarget, "asset refused: {}", *decoded);
    return error_response(403, "forbidden path");
  }
  // Stays empty when the read throws a system_error, for example because the file vanished after
  // resolve accepted it; that ends as 404 rather than an exception.
  std::optional<std::string> bytes;
  try {
    bytes = fs::read_file(*real);
  } catch (const std::system_error&) {
  }
  if (!bytes) return error_response(404, "not found");
  AssetResponse r;
  // Names the resolved file, so the type below follows the extension of a symlink's target, not
  // that of the link.
  r.key = real->string();
  r.content_type = std::string(content_type_for(r.key));
  r.body = std::move(*bytes);
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  // A scoped file is data: opened as a document (an SVG, an HTML file), it runs no script and
  // gets an origin of its own, so it can neither call commands nor read the page's origin.
  r.headers.emplace_back("Content-Security-Policy", std::string(kScopedFilePolicy));
  return r;
}

// Decodes once, left to right: "%2F" gives "/", but "%252F" gives "%2F" and is not decoded again.
// "+" stays a plus sign. The result may hold any byte, including NUL, which both serving functions
// reject themselves.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The bounds test makes a cut-off escape such as "%2" at the end of the text fail like a wrong
    // digit.
    const int hi = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Unsigned, so that a byte above 127 gives an index from 0 to 15 in the shifts below.
    // Multi-byte characters are encoded byte by byte: "é" in UTF-8 becomes "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~' || c == '!' || c == '*' || c == '\'' || c == '(' || c == ')';
    if (keep) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace pm::shell
