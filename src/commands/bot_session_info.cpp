/*
 * Finds the most recently written session.json below a sessions folder and turns it into the info
 * the page shows. live_session_info asks find_live_session_file for the path, reads that file
 * whole, parses it and labels the result with the name of the folder holding it. A missing folder
 * or the absence of a session file is an empty success, while a problem with the chosen file is an
 * error with its own prefix.
 */
#include "commands/bot_session_info.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "core/json/parse.hpp"
#include "core/json/read.hpp"
#include "core/text/utf8.hpp"

namespace pm::commands {

namespace stdfs = std::filesystem;

namespace {

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The whole file, or the system's reason; text that is not UTF-8 is a read failure.
Result<std::string> read_utf8_file(const stdfs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(system_text(errno));
  std::string bytes;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal can interrupt read before it delivers anything; that is no failure of the file,
      // so the read is tried again.
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      const int error = errno;
      ::close(fd);
      return fail(system_text(error));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!text::is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

// The sub-folders of `dir`; a listing that fails gives none.
template <class F>
void each_subfolder(const stdfs::path& dir, F&& visit) {
  std::error_code ec;
  stdfs::directory_iterator it(dir, ec), end;
  // When increment fails it sets ec, which ends the loop: folders already visited count, the rest
  // are passed over.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) visit(it->path());
  }
}

}  // namespace

Result<std::optional<stdfs::path>> find_live_session_file(const stdfs::path& sessions_dir) {
  std::error_code ec;
  stdfs::directory_iterator top(sessions_dir, ec);
  if (ec) return fail("Cannot read sessions dir: " + ec.message());
  std::optional<stdfs::path> best;
  stdfs::file_time_type best_time{};
  for (stdfs::directory_iterator end; top != end; top.increment(ec)) {
    // A listing that breaks off part way is not an error here; the best file found so far is still
    // returned.
    if (ec) break;
    std::error_code type_ec;
    if (!top->is_directory(type_ec)) continue;
    each_subfolder(top->path(), [&](const stdfs::path& b) {
      std::error_code list_ec;
      stdfs::directory_iterator c(b, list_ec), c_end;
      for (; !list_ec && c != c_end; c.increment(list_ec)) {
        const stdfs::path candidate = c->path() / "session.json";
        std::error_code time_ec;
        const auto written = stdfs::last_write_time(candidate, time_ec);
        // This also skips entries without a session.json and plain files at this level, since
        // neither yields a write time.
        if (time_ec) continue;
        // The test on best is needed because best_time starts at the file clock's epoch, and real
        // file times may lie before it. With times 10, 12 and 12, the second file is kept.
        if (!best || written > best_time) {
          best = candidate;
          best_time = written;
        }
      }
    });
  }
  return best;
}

Result<std::optional<records::SessionInfo>> live_session_info(const stdfs::path& sessions_dir) {
  std::error_code ec;
  (void)stdfs::status(sessions_dir, ec);
  // Any failure of status counts as "no session", not just a missing folder. A folder that passes
  // here but cannot be listed is reported as an error by the search.
  if (ec) return std::optional<records::SessionInfo>{};
  auto found = find_live_session_file(sessions_dir);
  if (!found) return fail(found.error());
  if (!*found) return std::optional<records::SessionInfo>{};
  const stdfs::path& file = **found;
  auto text = read_utf8_file(file);
  if (!text) return fail("Failed to read session.json: " + text.error());
  records::SessionJson session;
  // The reader has two ways to fail: text that is not JSON, and JSON that does not fit the record.
  // Both get the same prefix.
  try {
    session = records::read_session_json(*text);
  } catch (const json::ParseError& e) {
    return fail("Failed to parse session.json: " + std::string(e.what()));
  } catch (const json::ReadError& e) {
    return fail("Failed to parse session.json: " + std::string(e.what()));
  }
  // The name comes from the file system and may hold any bytes, so one that is not UTF-8 is
  // replaced by "unknown".
  const std::string folder = file.parent_path().filename().string();
  return std::optional<records::SessionInfo>(
      records::session_info(text::is_valid_utf8(folder) ? folder : "unknown", session));
}

}  // namespace pm::commands
