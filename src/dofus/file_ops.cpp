/*
 * Performs the file operations through virtual methods, with a variant that replaces one chosen
 * operation by a fixed error. The variant asks fails() first and otherwise delegates to the base
 * class, so the rest of a sequence still acts on the real disk. The two helpers at the end make
 * their moves through the given ops, while their existence checks go straight to the file system.
 */
#include "dofus/file_ops.hpp"

#include "core/fs/fs.hpp"

namespace pm::dofus {

namespace stdfs = std::filesystem;

std::error_code GameFileOps::metadata(const stdfs::path& path) const {
  std::error_code ec;
  const auto status = stdfs::status(path, ec);
  // Whether or not status() sets an error for an absent path, the caller gets one, so a clear code
  // always means that the path exists.
  if (!ec && !stdfs::exists(status)) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  return ec;
}

fs::JsonObjectFile GameFileOps::read_object(const stdfs::path& path) const { return fs::read_json_object_file(path); }

std::optional<std::string> GameFileOps::read_bytes(const stdfs::path& path, fs::IoError& error) const {
  try {
    auto bytes = fs::read_regular_file(path, fs::kMaxJsonObjectFileBytes);
    // An empty answer stands for a missing file. It is given an error here so that callers find
    // the reason in the same place as for a thrown system error.
    if (!bytes) error = fs::IoError{std::make_error_code(std::errc::no_such_file_or_directory), "No such file or directory"};
    return bytes;
  } catch (const std::system_error& e) {
    error = fs::IoError{e.code(), e.code().message()};
    return std::nullopt;
  }
}

std::optional<fs::IoError> GameFileOps::write_bytes(const stdfs::path& path, std::string_view bytes) const {
  return fs::try_write_file_atomically(path, bytes);
}

std::optional<fs::IoError> GameFileOps::write_json(const stdfs::path& path, const json::Value& value) const {
  return fs::write_json_atomically(path, value);
}

std::error_code GameFileOps::rename(const stdfs::path& from, const stdfs::path& to) const {
  std::error_code ec;
  stdfs::rename(from, to, ec);
  return ec;
}

std::vector<stdfs::directory_entry> GameFileOps::list(const stdfs::path& folder, std::error_code& error) const {
  std::vector<stdfs::directory_entry> out;
  error.clear();
  stdfs::directory_iterator it(folder, error), end;
  // increment(error) reports a failure through the code, where ++it could throw in the middle of
  // the listing.
  for (; !error && it != end; it.increment(error)) out.push_back(*it);
  // Entries gathered before a failure are dropped: the answer is a full listing or an empty one
  // with an error.
  if (error) out.clear();
  return out;
}

std::error_code GameFileOps::remove(const stdfs::path& path) const {
  std::error_code ec;
  // std::filesystem::remove answers false without an error when nothing was there; that case is
  // turned into "not found".
  if (!stdfs::remove(path, ec) && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
  return ec;
}

const GameFileOps& system_game_file_ops() {
  static const GameFileOps ops;
  return ops;
}

std::error_code FailingGameFileOps::metadata(const stdfs::path& path) const {
  return fails("metadata", path) ? error_ : GameFileOps::metadata(path);
}

fs::JsonObjectFile FailingGameFileOps::read_object(const stdfs::path& path) const {
  if (!fails("read", path)) return GameFileOps::read_object(path);
  // Takes the same form as a real read failure: read_game_object picks the message out of io for
  // the Unreadable kind.
  fs::JsonObjectFile out;
  out.kind = fs::JsonObjectFile::Kind::Unreadable;
  out.io = io();
  return out;
}

std::optional<std::string> FailingGameFileOps::read_bytes(const stdfs::path& path, fs::IoError& error) const {
  // "read" covers both read_object and read_bytes, just as "write" covers write_bytes and
  // write_json. The path tells them apart in apply_patch_to_file, which writes the copy and the
  // document under different names.
  if (!fails("read", path)) return GameFileOps::read_bytes(path, error);
  error = io();
  return std::nullopt;
}

std::optional<fs::IoError> FailingGameFileOps::write_bytes(const stdfs::path& path, std::string_view bytes) const {
  return fails("write", path) ? std::optional(io()) : GameFileOps::write_bytes(path, bytes);
}

std::optional<fs::IoError> FailingGameFileOps::write_json(const stdfs::path& path, const json::Value& value) const {
  return fails("write", path) ? std::optional(io()) : GameFileOps::write_json(path, value);
}

}  // namespace pm::dofus

namespace pm::dofus {

std::error_code FailingGameFileOps::rename(const stdfs::path& from, const stdfs::path& to) const {
  // Only the source path is compared, so a test can fail either of the two moves in
  // set_aside_damaged by naming the file that leaves.
  return fails("rename", from) ? error_ : GameFileOps::rename(from, to);
}

std::vector<stdfs::directory_entry> FailingGameFileOps::list(const stdfs::path& folder, std::error_code& error) const {
  if (!fails("list", folder)) return GameFileOps::list(folder, error);
  error = error_;
  return {};
}

std::error_code FailingGameFileOps::remove(const stdfs::path& path) const {
  return fails("remove", path) ? error_ : GameFileOps::remove(path);
}

std::optional<std::string> keep_earlier_copy(const stdfs::path& target, const GameFileOps& ops) {
  std::error_code ec;
  // symlink_status does not follow links, so even a link that leads nowhere counts as an earlier
  // copy. An empty result means success, including when there was nothing to move.
  if (!stdfs::exists(stdfs::symlink_status(target, ec))) return std::nullopt;
  stdfs::path numbered;
  // With "a.bad.1" taken and "a.bad.2" free, the loop stops at n = 2 and "a.bad" becomes
  // "a.bad.2".
  for (int n = 1;; ++n) {
    numbered = target;
    numbered += "." + std::to_string(n);
    if (!stdfs::exists(stdfs::symlink_status(numbered, ec))) break;
  }
  if (auto failed = ops.rename(target, numbered)) return failed.message();
  return std::nullopt;
}

std::optional<std::string> set_aside_damaged(const stdfs::path& path, std::string_view suffix, const GameFileOps& ops) {
  stdfs::path target = path;
  target += std::string(suffix);
  // Room must be made first, because a rename replaces an existing file of that name. If this step
  // fails, the damaged file stays where it was.
  if (auto failed = keep_earlier_copy(target, ops)) return failed;
  if (auto failed = ops.rename(path, target)) return failed.message();
  return std::nullopt;
}

}  // namespace pm::dofus
