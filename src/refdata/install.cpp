/*
 * Downloads a component archive, checks its digest, unpacks it beside its destination and renames
 * the result into place. install_component claims the target's slot, then
 * install_component_blocking passes a temporary archive through download_component and
 * extract_component_archive, which hands the finished staging folder to swap_into_place. The
 * staged record is the commit point: it is written after the tree and its marker, so
 * finish_staged_install can complete an interrupted swap and turn down a partial one. Staging,
 * destination and set-aside copy share one parent folder, which the renames depend on.
 */
#include "refdata/install.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "refdata/digest.hpp"
#include "core/net/http_client.hpp"

namespace pm::refdata {

namespace {

namespace stdfs = std::filesystem;
constexpr std::string_view kLogTarget = "app_lib::components";
constexpr int kExtractAttempts = 3;

// Lets a manifest digest in upper-case hex equal the lower-case one Sha256::hex produces;
// download_component uses it unless the rules ask for an exact-case digest.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool write_all(int fd, std::string_view bytes, int& error) {
  while (!bytes.empty()) {
    // write may accept only part of the bytes: if 4096 of 10000 are taken, the remaining 5904 are
    // offered on the next turn.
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
      // O_EXCL means an existing file is never reused. A name already taken gives EEXIST and a new
      // suffix is drawn; any other error ends the search at once.
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd >= 0) return TempArchive(std::move(path), fd);
      if (errno != EEXIST) return fail(fmt::format("Création fichier temporaire : {}", std::strerror(errno)));
    }
    return fail("Création fichier temporaire : noms épuisés");
  }
  // fd_ doubles as the ownership flag: with -1 the moved-from object neither closes the descriptor
  // nor deletes the file in its destructor.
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

// Values are matched to the fields of DownloadRules by position, so a field added there needs a
// value at the same place in both tables. The text ending in "(" is completed by
// download_component: a limit of 1000 gives "(1000 octets)".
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

// Each of the six switches is the reverse of its counterpart in kComponentDownload, so a change to
// either branch of a switch in download_component affects exactly one of these two tables.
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

// Streams the body into `file` and hashes the same bytes as they are written, so checking the
// digest needs no second read. The callbacks leave their error text in `refusal` and the function
// returns it after the transfer. The descriptor stays the caller's, and on failure the file may
// hold partial data.
Result<void> download_component(const InstallEnv& env, const ComponentEntry& entry, int file,
                                const DownloadRules& rules) {
  if (!is_allowed_component_url(entry.url)) return fail("Adresse de téléchargement refusée");
  // A size of 0 means the manifest gives none, and the general ceiling applies; a size of 5000
  // allows exactly 5000 bytes.
  const std::uint64_t limit = entry.size > 0 ? entry.size : env.unsized_download_ceiling;

  std::optional<std::string> refusal;
  // This is only the figure shown in progress events. Without an announced length to replace it, a
  // size of 0 is raised to 1 so the reported total is not zero.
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
  // The client's own cap is lifted because on_start and on_chunk enforce `limit` and word the
  // refusal themselves.
  request.max_body_bytes = UINT64_MAX;
  request.check_hop = [](const http::UrlParts& address, int hop) -> Result<void> {
    // Hop 0 is the entry's own address, checked at the top of the function; later hops are
    // redirects and must pass the same host test.
    if (hop > 0 && !is_allowed_component_host(address.scheme, address.host))
      return fail(fmt::format("redirection refusée vers {}", address.host));
    return {};
  };
  request.on_start = [&](long status, std::optional<std::uint64_t> length) {
    // A 304, for instance, is refused under the first rule, while the second lets it through and
    // leaves the verdict to the digest.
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
    // Returning false stops the transfer, so the body of a response refused in on_start is never
    // written.
    if (refusal) return false;
    // The announced length may be absent or wrong, so received bytes are counted as well. With a
    // limit of 1000 and 900 written, a chunk of 200 is refused before any of it reaches the file.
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
    // Events are spaced by the configured interval, however small the chunks are.
    if (env.clock->now() - last_event >= env.timings->component_progress_interval) {
      emit_component_progress(env, entry, "downloading", written, total);
      last_event = env.clock->now();
    }
    return true;
  };

  auto response = http::perform(request);
  // Looked at before the transport result: a transfer stopped by on_chunk may also come back as a
  // transport error, and the refusal holds the real reason.
  if (refusal) return fail(*refusal);
  if (!response) return fail(fmt::format("{}{}", rules.transport, response.error()));
  if (rules.sync_to_disk && ::fsync(file) != 0)
    return fail(fmt::format("Synchronisation temp sur disque échouée : {}", std::strerror(errno)));
  // A body shorter than the expected size has no check of its own; it is caught here because its
  // digest differs.
  const std::string computed = digest.hex();
  const bool same = rules.exact_case_digest ? computed == entry.sha256 : equals_ignoring_ascii_case(computed, entry.sha256);
  if (!same) return fail(rules.mismatch(entry, computed));
  if (rules.edge_events) emit_component_progress(env, entry, "downloading", written, total);
  return {};
}

namespace {

// A rename survives a power loss only once the folder holding the name is synced. This is best
// effort: a folder that cannot be opened or synced is ignored.
void fsync_folder(const stdfs::path& folder) {
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
}

// Each entry becomes a row of four: path, one-character type, size, link. verified_staging insists
// on exactly this shape, so the two must change together.
json::Value staged_record(std::string_view token, const std::vector<UnpackedEntry>& entries) {
  json::Value list = json::Value::array();
  for (const auto& e : entries)
    list.push_back(json::Value::array({e.path, std::string(1, e.type), e.size, e.link}));
  return json::Value{{"token", std::string(token)}, {"entries", std::move(list)}};
}

// The token of a staging folder whose record is there and whose tree still matches it.
std::optional<std::string> verified_staging(const stdfs::path& staging, std::string* why) {
  const auto text = fs::read_file(staging / kStagedRecordName);
  if (!text) {
    if (why) *why = "pas d'enregistrement";
    return std::nullopt;
  }
  const auto record = json::try_parse(*text);
  if (!record || !record->is_object() || !(*record)["token"].is_string() || !(*record)["entries"].is_array()) {
    if (why) *why = "enregistrement illisible";
    return std::nullopt;
  }
  std::vector<UnpackedEntry> entries;
  for (const auto& row : (*record)["entries"]) {
    // Everything is checked before the get calls, which throw on a wrong type, so a damaged record
    // is reported as unreadable and does not raise an exception.
    if (!row.is_array() || row.size() != 4 || !row[0].is_string() || !row[1].is_string() ||
        !row[2].is_number_unsigned() || !row[3].is_string() || row[1].get<std::string>().size() != 1) {
      if (why) *why = "enregistrement illisible";
      return std::nullopt;
    }
    entries.push_back({row[0].get<std::string>(), row[1].get<std::string>()[0], row[2].get<std::uint64_t>(),
                       row[3].get<std::string>()});
  }
  const std::string token = (*record)["token"].get<std::string>();
  if (auto difference = verify_unpacked_tree(staging, entries)) {
    if (why) *why = *difference;
    return std::nullopt;
  }
  // The marker is written after unpacking and is not among the recorded entries, so it is checked
  // separately. When it cannot be read the optional is empty, which is unequal to any token.
  if (read_marker(staging) != token) {
    if (why) *why = "marqueur absent";
    return std::nullopt;
  }
  return token;
}

// The old copy, now under `aside`, goes; one that resists is set aside under its ".garbage." name.
void drop_old_copy(const InstallEnv& env, const stdfs::path& aside, const stdfs::path& dest) {
  std::error_code ec;
  // After a first install nothing is left under `aside`: the staging folder itself became dest.
  if (!stdfs::exists(stdfs::symlink_status(aside, ec))) return;
  auto removed = retry_remove_path(aside, env.remove_folder, *env.clock, *env.timings);
  if (removed) return;
  // The clamp keeps a clock set before 1970 from putting a minus sign in the name; 1700000000123
  // ms gives the suffix 1700000000.
  const auto seconds = std::max<long long>(0, env.clock->unix_ms() / 1000);
  const stdfs::path garbage = dest.parent_path() / (dest.filename().string() + ".garbage." + std::to_string(seconds));
  // After the two-rename fallback the old copy already has its garbage name, so there is nothing
  // further to rename.
  if (aside.filename().string().find(".garbage.") != std::string::npos) {
    log::warn(kLogTarget, "⚠️ Ancien {} non retiré (nettoyage au prochain démarrage) : {}", dest.string(), removed.error());
    return;
  }
  // Under its staging name the old copy would be taken for a dead install's staging folder; the
  // new name marks it as a leftover.
  stdfs::rename(aside, garbage, ec);
  if (ec)
    log::warn(kLogTarget, "⚠️ Ancien {} non retiré (nettoyage au prochain démarrage) : {} | rename garbage : {}",
              dest.string(), removed.error(), ec.message());
  else
    log::warn(kLogTarget, "⚠️ Ancien {} verrouillé, renommé en {} (nettoyage différé)", dest.string(), garbage.string());
}

}  // namespace

// Tries three ways in turn: a plain rename when dest does not exist, an atomic exchange when it
// does, and two renames where exchange is unsupported. Once the new tree is in place the answer is
// success, even if the old copy resists removal, which is only logged.
Result<void> swap_into_place(const InstallEnv& env, const stdfs::path& staging, const stdfs::path& dest) {
  const stdfs::path parent = dest.parent_path();
  // A record left in dest by an earlier swap would make the old copy look staged once aside.
  std::error_code ec;
  stdfs::remove(dest / kStagedRecordName, ec);
  // An exchange leaves the old copy under the staging path; only the two-rename fallback changes
  // this.
  stdfs::path aside = staging;  // where the old copy is once the new one is in place
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dest.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EEXIST)
      return fail(fmt::format("Promotion staging → dest échouée ({} → {}) : {}", staging.string(), dest.string(),
                              std::strerror(errno)));
    // The exchange is atomic, so dest names a whole tree, old or new, at every moment.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, dest.c_str(), RENAME_EXCHANGE) != 0) {
      if (errno != EINVAL && errno != ENOSYS)
        return fail(fmt::format("Promotion staging → dest échouée ({} → {}) : {}", staging.string(), dest.string(),
                                std::strerror(errno)));
      // No exchange on this file system: the old copy is renamed aside first; a crash between the
      // two renames leaves both whole, and the start-up sweep finishes the staged one.
      const auto seconds = std::max<long long>(0, env.clock->unix_ms() / 1000);
      aside = parent / (dest.filename().string() + ".garbage." + std::to_string(seconds));
      stdfs::rename(dest, aside, ec);
      if (ec)
        return fail(fmt::format("Impossible de retirer l'ancien {} (lock antivirus probable). rename garbage : {}",
                                dest.string(), ec.message()));
      stdfs::rename(staging, dest, ec);
      if (ec) {
        std::error_code back;
        stdfs::rename(aside, dest, back);  // the old copy returns to its place
        return fail(fmt::format("Promotion staging → dest échouée ({} → {}) : {}", staging.string(), dest.string(),
                                ec.message()));
      }
    }
  }
  // The renames are synced before the record is deleted. If the deletion reached the disk first, a
  // crash could leave the new tree in staging without its record, and finish_staged_install would
  // turn it down.
  fsync_folder(parent);
  if (env.on_step) env.on_step("swapped");
  // In place: the record has done its work (the old copy, aside, never has one).
  stdfs::remove(dest / kStagedRecordName, ec);
  fsync_folder(dest);
  drop_old_copy(env, aside, dest);
  return {};
}

// False means the staging folder is not a complete install; an error means a verified one could
// not be moved into place. The swap is the same one a live install performs.
Result<bool> finish_staged_install(const InstallEnv& env, const stdfs::path& staging, const stdfs::path& dest) {
  std::string why;
  if (!verified_staging(staging, &why)) return false;
  if (auto swapped = swap_into_place(env, staging, dest); !swapped) return fail(swapped.error());
  return true;
}

// Unpacks into a staging folder next to `dest`, verifies it, adds marker and record, then swaps.
// `dest` is not touched before the swap, so a failed extraction leaves the installed copy as it
// was.
Result<void> extract_component_archive(const InstallEnv& env, const stdfs::path& archive, const stdfs::path& dest,
                                       std::string_view token) {
  const stdfs::path parent = dest.parent_path();
  if (parent.empty()) return fail(fmt::format("Dossier parent introuvable pour {}", dest.string()));
  const std::string name = dest.filename().string();
  if (name.empty()) return fail(fmt::format("Nom de dossier introuvable pour {}", dest.string()));
  const stdfs::path staging = parent / (name + ".staging." + std::to_string(::getpid()));
  auto& clock = *env.clock;
  const auto& timings = *env.timings;
  auto drop_staging = [&] { (void)retry_remove_path(staging, env.remove_folder, clock, timings); };

  std::error_code ec;
  // The caller holds this target's install lock: any staging of the target is a dead install's,
  // and this install supersedes it.
  for (stdfs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec))
    if (const auto child = it->path(); child.filename().string().starts_with(name + ".staging."))
      (void)retry_remove_path(child, env.remove_folder, clock, timings);
  stdfs::create_directories(staging, ec);
  if (ec) return fail(fmt::format("Création staging {} : {}", staging.string(), ec.message()));

  std::optional<std::string> error;
  UnpackOutcome outcome;
  for (int attempt = 1; attempt <= kExtractAttempts; ++attempt) {
    if (attempt >= 2) {
      // Each retry starts from an empty folder, so files of a half-finished attempt cannot mix
      // with the new ones.
      drop_staging();
      stdfs::create_directories(staging, ec);
      if (ec) {
        error = fmt::format("Recréation staging : {}", ec.message());
        break;
      }
    }
    outcome = unpack_tar_gz(archive, staging, env.unpack);
    if (outcome.ok) {
      if (attempt >= 2) log::info(kLogTarget, "✅ Extraction réussie à la tentative {}", attempt);
      // An earlier attempt left its text in `error`; without the reset, a success on the second
      // try would still be returned as a failure.
      error.reset();
      break;
    }
    if (outcome.open_failed) {
      error = fmt::format("Ouverture archive : {}", outcome.error);
      break;
    }
    error = fmt::format("Extraction tar.gz : {}", outcome.error);
    // Only failures not marked final are retried, and an archive that cannot be opened has already
    // left the loop above.
    if (outcome.final || attempt == kExtractAttempts) break;
    log::warn(kLogTarget, "⚠️ Extraction tentative {}/{} échouée : {} — retry", attempt, kExtractAttempts, *error);
    // The pause grows with the attempt: one base pause after the first failure, two after the
    // second, none after the third.
    clock.sleep_for(timings.component_extract_pause * attempt);
  }
  if (!error) {
    // A successful unpack is not enough: the tree on disk is compared with the list of unpacked
    // entries before anything declares it complete.
    if (auto difference = verify_unpacked_tree(staging, outcome.entries))
      error = fmt::format("Extraction tar.gz : arbre extrait incomplet ({})", *difference);
  }
  if (!error) {
    // The tree reaches the disk before the record says it is complete; the marker travels with
    // the tree, so dest and its marker change in one rename.
    if (const int dir = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      (void)::syncfs(dir);
      ::close(dir);
    }
    // The marker precedes the record because verified_staging requires both; a crash between the
    // two leaves a folder without a record, which is never promoted.
    if (auto marked = write_installed_marker(staging, token); !marked) {
      error = marked.error();
    } else {
      try {
        fs::write_file_atomically(staging / kStagedRecordName, json::to_compact(staged_record(token, outcome.entries)));
      } catch (const std::system_error& e) {
        error = fmt::format("Extraction tar.gz : enregistrement du staging : {}", e.code().message());
      }
    }
  }
  if (error) {
    drop_staging();
    return fail(*error);
  }
  if (env.on_step) env.on_step("staged");
  if (auto swapped = swap_into_place(env, staging, dest); !swapped) {
    // Every failure return of swap_into_place leaves the new tree under `staging`, so this cannot
    // delete the old copy.
    drop_staging();
    return swapped;
  }
  return {};
}

// The caller must already hold the target's install slot, since extraction deletes any other
// staging folder of that target. `temp` removes the archive on every return, success included.
Result<void> install_component_blocking(const InstallEnv& env, const ComponentEntry& entry, const stdfs::path& dest,
                                        const stdfs::path& parent) {
  std::error_code ec;
  stdfs::create_directories(parent, ec);
  if (ec) return fail(fmt::format("Création dossier parent : {}", ec.message()));
  auto temp = TempArchive::create(parent, entry.key);
  if (!temp) return fail(temp.error());
  if (auto downloaded = download_component(env, entry, temp->fd()); !downloaded) return downloaded;
  emit_component_progress(env, entry, "extracting", 0, entry.size);
  // The digest, spelled as in the manifest, is the installed token. installed_marker_matches
  // compares byte for byte, so a manifest that changes only its letter case no longer matches.
  if (auto extracted = extract_component_archive(env, temp->path(), dest, entry.sha256); !extracted) return extracted;
  emit_component_progress(env, entry, "done", entry.size, entry.size);
  return {};
}

Result<void> install_component(const InstallEnv& env, const stdfs::path& data_root, const ComponentEntry& entry) {
  auto dest = component_dir(data_root, entry);
  if (!dest) return fail(dest.error());
  const stdfs::path parent = dest->parent_path();
  if (parent.empty()) return fail(fmt::format("Dossier parent introuvable pour {}", dest->string()));
  // The slot is a local, so both locks are held until the install has returned and its temporary
  // archive is gone. A second install of the same key and target fails here before downloading
  // anything.
  auto slot = InstallSlot::claim(parent, entry.key, entry.target);
  if (!slot) return fail(slot.error());
  return install_component_blocking(env, entry, *dest, parent);
}

}  // namespace pm::refdata
