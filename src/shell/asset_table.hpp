#pragma once
// The layout of the embedded-file table: shared by the build-time generator (which writes the
// table as C++ data) and the library (which looks files up in it). Header-only and free of the
// library's other code, so the generator can be built before the library.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pm::shell {

// One file of the built UI: its key ("/index.html", "/static/js/app.js"), its bytes as one
// brotli stream, and its decompressed size.
struct EmbeddedAsset {
  std::string_view path;
  std::string_view brotli;
  std::size_t size = 0;
};

// FNV-1a, 64 bits.
constexpr std::uint64_t asset_hash(std::string_view key) noexcept {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// Open-addressing slots over `files`: a power of two at least twice the file count, each slot
// the index of a file or -1. Built once at build time; lookups probe from the key's hash.
inline std::vector<std::int32_t> build_asset_slots(std::span<const EmbeddedAsset> files) {
  std::size_t size = 2;
  while (size < files.size() * 2) size *= 2;
  std::vector<std::int32_t> slots(size, -1);
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::size_t s = asset_hash(files[i].path) & (size - 1);
    while (slots[s] >= 0) s = (s + 1) & (size - 1);
    slots[s] = static_cast<std::int32_t>(i);
  }
  return slots;
}

// Exact, case-sensitive lookup over a table the caller keeps alive.
class AssetTable {
 public:
  constexpr AssetTable() = default;
  constexpr AssetTable(std::span<const EmbeddedAsset> files, std::span<const std::int32_t> slots)
      : files_(files), slots_(slots) {}

  const EmbeddedAsset* find(std::string_view path) const noexcept {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = asset_hash(path) & mask, probes = 0; probes < slots_.size(); s = (s + 1) & mask, ++probes) {
      const std::int32_t i = slots_[s];
      if (i < 0) return nullptr;
      if (files_[static_cast<std::size_t>(i)].path == path) return &files_[static_cast<std::size_t>(i)];
    }
    return nullptr;
  }

  std::span<const EmbeddedAsset> files() const noexcept { return files_; }

 private:
  std::span<const EmbeddedAsset> files_;
  std::span<const std::int32_t> slots_;
};

}  // namespace pm::shell
