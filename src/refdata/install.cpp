#include "refdata/install.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/fs/fs.hpp"
#include "core/log/log.hpp"
#include "refdata/digest.hpp"
#include "shell/http_client.hpp"

namespace pm::refdata {

namespace {

namespace stdfs = std::filesystem;
constexpr std::string_view kLogTarget = "app_lib::components";
constexpr int kExtractAttempts = 3;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool write_all(int fd, std::string_view bytes, int& error) {
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The temporary archive: created exclusively, closed and deleted whatever the outcome.
class TempArchive {
 public:
  static Result<TempArchive> create(const stdfs::path& parent, std::string_view key) {
    for (int tries = 0; tries < 16; ++tries) {
      auto path = parent / (std::string(key) + ".garbage." + fs::random_suffix(6) + ".tar.gz");
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) return TempArchive(std::move(path), fd);
      if (errno != EEXIST) return fail(fmt::format("Création fichier temporaire : {}", std::strerror(errno)));
    }
    return fail("Création fichier temporaire : noms épuisés");
  }
  TempArchive(TempArchive&& o) noexcept : path_(std::move(o.path_)), fd_(o.fd_) { o.fd_ = -1; }
  TempArchive& operator=(TempArchive&&) = delete;
  ~TempArchive() {
    if (fd_ < 0) return;
    ::close(fd_);
    std::error_code ec;
    stdfs::remove(path_, ec);
  }
  int fd() const { return fd_; }
  const stdfs::path& path() const { return path_; }

 private:
  TempArchive(stdfs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  stdfs::path path_;
  int fd_ = -1;
};

}  // namespace

void emit_component_progress(const InstallEnv& env, const ComponentEntry& entry, std::string_view stage,
                             std::uint64_t downloaded, std::uint64_t total) {
  if (!env.progress) return;
  try {
    env.progress(ComponentProgress{entry.key, entry.target, std::string(stage), downloaded, total});
  } catch (const std::exception&) {
    // A page that cannot be told still gets the answer of the command.
  }
}

const DownloadRules kComponentDownload{
    "Téléchargement HTTP error : ",
    "Téléchargement plus long que la taille annoncée (",
    "Écriture temp échouée : ",
    "Téléchargement échoué : ",
    [](const ComponentEntry& e, const std::string& computed) {
      return fmt::format("SHA256 mismatch pour {} : attendu {}, calculé {}", e.key, e.sha256, computed);
    },
    false,
    false,
    true,
    true,
    true,
    false};

const DownloadRules kSnapshotDownload{
    "download status ",
    "download: plus long que la taille annoncée (",
    "write tmp: ",
    "download: ",
    [](const ComponentEntry& e, const std::string& computed) {
      return fmt::format("SHA256 mismatch: expected {}, got {}", e.sha256, computed);
    },
    true,
    true,
    false,
    false,
    false,
    true};

Result<void> download_component(const InstallEnv& env, const ComponentEntry& entry, int file,
                                const DownloadRules& rules) {
  if (!is_allowed_component_url(entry.url)) return fail("Adresse de téléchargement refusée");
  const std::uint64_t limit = entry.size > 0 ? entry.size : env.unsized_download_ceiling;

  std::optional<std::string> refusal;
  std::uint64_t total = rules.announced_length_is_total ? entry.size : std::max<std::uint64_t>(entry.size, 1);
  std::uint64_t written = 0;
  Sha256 digest;
  auto last_event = env.clock->now();
  const auto overlong = [&] { return fmt::format("{}{} octets)", rules.overlong, limit); };

  http::Request request;
  request.url = entry.url;
  request.https_only = true;
  request.follow_redirects = true;
  request.timeout = rules.reference_timeout ? env.timings->reference_download_timeout : env.timings->component_download_timeout;
  request.max_body_bytes = UINT64_MAX;
  request.check_hop = [](const http::UrlParts& address, int hop) -> Result<void> {
    if (hop > 0 && !is_allowed_component_host(address.scheme, address.host))
      return fail(fmt::format("redirection refusée vers {}", address.host));
    return {};
  };
  request.on_start = [&](long status, std::optional<std::uint64_t> length) {
    const bool refused = rules.any_non_2xx_refused ? (status < 200 || status > 299) : (status >= 400 && status <= 599);
    if (refused) {
      refusal = fmt::format("{}{} {}", rules.http_status, status, http::reason_phrase(status));
      return;
    }
    if (length && *length > limit) {
      refusal = overlong();
      return;
    }
    if (length && rules.announced_length_is_total) total = *length;
    if (rules.edge_events) emit_component_progress(env, entry, "downloading", 0, total);
    last_event = env.clock->now();
  };
  request.on_chunk = [&](std::string_view chunk) {
    if (refusal) return false;
    if (written + chunk.size() > limit) {
      refusal = overlong();
      return false;
    }
    int error = 0;
    if (!write_all(file, chunk, error)) {
      refusal = fmt::format("{}{}", rules.write_failed, std::strerror(error));
      return false;
    }
    digest.update(chunk);
    written += chunk.size();
    if (env.clock->now() - last_event >= env.timings->component_progress_interval) {
      emit_component_progress(env, entry, "downloading", written, total);
      last_event = env.clock->now();
    }
    return true;
  };

  auto response = http::perform(request);
  if (refusal) return fail(*refusal);
  if (!response) return fail(fmt::format("{}{}", rules.transport, response.error()));
  if (rules.sync_to_disk && ::fsync(file) != 0)
    return fail(fmt::format("Synchronisation temp sur disque échouée : {}", std::strerror(errno)));
  const std::string computed = digest.hex();
  const bool same = rules.exact_case_digest ? computed == entry.sha256 : equals_ignoring_ascii_case(computed, entry.sha256);
  if (!same) return fail(rules.mismatch(entry, computed));
  if (rules.edge_events) emit_component_progress(env, entry, "downloading", written, total);
  return {};
}

Result<void> extract_component_archive(const InstallEnv& env, const stdfs::path& archive, const stdfs::path& dest) {
  const stdfs::path parent = dest.parent_path();
  if (parent.empty()) return fail(fmt::format("Dossier parent introuvable pour {}", dest.string()));
  const std::string name = dest.filename().string();
  if (name.empty()) return fail(fmt::format("Nom de dossier introuvable pour {}", dest.string()));
  const stdfs::path staging = parent / (name + ".staging." + std::to_string(::getpid()));
  auto& clock = *env.clock;
  const auto& timings = *env.timings;
  auto drop_staging = [&] { (void)retry_remove_path(staging, env.remove_folder, clock, timings); };

  std::error_code ec;
  if (stdfs::exists(stdfs::symlink_status(staging, ec))) drop_staging();
  stdfs::create_directories(staging, ec);
  if (ec) return fail(fmt::format("Création staging {} : {}", staging.string(), ec.message()));

  std::optional<std::string> error;
  for (int attempt = 1; attempt <= kExtractAttempts; ++attempt) {
    if (attempt >= 2) {
      drop_staging();
      stdfs::create_directories(staging, ec);
      if (ec) {
        error = fmt::format("Recréation staging : {}", ec.message());
        break;
      }
    }
    const auto outcome = unpack_tar_gz(archive, staging, env.unpack);
    if (outcome.ok) {
      if (attempt >= 2) log::info(kLogTarget, "✅ Extraction réussie à la tentative {}", attempt);
      error.reset();
      break;
    }
    if (outcome.open_failed) {
      error = fmt::format("Ouverture archive : {}", outcome.error);
      break;
    }
    error = fmt::format("Extraction tar.gz : {}", outcome.error);
    if (outcome.final || attempt == kExtractAttempts) break;
    log::warn(kLogTarget, "⚠️ Extraction tentative {}/{} échouée : {} — retry", attempt, kExtractAttempts, *error);
    clock.sleep_for(timings.component_extract_pause * attempt);
  }
  if (error) {
    drop_staging();
    return fail(*error);
  }

  if (stdfs::exists(stdfs::symlink_status(dest, ec))) {
    // The marker goes first, so a folder the removal only partly empties never reads as installed.
    std::error_code marker_ec;
    stdfs::remove(dest / kMarkerName, marker_ec);
    auto removed = retry_remove_path(dest, env.remove_folder, clock, timings);
    if (!removed) {
      const auto seconds = std::max<long long>(0, clock.unix_ms() / 1000);
      const stdfs::path garbage = parent / (name + ".garbage." + std::to_string(seconds));
      std::error_code rename_ec;
      stdfs::rename(dest, garbage, rename_ec);
      if (rename_ec) {
        drop_staging();
        return fail(fmt::format("Impossible de retirer l'ancien {} (lock antivirus probable). remove_dir_all : {} | "
                                "rename garbage : {}",
                                dest.string(), removed.error(), rename_ec.message()));
      }
      log::warn(kLogTarget, "⚠️ Ancien {} verrouillé, renommé en {} (nettoyage différé)", dest.string(),
                garbage.string());
    }
  }
  stdfs::rename(staging, dest, ec);
  if (ec) {
    drop_staging();
    return fail(fmt::format("Promotion staging → dest échouée ({} → {}) : {}", staging.string(), dest.string(),
                            ec.message()));
  }
  // The rename is made durable before the marker says the folder is complete.
  if (const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<void> install_component_blocking(const InstallEnv& env, const ComponentEntry& entry, const stdfs::path& dest,
                                        const stdfs::path& parent) {
  std::error_code ec;
  stdfs::create_directories(parent, ec);
  if (ec) return fail(fmt::format("Création dossier parent : {}", ec.message()));
  auto temp = TempArchive::create(parent, entry.key);
  if (!temp) return fail(temp.error());
  if (auto downloaded = download_component(env, entry, temp->fd()); !downloaded) return downloaded;
  emit_component_progress(env, entry, "extracting", 0, entry.size);
  if (auto extracted = extract_component_archive(env, temp->path(), dest); !extracted) return extracted;
  if (auto marked = write_installed_marker(dest, entry.sha256); !marked) return marked;
  emit_component_progress(env, entry, "done", entry.size, entry.size);
  return {};
}

Result<void> install_component(const InstallEnv& env, const stdfs::path& data_root, const ComponentEntry& entry) {
  auto dest = component_dir(data_root, entry);
  if (!dest) return fail(dest.error());
  const stdfs::path parent = dest->parent_path();
  if (parent.empty()) return fail(fmt::format("Dossier parent introuvable pour {}", dest->string()));
  auto slot = InstallSlot::claim(entry.key, entry.target);
  if (!slot) return fail(slot.error());
  return install_component_blocking(env, entry, *dest, parent);
}

}  // namespace pm::refdata
