/*
 * Builds a pending report in two steps: one picks the text to send, the other masks, encrypts,
 * slices and stores it. The session log comes first, then the launch journal, then the screen-flow
 * text, and a source that cannot be used lets the next one have its turn. Files are passed on as
 * open descriptors, so what was checked is what gets read. The report is assembled in a ".tmp-"
 * folder and takes its final name last, so a folder under that name has all its files.
 */
#include "system/report_preparation.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <fmt/format.h>

#include "bot/liveness.hpp"
#include "core/fs/fs.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "core/text/unicode.hpp"
#include "stats/session_folder.hpp"
#include "system/report_masking.hpp"

namespace pm::system {
namespace {

// Text made only of white space counts as absent, so it neither serves as a source nor displaces
// an empty log file.
bool usable_text(const std::optional<std::string>& text) {
  return text && !text::trim_white_space(*text).empty();
}

}  // namespace

json::Value to_json(const PreparedReport& r) {
  json::Value v = json::Value::object();
  v["localId"] = r.localId;
  v["parts"] = r.parts;
  v["size"] = r.size;
  v["source"] = r.source;
  return v;
}

// The length is tested first, which keeps the index and the substrings in range: 8 + 1 + 6 + 11 =
// 26. The fixed shape also leaves no room for a slash, so the name stays directly inside the
// launches folder.
bool is_launch_journal_name(std::string_view n) {
  return n.size() == 26 && all_digits(n.substr(0, 8)) && n[8] == '_' && all_digits(n.substr(9, 6)) &&
         n.substr(15) == "_launch.log";
}

std::optional<proc::Fd> open_report_source(const stdfs::path& path, bool fallback_usable, std::string_view label) {
  // O_NONBLOCK keeps the open from hanging on a pipe that has no writer. O_NOFOLLOW concerns the
  // last path component, where a link makes the open fail and leads to the warning below.
  proc::Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    const int e = errno;
    if (e != ENOENT && e != ENOTDIR)
      log::warn("app_lib", "⚠️ Rapport d'erreur : {} illisible ({}), repli : {}", label, path.string(), std::strerror(e));
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fd;
  if (!S_ISREG(st.st_mode)) return std::nullopt;  // a folder, a pipe or a device is no log
  // An empty log gives way only when there is a fallback text; without one it is still returned
  // and the report is made from it.
  if (st.st_size == 0 && fallback_usable) return std::nullopt;
  // The file is known to be regular by now, so the flag needed only for the open is taken off
  // before anyone reads.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Result<ReportSourceChoice> select_report_source(const SourceRequest& q) {
  const bool fallback = usable_text(q.fallback_text);
  if (q.db && q.session_id) {
    if (auto folder = stats::lookup_session_folder(*q.db, *q.session_id, q.account_id, q.sessions_root.parent_path())) {
      if (auto fd = open_report_source(stdfs::path(folder->stored) / "session.log", fallback, "session.log"))
        return ReportSourceChoice{"session_log", std::move(*fd), {}};
    }
  }
  if (q.launch_journal && is_launch_journal_name(*q.launch_journal) && is_real_dir(q.launches_dir)) {
    const stdfs::path file = q.launches_dir / *q.launch_journal;
    struct stat st {};
    // Leaves out folders and links without a word; a link passed on to open_report_source would be
    // logged as an unreadable file.
    if (::lstat(file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) {
      if (auto fd = open_report_source(file, fallback, "journal de lancement"))
        return ReportSourceChoice{"launch_journal", std::move(*fd), {}};
    }
  }
  // The descriptor stays empty here, and write_pending_report takes that as the sign to read
  // `text` instead.
  if (fallback) return ReportSourceChoice{"screen_flow", proc::Fd(), *q.fallback_text};
  return fail("❌ Aucun journal de session ou de lancement ni flux écran à envoyer");
}

Result<void> write_report_file(const stdfs::path& path, std::string_view bytes) {
  // O_EXCL makes an existing file an error, so nothing is overwritten; a caller that reuses a name
  // must remove the old file first, as rewrite_envelope does.
  proc::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0) return fail(std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so `done` advances by what was accepted, and an
    // interrupted call is simply repeated.
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  // Synced before success is reported, because callers rename the file or its folder next and the
  // new name should not precede the content.
  if (::fsync(fd.get()) != 0) return fail(std::strerror(errno));
  return {};
}

// The last slice is shortened to fit: 9,000,000 bytes give [0, 4000000), [4000000, 8000000) and
// [8000000, 9000000). A size of 0 gives no slice.
std::vector<std::pair<std::uint64_t, std::uint64_t>> slice_payload(std::uint64_t size) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (std::uint64_t at = 0; at < size; at += kReportPartSize) out.emplace_back(at, std::min(at + kReportPartSize, size));
  return out;
}

Result<PreparedReport> write_pending_report(const PendingReportRequest& q, ReportSourceChoice& source,
                                            const PayloadEncryption& encrypt, const ReportFileWriter& write) {
  // The account identifier becomes a folder name below, so it must be a single path component.
  if (!fs::is_safe_path_component(q.account_id)) return fail("❌ Identifiant de compte invalide pour ranger le rapport");
  // Masking wraps the source before encryption reads it, so the ciphertext holds only masked text.
  // The size limit that follows applies to the encrypted bytes, and nothing has been written to
  // disk when it fails.
  Result<EncryptedPayload> payload = [&]() -> Result<EncryptedPayload> {
    if (source.file.get() >= 0) {
      FdSource file(source.file.get());
      MaskingSource masked(file, q.profiles);
      return encrypt(masked);
    }
    MemorySource text(source.text);
    MaskingSource masked(text, q.profiles);
    return encrypt(masked);
  }();
  if (!payload.ok()) return fail(payload.error());
  const std::string& bytes = payload->ciphertext;
  if (bytes.size() > kMaxEncryptedPayload)
    return fail(fmt::format("❌ Rapport trop volumineux ({} octets chiffrés, maximum {})", bytes.size(),
                            kMaxEncryptedPayload));
  const auto slices = slice_payload(bytes.size());
  auto local_id = make_local_id(q.now);
  if (!local_id.ok()) return fail(local_id.error());

  const stdfs::path account = q.pending_root / q.account_id;
  std::error_code ec;
  stdfs::create_directories(account, ec);
  if (ec || !is_real_dir(account)) return fail("❌ Création du dossier des rapports : " + (ec ? ec.message() : std::string("pas un dossier")));
  // The temporary folder sits beside its final place, so the rename stays within one directory.
  // The prefix is also what the housekeeping sweep looks for when it clears abandoned folders.
  const stdfs::path tmp = account / (".tmp-" + *local_id);
  if (::mkdir(tmp.c_str(), 0755) != 0) return fail(std::string("❌ Création du dossier du rapport : ") + std::strerror(errno));

  auto written = [&]() -> Result<void> {
    for (std::size_t i = 0; i < slices.size(); ++i) {
      const auto [start, end] = slices[i];
      // Part files count from 1, and the upload relies on these names: it reads "part-1.bin" up to
      // the envelope's `parts`.
      auto r = write(tmp / fmt::format("part-{}.bin", i + 1), std::string_view(bytes).substr(start, end - start));
      if (!r.ok()) return fail(fmt::format("❌ Écriture du morceau {} : {}", i + 1, r.error()));
    }
    const std::string meta = json::to_compact(mask_report_meta(q.meta, q.profiles));
    if (auto r = write(tmp / "meta.json", meta); !r.ok()) return fail("❌ Écriture de meta.json : " + r.error());
    ReportEnvelope e;
    e.scheme = payload->scheme;
    e.nonceB64 = payload->nonceB64;
    e.encryptedKeyB64 = payload->encryptedKeyB64;
    e.encryptedKeyAiopsB64 = payload->encryptedKeyAiopsB64;
    e.code = mask_report_text(q.code, q.profiles);  // the code may quote what failed, a token included
    if (q.session_id) e.sessionRef = session_ref(*q.session_id);
    e.source = source.source;
    // Hash and size describe the whole ciphertext, that is, the parts joined in order.
    e.sha256 = sha256_hex(bytes);
    e.parts = static_cast<std::uint32_t>(slices.size());
    e.size = bytes.size();
    e.createdAt = rfc3339_millis(std::chrono::system_clock::now());
    e.signature_and_version = q.signature_and_version;
    if (auto r = write(tmp / "envelope.json", json::to_pretty(to_json(e))); !r.ok())
      return fail("❌ Écriture de envelope.json : " + r.error());
    // The rename comes after all writes: until then the files are visible only under the temporary
    // name.
    if (auto r = rename_with_retries(tmp, account / *local_id); !r.ok())
      return fail("❌ Finalisation du rapport : " + r.error());
    return {};
  }();
  // Any failed step, the rename included, ends here, and the half-built folder is removed. The
  // result of that removal is ignored so that the first error is the one reported.
  if (!written.ok()) {
    (void)remove_tree(tmp);
    return fail(written.error());
  }
  return PreparedReport{*local_id, static_cast<std::uint32_t>(slices.size()), bytes.size(), source.source};
}

}  // namespace pm::system
