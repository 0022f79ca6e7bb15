/*
 * Compresses a whole buffer in one zlib pass, with the output sized up front instead of grown in a
 * loop.
 */
#include "test_tools/deflate.hpp"

#include <zlib.h>

#include <stdexcept>

namespace pm::testtools {

std::string deflate_bytes(const std::string& bytes, int window_bits) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflate");
  // The bound depends on the window bits and level set above, so it must follow deflateInit2.
  std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  // Runs before the check so that a failed pass also frees zlib's state.
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}

}  // namespace pm::testtools
