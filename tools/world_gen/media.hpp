#pragma once
// Deterministic files of the demo world: JPEG, PNG and lossless WebP pictures of RGB pixels,
// tar.gz archives with sorted entries, no owners and time 0 (gzip without name or time), and a
// throwaway certificate authority with a certificate for the component hosts.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pm::worldgen {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};
using Painter = std::function<Rgb(int x, int y)>;

std::string encode_jpeg(int width, int height, const Painter& paint, int quality = 80);
std::string encode_png(int width, int height, const Painter& paint);
std::string encode_webp(int width, int height, const Painter& paint);

struct TarEntry {
  std::string name;     // relative, '/'-separated
  std::string content;
  unsigned mode = 0644;
};
// The tar.gz of the entries (sorted by name, folders added as needed).
std::string pack_tar_gz(std::vector<TarEntry> entries);

// Writes ca.pem, cert.pem and key.pem into `dir`: a certificate for `hosts` and "localhost",
// signed by the CA, valid for ten years.
void write_tls(const std::filesystem::path& dir, const std::vector<std::string>& hosts);

}  // namespace pm::worldgen
