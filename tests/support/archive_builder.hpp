#pragma once
// Builds tar and tar.gz archives in memory for install tests, including hostile entries (names
// with "..", absolute names, links, devices, FIFOs, special modes) that no honest packer makes.
#include <string>
#include <string_view>
#include <vector>

namespace pm::test {

class ArchiveBuilder {
 public:
  ArchiveBuilder& file(std::string name, std::string content, unsigned mode = 0644);
  ArchiveBuilder& dir(std::string name, unsigned mode = 0755);
  ArchiveBuilder& symlink(std::string name, std::string target);
  ArchiveBuilder& hardlink(std::string name, std::string target);
  ArchiveBuilder& fifo(std::string name);
  ArchiveBuilder& device(std::string name);

  std::string tar() const;
  std::string tar_gz() const;

  // The gzip stream of `bytes` (a truncated tar stays a valid gzip).
  static std::string gzip(std::string_view bytes);

 private:
  struct Entry {
    std::string name;
    unsigned type;
    unsigned mode;
    std::string content;
    std::string link;
    bool hard = false;
  };
  std::string build(bool gz) const;
  std::vector<Entry> entries_;
};

}  // namespace pm::test
