// The bounded line reader: where a line ends, what a last line without "\n" is, and who may stop
// the reading (a line, or a line that goes past the bound).
#include "core/proc/line_reader.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/proc/proc.hpp"

namespace pm::proc {
namespace {

struct Case {
  std::string bytes;
  std::string stop_at;  // the line whose handler answers Stop ("" = none)
  bool stop_on_overlong;
  std::vector<std::string> seen;  // lines as "text|terminated", overlong events as "<start>" / "<end n>"
};

TEST(ReadLines, HandsOverLinesAndOverlongEventsUntilStopped) {
  const std::string big(9000, 'z');  // spans two reads
  const Case cases[] = {
      {"a\nb\r\nc", "", false, {"a|1", "b\r|1", "c|0"}},
      {"a\n\n", "", false, {"a|1", "|1"}},
      {"a\nb\nc\n", "b", false, {"a|1", "b|1"}},
      {"ok\n123456789\nnext", "", false, {"ok|1", "<start>", "<end 9>", "next|0"}},
      {"ok\n" + big + "\nnext\n", "", true, {"ok|1", "<start>"}},
      {big, "", false, {"<start>", "<end 9000>"}},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Fd read_end(fds[0]);
    std::thread writer([&, w = Fd(fds[1])]() mutable { write_all(w, c.bytes); });
    std::vector<std::string> seen;
    read_lines(read_end, 8,
               {.on_line =
                    [&](std::string_view line, bool terminated) {
                      seen.push_back(std::string(line) + (terminated ? "|1" : "|0"));
                      return line == c.stop_at && !c.stop_at.empty() ? LineVerdict::Stop : LineVerdict::Continue;
                    },
                .on_overlong_start =
                    [&] {
                      seen.push_back("<start>");
                      return c.stop_on_overlong ? LineVerdict::Stop : LineVerdict::Continue;
                    },
                .on_overlong_end = [&](std::size_t n) { seen.push_back("<end " + std::to_string(n) + ">"); }});
    writer.join();  // every case fits in the pipe's buffer, so a Stop never leaves it blocked
    EXPECT_EQ(seen, c.seen) << c.bytes.substr(0, 20);
  }
}

}  // namespace
}  // namespace pm::proc
