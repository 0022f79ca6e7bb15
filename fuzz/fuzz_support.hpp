#pragma once
// What the fuzz targets share: seed corpora written by code (never checked-in files), a
// scratch folder in memory, and the check that turns a broken promise into a crash.
//
// A target writes its seeds from LLVMFuzzerInitialize when PELLMORA_FUZZ_SEEDS names a folder,
// then exits; scripts/fuzz.sh does this before each run.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/proc/fd.hpp"

namespace pm::fuzz {

using SeedSink = std::function<void(std::string_view name, std::string_view bytes)>;

// Writes the seeds and ends the process when PELLMORA_FUZZ_SEEDS is set; returns otherwise.
inline void write_seeds_if_asked(const std::function<void(const SeedSink&)>& make) {
  const char* dir = std::getenv("PELLMORA_FUZZ_SEEDS");
  if (!dir) return;
  std::filesystem::create_directories(dir);
  make([dir](std::string_view name, std::string_view bytes) {
    std::ofstream out(std::filesystem::path(dir) / std::string(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  });
  std::exit(0);
}

// Inputs made of several files or answers keep them apart with these bytes.
inline constexpr std::string_view kPartSeparator{"\0|\0", 3};

// The parts of `text` between separators; the `most`-th holds the rest, separators included.
inline std::vector<std::string> parts_of(std::string_view text, std::size_t most = std::numeric_limits<std::size_t>::max()) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < most) {
    const auto at = text.find(kPartSeparator);
    if (at == std::string_view::npos) break;
    parts.emplace_back(text.substr(0, at));
    text.remove_prefix(at + kPartSeparator.size());
  }
  parts.emplace_back(text);
  return parts;
}

// The parts with the separator between them (what parts_of splits again).
inline std::string joined(const std::vector<std::string_view>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += kPartSeparator;
    out += parts[i];
  }
  return out;
}

// A folder of this process (in /dev/shm when there is one), removed at exit. The path lives on
// the heap and is never destroyed: the exit handler runs after the static destructors of what
// was initialised before it was registered, this path included, had it been a plain static.
inline const std::filesystem::path& scratch() {
  static const std::filesystem::path* const dir = [] {
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    auto* d = new std::filesystem::path(base / ("pellmora-fuzz-" + std::to_string(::getpid())));
    std::filesystem::remove_all(*d);
    std::filesystem::create_directories(*d);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch(), ignored);
    });
    return d;
  }();
  return *dir;
}

// The whole content of `file` (empty when it cannot be read).
inline std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A promise the code under test broke: reported and aborted, so libFuzzer keeps the input.
[[noreturn]] inline void broken(std::string_view what) {
  std::fprintf(stderr, "broken promise: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void require(bool holds, std::string_view what) {
  if (!holds) broken(what);
}

// The bytes as a readable descriptor at its start (a file in memory, so any length fits).
inline proc::Fd memory_stream(std::string_view bytes) {
  const int fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd < 0) broken("memfd_create");
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) broken("write to memfd");
    at += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return proc::Fd(fd);
}

}  // namespace pm::fuzz
