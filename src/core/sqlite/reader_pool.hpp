#pragma once
// Read-only connections kept warm between calls: a connection that comes back from a call
// stays open (its parsed schema and page cache with it) and serves the next call on the same
// file, so a short read does not pay for opening the file, parsing the schema and reading
// cold pages every time.
//
// What keeps a warm connection from answering stale data:
//  1. Changes written through SQLite (by this process or another) need nothing of ours: every
//     read transaction checks the file's change counter or the WAL index and drops the pages
//     that changed, and a statement whose schema changed is prepared again.
//  2. A file replaced (renamed over, deleted and made again) or rewritten outside SQLite is
//     seen by its identity: device, inode, size and modification time, taken when the
//     connection came back and compared when it is taken. Any difference closes it, and the
//     call gets a new connection.
//  3. A connection is only kept when it came back clean: no statement alive, no transaction
//     open; and only when the file it was opened on is still the one at the path (checked by
//     the inode before and after the open, and again when it comes back).
//  4. One connection serves one call at a time; the pool hands each taker its own.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/sqlite/sqlite.hpp"

namespace pm::sql {

class ReaderPool;

// A read-only connection for one call. Borrowed from a pool, it goes back there when dropped;
// otherwise it is simply closed.
class Reader {
 public:
  explicit Reader(Database db) : db_(std::move(db)) {}
  Reader(Reader&&) noexcept = default;
  Reader& operator=(Reader&&) noexcept = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader();

  Database& operator*() { return db_; }
  Database* operator->() { return &db_; }
  operator Database&() { return db_; }  // NOLINT: a reader stands for its connection

 private:
  friend class ReaderPool;
  struct FileId {
    std::uintmax_t device = 0, inode = 0;
  };
  Reader(Database db, std::shared_ptr<ReaderPool> home, std::filesystem::path path, FileId file)
      : db_(std::move(db)), home_(std::move(home)), path_(std::move(path)), file_(file) {}

  Database db_;
  std::shared_ptr<ReaderPool> home_;  // none: not pooled
  std::filesystem::path path_;
  FileId file_;
};

class ReaderPool : public std::enable_shared_from_this<ReaderPool> {
 public:
  // At most `max_idle` connections wait between calls, over every file; the oldest goes first.
  static std::shared_ptr<ReaderPool> make(std::size_t max_idle = 2);

  // A warm connection to `path` when one waits and the file is unchanged since it came back,
  // else the one `open` makes (whose errors pass through).
  Reader take(const std::filesystem::path& path, const std::function<Database()>& open);

  // Closes every waiting connection.
  void close_all();
  std::size_t idle_count() const;

 private:
  friend class Reader;
  explicit ReaderPool(std::size_t max_idle) : max_idle_(max_idle) {}

  struct Stamp {
    std::uintmax_t device = 0, inode = 0, size = 0;
    std::int64_t mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Idle {
    std::filesystem::path path;
    Stamp stamp;
    Reader::FileId file;
    Database db;
  };
  static std::optional<Stamp> stamp_of(const std::filesystem::path& path);
  void give_back(Database db, const std::filesystem::path& path, Reader::FileId file);

  const std::size_t max_idle_;
  mutable std::mutex mutex_;
  std::vector<Idle> idle_;  // oldest first
};

}  // namespace pm::sql
