#pragma once
// The one compressor of the tests and the generators (archives, images, zlib-framed values).
#include <string>

namespace pm::testtools {

// Compresses `bytes` at the best level: window bits 15 give a zlib stream, -15 raw deflate,
// 31 gzip (no name, time 0). Throws std::runtime_error when zlib fails.
std::string deflate_bytes(const std::string& bytes, int window_bits = 15);

}  // namespace pm::testtools
