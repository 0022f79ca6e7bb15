#pragma once
// The file operations of the game-file writers, behind one seam so that tests can make a named
// operation fail on a named path (permission bits prove nothing for a process running as root).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/json/value.hpp"
#include "core/fs/json_files.hpp"

namespace pm::dofus {

class GameFileOps {
 public:
  virtual ~GameFileOps() = default;
  // The file's status; an error code when its metadata cannot be read (not found included).
  virtual std::error_code metadata(const std::filesystem::path& path) const;
  virtual fs::JsonObjectFile read_object(const std::filesystem::path& path) const;
  // The whole content, or the error (not found included).
  virtual std::optional<std::string> read_bytes(const std::filesystem::path& path, fs::IoError& error) const;
  virtual std::optional<fs::IoError> write_bytes(const std::filesystem::path& path, std::string_view bytes) const;
  virtual std::optional<fs::IoError> write_json(const std::filesystem::path& path, const json::Value& value) const;
  virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) const;
  // The folder's entries in the system's order; the error when it cannot be listed.
  virtual std::vector<std::filesystem::directory_entry> list(const std::filesystem::path& folder,
                                                             std::error_code& error) const;
  // Removes one file (not a folder); the error when that fails (not found included).
  virtual std::error_code remove(const std::filesystem::path& path) const;
};

// The real file system.
const GameFileOps& system_game_file_ops();

// The real file system, except that the one operation named ("metadata", "read", "write",
// "rename" of `path` away, "list", "remove") on the one path fails with `error`.
class FailingGameFileOps final : public GameFileOps {
 public:
  FailingGameFileOps(std::string operation, std::filesystem::path path, std::error_code error)
      : operation_(std::move(operation)), path_(std::move(path)), error_(error) {}
  std::error_code metadata(const std::filesystem::path& path) const override;
  fs::JsonObjectFile read_object(const std::filesystem::path& path) const override;
  std::optional<std::string> read_bytes(const std::filesystem::path& path, fs::IoError& error) const override;
  std::optional<fs::IoError> write_bytes(const std::filesystem::path& path, std::string_view bytes) const override;
  std::optional<fs::IoError> write_json(const std::filesystem::path& path, const json::Value& value) const override;
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) const override;
  std::vector<std::filesystem::directory_entry> list(const std::filesystem::path& folder,
                                                     std::error_code& error) const override;
  std::error_code remove(const std::filesystem::path& path) const override;

 private:
  bool fails(std::string_view operation, const std::filesystem::path& path) const {
    return operation == operation_ && path == path_;
  }
  fs::IoError io() const { return fs::IoError{error_, error_.message()}; }
  std::string operation_;
  std::filesystem::path path_;
  std::error_code error_;
};

// When `target` exists, moves it to "<target>.<n>" (the first free number) to make room.
std::optional<std::string> keep_earlier_copy(const std::filesystem::path& target,
                                             const GameFileOps& ops = system_game_file_ops());
// Moves a damaged file to "<name><suffix>"; an earlier file of that name first moves to
// "<name><suffix>.<n>" (the first free number), so no set-aside copy is ever overwritten.
// Answers the system's message when a move fails.
std::optional<std::string> set_aside_damaged(const std::filesystem::path& path, std::string_view suffix,
                                             const GameFileOps& ops = system_game_file_ops());

}  // namespace pm::dofus
