/*
 * Lends out open SQLite connections by file path and takes them back when a Reader is destroyed.
 * take() compares the file's stamp with the one saved at the last return, and give_back() refuses
 * a connection still in use or whose file was replaced. Threads share idle_ under mutex_, while
 * connections are opened and closed outside it.
 */
#include "core/sqlite/reader_pool.hpp"

#include <sys/stat.h>

#include <utility>

namespace pm::sql {

Reader::~Reader() {
  // A moved-from Reader has a null handle, so a connection goes back once.
  if (home_ && db_.handle()) home_->give_back(std::move(db_), path_, file_);
}

std::shared_ptr<ReaderPool> ReaderPool::make(std::size_t max_idle) {
  return std::shared_ptr<ReaderPool>(new ReaderPool(max_idle));
}

std::optional<ReaderPool::Stamp> ReaderPool::stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Stamp{static_cast<std::uintmax_t>(st.st_dev), static_cast<std::uintmax_t>(st.st_ino),
               static_cast<std::uintmax_t>(st.st_size),
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

Reader ReaderPool::take(const std::filesystem::path& path, const std::function<Database()>& open) {
  const auto now = stamp_of(path);
  std::vector<Database> stale;  // closed outside the lock
  {
    std::lock_guard lock(mutex_);
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (it->path != path) {
        ++it;
        continue;
      }
      // When stat fails, now is empty and every waiting connection to this path is closed.
      if (now && it->stamp == *now) {
        Reader warm(std::move(it->db), shared_from_this(), path, it->file);
        idle_.erase(it);
        return warm;
      }
      stale.push_back(std::move(it->db));
      it = idle_.erase(it);
    }
  }
  stale.clear();
  Database db = open();
  // Size and time may change through a writer during the open, so just device and inode must
  // match.
  const auto after = stamp_of(path);
  // Kept only when the open certainly reached the file that is at the path now.
  if (!now || !after || now->device != after->device || now->inode != after->inode) return Reader(std::move(db));
  return Reader(std::move(db), shared_from_this(), path, Reader::FileId{after->device, after->inode});
}

void ReaderPool::give_back(Database db, const std::filesystem::path& path, Reader::FileId file) {
  if (!sqlite3_get_autocommit(db.handle()) || sqlite3_next_stmt(db.handle(), nullptr) != nullptr) return;
  const auto stamp = stamp_of(path);
  if (!stamp || stamp->device != file.device || stamp->inode != file.inode) return;
  std::optional<Database> dropped;
  std::lock_guard lock(mutex_);
  if (max_idle_ == 0) return;
  if (idle_.size() >= max_idle_) {
    // With a limit of 2 and A, B waiting, returning C leaves B, C. A closes after the unlock
    // because dropped is declared before the lock.
    dropped.emplace(std::move(idle_.front().db));
    idle_.erase(idle_.begin());
  }
  idle_.push_back(Idle{path, *stamp, file, std::move(db)});
}

void ReaderPool::close_all() {
  std::vector<Idle> closing;
  std::lock_guard lock(mutex_);
  closing.swap(idle_);
}

std::size_t ReaderPool::idle_count() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

}  // namespace pm::sql
