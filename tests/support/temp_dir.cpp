/*
 * Creates a uniquely named folder that lives as long as its object, and resolves every relative
 * path against it.
 */
#include "support/temp_dir.hpp"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pm::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "pellmora-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // Passing an error code keeps a failed removal from throwing out of the destructor, which would
  // end the process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::filesystem::path& rel, const std::string& content) const {
  // An absolute `rel` replaces `path_` here, so full paths work too.
  const auto full = path_ / rel;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << content;
  return full;
}

std::string TempDir::read(const std::filesystem::path& rel) const {
  std::ifstream in(path_ / rel, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace pm::test
