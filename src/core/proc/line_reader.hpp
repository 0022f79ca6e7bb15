#pragma once
// Reads a pipe or file descriptor line by line through an 8 KiB buffer, with a bound on the
// length of a line so that a child writing without end never makes us hold it whole.
#include <cstddef>
#include <functional>
#include <string_view>

#include "core/proc/fd.hpp"

namespace pm::proc {

enum class LineVerdict { Continue, Stop };

struct LineHandlers {
  // Each line without its "\n"; `terminated` is false for a last line the stream ended inside
  // (an empty one is not handed over). Stop ends the reading.
  std::function<LineVerdict(std::string_view line, bool terminated)> on_line;
  // When a line goes past the bound: Stop ends the reading, otherwise the rest of that line is
  // skipped while its bytes are only counted.
  std::function<LineVerdict()> on_overlong_start{};
  // Once a skipped line is done (at its "\n" or at the end of the stream), with its length.
  std::function<void(std::size_t bytes)> on_overlong_end{};
};

// Ends at end of stream, on a read error, or on Stop.
void read_lines(const Fd& fd, std::size_t max_line, const LineHandlers& handlers);

}  // namespace pm::proc
