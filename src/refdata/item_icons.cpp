/*
 * Serves one item icon from a disk cache, downloading it when it is missing. The name is checked
 * first because it becomes both a file name and the end of a URL; the cached file is tried next,
 * then the service, whose body is gathered in memory, bounded and compared with the digest in the
 * name before anything is written. A refused name or a local disk failure is an error; a refused
 * base, a failed request or unusable content gives an empty answer and a warning.
 */
#include "refdata/item_icons.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/fs/fs.hpp"
#include "core/log/log.hpp"
#include "refdata/digest.hpp"
#include "core/net/http_client.hpp"

namespace pm::refdata {

namespace {

namespace stdfs = std::filesystem;
constexpr std::string_view kLogTarget = "app_lib::commands::item_icons";

bool all_of(std::string_view s, bool (*ok)(char)) {
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}

}  // namespace

// "123-0123456789ab.webp" passes: the stem splits at its first dash into 1 to 9 digits and exactly
// 12 lower-case hex characters. A second dash would land in the hash and fail there, and no
// separator or dot can pass, so the result stays directly inside the folder.
std::optional<stdfs::path> icon_file_name(const stdfs::path& folder, std::string_view name) {
  constexpr std::string_view kExt = ".webp";
  if (name.size() <= kExt.size() || !name.ends_with(kExt)) return std::nullopt;
  const std::string_view stem = name.substr(0, name.size() - kExt.size());
  const auto dash = stem.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto digits = stem.substr(0, dash);
  const auto hash = stem.substr(dash + 1);
  if (digits.empty() || digits.size() > 9 || !all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  if (hash.size() != 12 || !all_of(hash, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return std::nullopt;
  return folder / std::string(name);
}

Result<std::optional<stdfs::path>> fetch_item_icon_blocking(std::string_view base, const stdfs::path& folder,
                                                            std::string_view name, const IconFetchOptions& options) {
  using Answer = std::optional<stdfs::path>;
  const auto path = icon_file_name(folder, name);
  if (!path) return fail(fmt::format("❌ Nom d'icône refusé : « {} »", name));
  std::error_code ec;
  // A regular file, never a link, is a cached icon.
  if (stdfs::is_regular_file(stdfs::symlink_status(*path, ec))) return Answer(*path);
  // Only the service's own origin is asked; any other base means no icon, as an unreachable
  // service does.
  if (!net::is_service_origin(base, options.service_origin)) {
    log::warn(kLogTarget, "⚠️ Icône {} : adresse du service refusée ({})", name, base);
    return Answer{};
  }

  const std::string address = net::cleaned_service_url(base) + "/api/desktop/item-icons/" + std::string(name);
  http::Request request;
  request.url = address;
  request.timeout = options.timeout;
  // One octet above the cap, so that on_chunk can see a body of 262,145 octets and flag it as too
  // large.
  request.max_body_bytes = kMaxItemIconBytes + 1;
  std::string body;
  bool too_large = false;
  request.on_chunk = [&](std::string_view chunk) {
    body.append(chunk);
    if (body.size() > kMaxItemIconBytes) {
      too_large = true;
      return false;
    }
    return true;
  };
  auto response = http::perform(request);
  // Tested before the response, so an overlong body gets its own warning whatever perform returned
  // for the stopped transfer.
  if (too_large) {
    log::warn(kLogTarget, "⚠️ Icône {} : réponse de plus de {} octets, ignorée", name, kMaxItemIconBytes);
    return Answer();
  }
  if (!response) {
    log::warn(kLogTarget, "⚠️ Icône {} injoignable : {}", name, response.error());
    return Answer();
  }
  if (response->status < 200 || response->status > 299) {
    log::warn(kLogTarget, "⚠️ Icône {} : réponse HTTP {} {}", name, response->status, http::reason_phrase(response->status));
    return Answer();
  }
  // icon_file_name has already proved that the dash and 12 characters after it exist.
  const std::string hash(name.substr(name.find('-') + 1, 12));
  if (sha256_hex(body).substr(0, 12) != hash) {
    log::warn(kLogTarget, "⚠️ Icône {} : contenu reçu différent de son empreinte, ignoré", name);
    return Answer();
  }

  stdfs::create_directories(folder, ec);
  if (ec) return fail(fmt::format("❌ Création du cache des icônes : {}", ec.message()));
  stdfs::path temp;
  int fd = -1;
  // Only a name already taken is worth another random suffix; any other error ends the loop at
  // once. The file sits in the cache folder itself so that the rename below stays on one file
  // system.
  for (int tries = 0; tries < 16 && fd < 0; ++tries) {
    temp = folder / (".tmp" + fs::random_suffix(6));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(fmt::format("❌ tempfile icône : {}", std::strerror(errno)));
  std::string_view rest = body;
  // write may accept only part of the data, so each turn drops what was taken and sends the rest.
  while (!rest.empty()) {
    const auto n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close and remove may overwrite errno.
      const int error = errno;
      ::close(fd);
      stdfs::remove(temp, ec);
      return fail(fmt::format("❌ Écriture icône : {}", std::strerror(error)));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The final name appears only once all octets are written, so a concurrent reader never meets a
  // half-written icon.
  stdfs::rename(temp, *path, ec);
  if (ec) {
    std::error_code ignored;
    stdfs::remove(temp, ignored);
    // A regular file already under the final name still answers the request, for example one put
    // there by a parallel fetch.
    if (stdfs::is_regular_file(stdfs::symlink_status(*path, ignored))) return Answer(*path);
    return fail(fmt::format("❌ rename tempfile → icône : {}", ec.message()));
  }
  return Answer(*path);
}

}  // namespace pm::refdata
