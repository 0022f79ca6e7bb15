// Child output read with bounded memory: the input-reset child's answer and the tail of a
// helper's standard error, whatever the child prints before them.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "bot/input_reset.hpp"
#include "bot/streams.hpp"
#include "core/proc/proc.hpp"

namespace pm::bot {
namespace {

long peak_rss_kib() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A child printing `script` (Python) on the given stream.
proc::Child python(const std::string& script, bool on_stderr) {
  proc::Command command("python3");
  command.args({"-c", script}).std_in(proc::Stdio::Null);
  if (on_stderr) command.std_out(proc::Stdio::Null).std_err(proc::Stdio::Pipe);
  else command.std_out(proc::Stdio::Pipe).std_err(proc::Stdio::Null);
  return proc::spawn(command);
}

// 100 MiB: one 40 MiB line without an end, then 60 MiB of short lines, then what counts.
const std::string kFlood =
    "import sys\n"
    "o = sys.{stream}.buffer\n"
    "o.write(b'x' * (40 << 20)); o.write(b'\\n')\n"
    "line = b'{{\"released\":[\"decoy\"]}} ' + b'y' * 990 + b'\\n'\n"
    "for _ in range(60 * 1024): o.write(line)\n"
    "o.write(b'{last}')\n";

std::string flood(const char* stream, const std::string& last) {
  std::string s = kFlood;
  s.replace(s.find("{stream}"), 8, stream);
  s.replace(s.find("{{"), 2, "{");
  s.replace(s.find("}}"), 2, "}");
  s.replace(s.find("{last}"), 6, last);
  return s;
}

TEST(BoundedChildOutput, AnInputResetChildPrinting100MiBIsReadInBoundedMemory) {
  auto child = python(flood("stdout", R"({\"released\":[\"ctrl\",\"shift\"]}\n\n)"), false);
  const long before = peak_rss_kib();
  const std::string answer = read_answer_line(child.stdout_pipe());
  EXPECT_TRUE(child.wait().success());
  EXPECT_LT(peak_rss_kib() - before, 32 * 1024) << "the 100 MiB were never held";
  EXPECT_EQ(released_inputs(answer), (std::vector<std::string>{"ctrl", "shift"}));
}

TEST(BoundedChildOutput, AStderrFloodKeepsOnlyItsTail) {
  auto child = python(flood("stderr", "Traceback: \\xc3\\xa9chec final\\n"), true);
  const long before = peak_rss_kib();
  const std::string tail = read_stream_tail_to_text(std::move(child.stderr_pipe()), 16 * 1024);
  EXPECT_TRUE(child.wait().success());
  EXPECT_LT(peak_rss_kib() - before, 32 * 1024);
  EXPECT_LE(tail.size(), 16u * 1024);
  EXPECT_TRUE(tail.ends_with("Traceback: \xc3\xa9" "chec final\n")) << tail.substr(tail.size() > 80 ? tail.size() - 80 : 0);
}

}  // namespace
}  // namespace pm::bot
