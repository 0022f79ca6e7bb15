#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.
#include <filesystem>
#include <string>

namespace pm::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

  // Writes `content` to `rel` (creating folders); answers the full path.
  std::filesystem::path write(const std::filesystem::path& rel, const std::string& content) const;
  std::string read(const std::filesystem::path& rel) const;

 private:
  std::filesystem::path path_;
};

}  // namespace pm::test
