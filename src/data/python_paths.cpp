/*
 * Checks each portable Python bundle and writes the missing .pth file. For each folder,
 * repair_bundle lists the site-packages candidates, searches their .pth files for a line that
 * reaches the embedded folder, and stops there when one is found. Otherwise it writes its own line
 * into the first candidate or leaves the failure marker, which makes later runs skip the bundle.
 * File system queries use the error_code forms, so an unreadable folder is treated as absent.
 */
#include "data/python_paths.hpp"

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/fs/fs.hpp"
#include "core/log/log.hpp"
#include "data/migration.hpp"

namespace pm::data {

namespace stdfs = std::filesystem;

namespace {

constexpr std::string_view kTarget = kMigrationLogTarget;

bool is_dir(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_directory(p, ec);
}

bool is_file(const stdfs::path& p) {
  std::error_code ec;
  return stdfs::is_regular_file(p, ec);
}

// canonical resolves links and ".." and fails for a path that does not exist, so two spellings of
// one existing folder compare equal and a stale path line gives none.
std::optional<stdfs::path> canonical_or_none(const stdfs::path& p) {
  std::error_code ec;
  auto c = stdfs::canonical(p, ec);
  if (ec) return std::nullopt;
  return c;
}

// Also strips the "\r" of files with CRLF line ends, without which the comparison with
// kEmbeddedPthLine would fail. For " ab\r", b is 1 and e is 2, which gives substr(1, 2), "ab".
std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(b, e - b + 1));
}

// python/Lib/site-packages, then python/lib/python*/site-packages in listing order.
std::vector<stdfs::path> site_packages_candidates(const stdfs::path& prefix) {
  std::vector<stdfs::path> out;
  // On a file system that ignores case, "lib" below opens this same folder; the "python" prefix
  // test then keeps site-packages from being listed twice.
  if (is_dir(prefix / "Lib" / "site-packages")) out.push_back(prefix / "Lib" / "site-packages");
  std::error_code ec;
  for (stdfs::directory_iterator it(prefix / "lib", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().starts_with("python") && is_dir(it->path() / "site-packages"))
      out.push_back(it->path() / "site-packages");
  }
  return out;
}

// Whether some path file of the candidates leads to the embedded folder: a path line that
// resolves to it, or the repair's own import line (which adds <prefix>/embedded-site-packages).
bool has_path_file(const std::vector<stdfs::path>& candidates, const std::optional<stdfs::path>& embedded) {
  for (const auto& folder : candidates) {
    std::error_code ec;
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->path().filename().string().ends_with(".pth")) continue;
      std::optional<std::string> text;
      try {
        text = fs::read_file(it->path());
      } catch (const std::exception&) {
        // One unreadable path file does not end the search, since another may still hold the line.
        continue;
      }
      if (!text) continue;
      std::size_t start = 0;
      // The bound includes size() so that a last line without a newline is read. For "a\nb" start
      // goes 0, 2, 4, and 4 is past the size of 3.
      while (start <= text->size()) {
        auto end_of_line = text->find('\n', start);
        if (end_of_line == std::string::npos) end_of_line = text->size();
        const std::string line = trim(std::string_view(*text).substr(start, end_of_line - start));
        start = end_of_line + 1;
        if (line.empty() || line.starts_with('#')) continue;
        if (line == kEmbeddedPthLine) return true;
        if (!embedded) continue;
        // A relative line is resolved against the folder that holds the .pth file, as Python does;
        // an absolute line replaces the folder in the join.
        if (auto resolved = canonical_or_none(folder / line); resolved && *resolved == *embedded) return true;
      }
    }
  }
  return false;
}

void mark_failed(const stdfs::path& prefix, const std::string& reason) {
  try {
    fs::write_file_atomically(prefix / kPthRepairFailedMarker, reason + "\n");
  } catch (const std::exception&) {
    // Without the marker the repair is simply tried again at the next start.
  }
}

void repair_bundle(const stdfs::path& bundle, const std::string& name) {
  const stdfs::path prefix = bundle / "python";
  if (!is_dir(prefix) || !is_dir(prefix / "embedded-site-packages")) return;
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link under the marker's name counts
  // as a marker.
  if (stdfs::exists(stdfs::symlink_status(prefix / kPthRepairFailedMarker, ec))) return;

  const auto candidates = site_packages_candidates(prefix);
  if (has_path_file(candidates, canonical_or_none(prefix / "embedded-site-packages"))) return;

  // The interpreter is looked for but not run: its absence marks the bundle as incomplete, and its
  // path appears in the failure log.
  stdfs::path interpreter;
  if (is_file(prefix / "python.exe")) {
    interpreter = prefix / "python.exe";
  } else if (is_file(prefix / "bin" / "python3")) {
    interpreter = prefix / "bin" / "python3";
  } else {
    log::error(kTarget, "❌ Python bundle incomplet pour {} : binaire introuvable", name);
    mark_failed(prefix, "binaire introuvable");
    return;
  }

  // Stays empty when the write succeeds; any text here leads to the log line and the marker.
  std::string reason;
  if (candidates.empty()) {
    reason = "Aucun site-packages sous sys.prefix";
  } else {
    try {
      fs::write_file_atomically(candidates.front() / kEmbeddedPthName, std::string(kEmbeddedPthLine) + "\n");
    } catch (const std::system_error& e) {
      reason = e.what();
    }
  }
  if (!reason.empty()) {
    log::error(kTarget, "❌ Échec création .pth pour {} via {} : {}", name, interpreter.string(), reason);
    mark_failed(prefix, reason);
    return;
  }
  log::info(kTarget, "✅ .pth créé rétroactivement pour {}", name);
}

}  // namespace

void ensure_python_site_packages_pth(const stdfs::path& data_root) {
  const stdfs::path bundles = data_root / "components" / "python-portable";
  if (!is_dir(bundles)) return;
  std::error_code ec;
  stdfs::directory_iterator it(bundles, ec);
  if (ec) return;
  for (stdfs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    repair_bundle(it->path(), it->path().filename().string());
  }
}

}  // namespace pm::data
