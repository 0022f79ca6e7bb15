#include "support/archive_builder.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <stdexcept>

#include "test_tools/deflate.hpp"

namespace pm::test {

ArchiveBuilder& ArchiveBuilder::file(std::string name, std::string content, unsigned mode) {
  entries_.push_back({std::move(name), AE_IFREG, mode, std::move(content), {}, false});
  return *this;
}
ArchiveBuilder& ArchiveBuilder::dir(std::string name, unsigned mode) {
  entries_.push_back({std::move(name), AE_IFDIR, mode, {}, {}, false});
  return *this;
}
ArchiveBuilder& ArchiveBuilder::symlink(std::string name, std::string target) {
  entries_.push_back({std::move(name), AE_IFLNK, 0777, {}, std::move(target), false});
  return *this;
}
ArchiveBuilder& ArchiveBuilder::hardlink(std::string name, std::string target) {
  entries_.push_back({std::move(name), AE_IFREG, 0644, {}, std::move(target), true});
  return *this;
}
ArchiveBuilder& ArchiveBuilder::fifo(std::string name) {
  entries_.push_back({std::move(name), AE_IFIFO, 0644, {}, {}, false});
  return *this;
}
ArchiveBuilder& ArchiveBuilder::device(std::string name) {
  entries_.push_back({std::move(name), AE_IFCHR, 0644, {}, {}, false});
  return *this;
}

std::string ArchiveBuilder::tar() const { return build(false); }
std::string ArchiveBuilder::tar_gz() const { return build(true); }

std::string ArchiveBuilder::build(bool gz) const {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  if (gz) archive_write_add_filter_gzip(a);
  archive_write_set_bytes_in_last_block(a, 1);
  auto writer = [](archive*, void* user, const void* buf, size_t n) -> la_ssize_t {
    static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
  };
  if (archive_write_open(a, &out, nullptr, writer, nullptr) != ARCHIVE_OK) throw std::runtime_error("archive open");
  for (const auto& e : entries_) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, e.mode);
    if (e.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    if (e.hard) archive_entry_set_hardlink(entry, e.link.c_str());
    else if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    archive_entry_set_size(entry, e.type == AE_IFREG && !e.hard ? static_cast<la_int64_t>(e.content.size()) : 0);
    archive_entry_set_mtime(entry, 1'700'000'000, 0);
    archive_write_header(a, entry);
    if (!e.content.empty()) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::string ArchiveBuilder::gzip(std::string_view bytes) { return testtools::deflate_bytes(std::string(bytes), 31); }

}  // namespace pm::test
