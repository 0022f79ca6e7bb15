/*
 * Cuts a byte stream into lines and hands them to callbacks. A line that lies whole in one read
 * goes out straight from the buffer; one split over reads is gathered in `pending` first. Past
 * max_line the text is discarded and just counted up to the next newline.
 */
#include "core/proc/line_reader.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace pm::proc {

void read_lines(const Fd& fd, std::size_t max_line, const LineHandlers& h) {
  constexpr std::size_t kKeptCapacity = 64 * 1024;  // a longer line's buffer is given back
  char buffer[8192];
  std::string pending;
  bool dropping = false;    // inside a line that went past max_line
  std::size_t dropped = 0;  // its bytes so far
  auto release = [&] {
    if (pending.capacity() > kKeptCapacity) std::string().swap(pending);
    else pending.clear();
  };
  auto end_dropped_line = [&] {
    if (h.on_overlong_end) h.on_overlong_end(dropped);
    dropping = false;
    dropped = 0;
  };
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      const auto nl = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, nl);
      if (dropping) {
        // With max_line 10, 6 pending bytes and a piece of 5 give 11: the line is dropped and its
        // count starts at 11.
        dropped += piece.size();
      } else if (pending.size() + piece.size() > max_line) {
        dropping = true;
        dropped = pending.size() + piece.size();
        std::string().swap(pending);
        if (h.on_overlong_start && h.on_overlong_start() == LineVerdict::Stop) return;
      } else if (nl != std::string_view::npos && pending.empty()) {
        // The whole line is in the buffer: no copy.
        if (h.on_line(piece, true) == LineVerdict::Stop) return;
      } else {
        pending.append(piece);
        if (nl != std::string_view::npos) {
          const LineVerdict verdict = h.on_line(pending, true);
          // Only after the handler has returned, since its view points into `pending`.
          release();
          if (verdict == LineVerdict::Stop) return;
        }
      }
      // The piece ran to the end of the chunk, so the next read continues this line.
      if (nl == std::string_view::npos) break;
      if (dropping) end_dropped_line();
      chunk.remove_prefix(nl + 1);
    }
  }
  if (dropping) end_dropped_line();
  else if (!pending.empty()) (void)h.on_line(pending, false);
}

}  // namespace pm::proc
