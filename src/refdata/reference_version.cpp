/*
 * Stores in topology.db which snapshot it holds, and reads that record back. The writer opens no
 * transaction, so the caller's must cover the drop as well as the insert. The reader turns a
 * database error into the Unreadable state with its text, so callers test the state before they
 * use the version.
 */
#include "refdata/reference_version.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/time/timings.hpp"

namespace pm::refdata {

Result<void> write_reference_version(sql::Database& db, const ReferenceVersion& version) {
  const std::string table = "main." + std::string(kReferenceVersionTable);
  try {
    // Dropped first: a snapshot may bring a table of that name in any shape.
    db.exec("DROP TABLE IF EXISTS " + table);
    db.exec("CREATE TABLE " + table +
            " (id INTEGER PRIMARY KEY CHECK (id = 1), marker TEXT NOT NULL, target TEXT NOT NULL)");
    db.prepare("INSERT INTO " + table + " (id, marker, target) VALUES (1, ?1, ?2)")
        .bind(1, version.marker)
        .bind(2, version.target)
        .run();
  } catch (const std::exception& e) {
    return fail(std::string("write reference version: ") + e.what());
  }
  return {};
}

StoredReferenceVersion read_reference_version(const std::filesystem::path& topology_db) {
  StoredReferenceVersion out;
  struct stat st {};
  if (::lstat(topology_db.c_str(), &st) != 0) {
    // A missing file or parent directory is a normal answer, NoDatabase, and not an error. lstat
    // does not follow links, so a dangling symlink counts as present and goes on to the open.
    if (errno == ENOENT || errno == ENOTDIR) return out;
    out.state = StoredReferenceVersion::State::Unreadable;
    out.error = std::strerror(errno);
    return out;
  }
  try {
    auto db = sql::Database::open(topology_db,
                                  {sql::OpenMode::ReadOnly, time::Timings::defaults().topology_busy_timeout, false});
    // One read transaction: the table and its row are seen as one commit left them.
    db.exec("BEGIN");
    auto has = db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
    has.bind(1, std::string(kReferenceVersionTable));
    if (!has.step() || has.get_int64(0) == 0) {
      out.state = StoredReferenceVersion::State::NoRecord;
      return out;
    }
    out.state = StoredReferenceVersion::State::Recorded;
    auto row = db.prepare("SELECT marker, target FROM " + std::string(kReferenceVersionTable) + " WHERE id = 1");
    if (row.step()) out.version = {row.get_text(0), row.get_text(1)};
  } catch (const std::exception& e) {
    // Also replaces a Recorded state set above, when reading the row fails after the table was
    // found.
    out.state = StoredReferenceVersion::State::Unreadable;
    out.error = e.what();
  }
  return out;
}

}  // namespace pm::refdata
