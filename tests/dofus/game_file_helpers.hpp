#pragma once
// Small file helpers of the game-file tests.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/fs/fs.hpp"

namespace pm::dofus::testing {

inline void put(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}
inline std::string bytes_of(const std::filesystem::path& p) { return fs::read_file(p).value_or("<missing>"); }
// "<file><suffix>", e.g. the ".pellmora-previous" copy.
inline std::filesystem::path side(const std::filesystem::path& p, const char* suffix) {
  return std::filesystem::path(p.string() + suffix);
}
// Sets the last-write time to an hour ago plus `seconds`.
inline void age(const std::filesystem::path& p, int seconds) {
  std::filesystem::last_write_time(
      p, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(seconds));
}

}  // namespace pm::dofus::testing
