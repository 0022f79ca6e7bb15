/*
 * Starts real child processes, many of them through the helper program that host() names, and
 * checks what comes back over pipes, as exit statuses and as SpawnError. There are two ways in:
 * spawn() hands back a Child whose pipes and waiting the test drives by hand, while run_capture()
 * feeds input, drains output, waits and applies an optional timeout in one call. Order matters
 * when driving a Child: its stdin has to be closed before its output is read to the end, and a
 * status is there only once the child has ended.
 */
#include "core/proc/proc.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/proc/proc_test_support.hpp"

namespace pm::proc {
namespace {

using namespace std::chrono_literals;
using testing::host;
using testing::host_path;

// A trailing newline adds no empty entry: "a\nb\n" gives {"a", "b"}. Empty text gives an empty
// vector, and a last line without a newline is kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Owns a fresh directory for one test and deletes it with all its contents on destruction, so
// files made inside need no cleanup of their own.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer and not
    // a literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "pm-proc-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(ProcPipes, EchoRoundTripThroughPipes) {
  Child child = spawn(host({"echo"}).std_in(Stdio::Pipe).std_out(Stdio::Pipe));
  // These 12 bytes fit in a pipe buffer, so writing everything before reading cannot block here.
  write_all(child.stdin_pipe(), "hello\nworld\n");
  // Closing the write end gives the child its end of file. While it stays open, a child that reads
  // to the end of its input keeps running and read_to_end does not return.
  child.stdin_pipe().reset();
  EXPECT_EQ(read_to_end(child.stdout_pipe()), "hello\nworld\n");
  EXPECT_EQ(child.wait(), ExitStatus::exit_code(0));
}

TEST(ProcPipes, CaptureFeedsLargeInputWhileDrainingOutput) {
  // 4 MiB is far more than a default pipe holds: if all input were written before any output was
  // read, parent and child would block on each other.
  std::string input(4 << 20, '\0');
  // The digits repeat every ten bytes, so byte 13 is '3', and a block shifted by 4096 bytes no
  // longer matches.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('0' + i % 10);
  Output result = run_capture(host({"echo"}), std::nullopt, input);
  EXPECT_TRUE(result.status.success());
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.out.size(), input.size());
  // Compared inside EXPECT_TRUE, so a mismatch does not print two 4 MiB strings.
  EXPECT_TRUE(result.out == input);
}

TEST(ProcPipes, BothStreamsAreDrainedConcurrently) {
  constexpr long kBytes = 8L << 20;  // far beyond a pipe buffer on each stream
  Output result = run_capture(host({"flood", std::to_string(kBytes)}));
  ASSERT_TRUE(result.status.success()) << result.status.describe();
  ASSERT_EQ(result.out.size(), static_cast<std::size_t>(kBytes));
  ASSERT_EQ(result.err.size(), static_cast<std::size_t>(kBytes));
  // The step samples the output instead of checking 8 million bytes. 4099 % 26 is 17, which shares
  // no factor with 26, so the samples go through the whole alphabet: offset 4099 must hold 'r' on
  // stdout and 'R' on stderr.
  for (std::size_t i = 0; i < result.out.size(); i += 4099) {
    ASSERT_EQ(result.out[i], static_cast<char>('a' + i % 26)) << i;
    ASSERT_EQ(result.err[i], static_cast<char>('A' + i % 26)) << i;
  }
}

TEST(ProcPipes, WritingToAChildThatClosedStdinIsAnErrorNotSigpipe) {
  Child child = spawn(host({"exit", "0"}).std_in(Stdio::Pipe));
  // Waiting first means the child's read end is closed before the write starts, so the write fails
  // instead of filling the pipe buffer. A SIGPIPE with its default action would end the whole test
  // program here.
  child.wait();
  std::string big(1 << 20, 'x');
  EXPECT_THROW(write_all(child.stdin_pipe(), big), std::system_error);
}

TEST(ProcPipes, ParentDescriptorsDoNotLeakIntoTheChild) {
  int plain = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The three descriptors opened above would pass through exec by default, so the child sees just
  // 0, 1 and 2 only if the start path drops them.
  Output result = run_capture(host({"fds"}));
  ::close(plain);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(lines(result.out), (std::vector<std::string>{"0", "1", "2"}));
}

TEST(ProcWait, BoundedWaitTimesOutThenKillEndsTheChild) {
  Child child = spawn(Command("sleep").arg("60"));
  EXPECT_EQ(child.try_wait(), std::nullopt);
  EXPECT_EQ(child.wait_for(20ms), std::nullopt);
  EXPECT_TRUE(child.kill_group(SIGKILL));
  EXPECT_EQ(child.wait(), ExitStatus::by_signal(SIGKILL));
  // A process can be reaped only once, so after wait() has collected the status, later calls have
  // to answer from the stored one.
  EXPECT_EQ(child.wait_for(0ms), ExitStatus::by_signal(SIGKILL));
  EXPECT_EQ(child.try_wait(), ExitStatus::by_signal(SIGKILL));
}

TEST(ProcWait, WaitForReturnsAsSoonAsTheChildEnds) {
  Child child = spawn(Command("true"));
  // The minute is only an upper limit; if it ran out, the result would be nullopt and the
  // comparison would fail.
  EXPECT_EQ(child.wait_for(60'000ms), ExitStatus::exit_code(0));
}

TEST(ProcWait, CaptureTimeoutKillsTheGroupAndSaysSo) {
  struct Case {
    const char* name;
    Command command;
  };
  // The silent child gives the capture loop no data to wake up on. The flood, asked for 1 TiB,
  // keeps data ready all the time, so the deadline must also be checked while reads succeed.
  const Case cases[] = {
      {"silent child", Command("sleep").arg("60")},
      {"output that never pauses", host({"flood", std::to_string(1L << 40)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Output result = run_capture(c.command, 20ms);
    EXPECT_TRUE(result.timed_out);
    // The status alone looks like any death by SIGKILL; timed_out is what tells the two apart.
    EXPECT_EQ(result.status, ExitStatus::by_signal(SIGKILL));
  }
}

TEST(ProcWait, ExitCodesAndSignalsAreReported) {
  struct Case {
    std::vector<std::string> args;
    ExitStatus status;
    bool success;
    std::string text;
  };
  // 255 is the largest exit code a wait status carries, as only eight bits are kept.
  const Case cases[] = {
      {{"exit", "0"}, ExitStatus::exit_code(0), true, "exit code 0"},
      {{"exit", "3"}, ExitStatus::exit_code(3), false, "exit code 3"},
      {{"exit", "255"}, ExitStatus::exit_code(255), false, "exit code 255"},
      {{"signal", "15"}, ExitStatus::by_signal(SIGTERM), false, "killed by signal 15 (Terminated)"},
      {{"signal", "9"}, ExitStatus::by_signal(SIGKILL), false, "killed by signal 9 (Killed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ExitStatus status = run_capture(host(c.args)).status;
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(status.success(), c.success);
    EXPECT_EQ(status.describe(), c.text);
    // Exactly one of code() and signal() holds a value, whichever way the child ended.
    EXPECT_EQ(status.code().has_value(), !status.signal().has_value());
  }
}

TEST(ProcCommand, EnvironmentEditsAreApplied) {
  ::setenv("PM_PROC_INHERITED", "from-parent", 1);
  struct Case {
    const char* name;
    std::function<void(Command&)> edit;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> query = {"env", "PM_PROC_INHERITED", "PM_PROC_NEW"};
  // The helper answers with one line per queried name, in the order asked. In the value "a b=c"
  // only the first equals sign of the line separates name from value. In the last case env_clear()
  // drops the inherited variables and the earlier "x", so just the later "1" is left.
  const Case cases[] = {
      {"inherited as is", [](Command&) {},
       {"PM_PROC_INHERITED=from-parent", "PM_PROC_NEW unset"}},
      {"set", [](Command& c) { c.env("PM_PROC_NEW", "a b=c"); },
       {"PM_PROC_INHERITED=from-parent", "PM_PROC_NEW=a b=c"}},
      {"overwritten", [](Command& c) { c.env("PM_PROC_INHERITED", "changed"); },
       {"PM_PROC_INHERITED=changed", "PM_PROC_NEW unset"}},
      {"removed", [](Command& c) { c.env_remove("PM_PROC_INHERITED"); },
       {"PM_PROC_INHERITED unset", "PM_PROC_NEW unset"}},
      {"cleared then set", [](Command& c) { c.env("PM_PROC_NEW", "x").env_clear().env("PM_PROC_NEW", "1"); },
       {"PM_PROC_INHERITED unset", "PM_PROC_NEW=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Command command = host(query);
    c.edit(command);
    EXPECT_EQ(lines(run_capture(command).out), c.expected);
  }
  ::unsetenv("PM_PROC_INHERITED");
}

TEST(ProcCommand, ClearedEnvironmentIsEmpty) {
  Command command = host({"env", "PATH", "HOME"});
  command.env_clear();
  EXPECT_TRUE(command.resolved_environment().empty());
  EXPECT_EQ(lines(run_capture(command).out), (std::vector<std::string>{"PATH unset", "HOME unset"}));
}

TEST(ProcCommand, WorkingDirectoryIsApplied) {
  TempDir dir;
  Output result = run_capture(host({"cwd"}).cwd(dir.path()));
  // A process reports its working directory with symbolic links resolved, and the temporary
  // directory may be reached through one, hence canonical().
  EXPECT_EQ(lines(result.out),
            (std::vector<std::string>{std::filesystem::canonical(dir.path()).string()}));
}

TEST(ProcCommand, BareNamesAreLookedUpInPath) {
  TempDir dir;
  std::filesystem::path script = dir.path() / "pm-proc-tool";
  std::ofstream(script) << "#!/bin/sh\necho found \"$@\"\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::filesystem::path plain = dir.path() / "pm-proc-plain";
  std::ofstream(plain) << "not executable\n";
  // The lookup has to get past a directory that does not exist and the empty entry between the two
  // colons before it reaches the temporary directory.
  std::string path_var = "/nonexistent::" + dir.path().string();

  EXPECT_EQ(find_program("pm-proc-tool", path_var), script);
  EXPECT_EQ(find_program("pm-proc-plain", path_var), std::nullopt);
  // A name with a slash is not searched for; it comes back as given.
  EXPECT_EQ(find_program("./relative/x", path_var), std::filesystem::path("./relative/x"));
  EXPECT_EQ(find_program("", path_var), std::nullopt);
  EXPECT_EQ(find_program("sh", std::nullopt).value().filename(), "sh");

  // PATH is set on the command and not in this process, so the program is looked up in the child's
  // environment. The script itself needs no PATH: its interpreter is absolute and echo is built
  // into the shell.
  Output result = run_capture(Command("pm-proc-tool").arg("it").env("PATH", path_var));
  EXPECT_EQ(result.out, "found it\n");
}

TEST(ProcCommand, StartFailuresAreClearErrors) {
  TempDir dir;
  std::filesystem::path plain = dir.path() / "plain";
  std::ofstream(plain) << "data\n";
  // With no execute bit set at all, the start is refused even when the tests run as root.
  std::filesystem::permissions(plain, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_write);
  struct Case {
    Command command;
    std::string message;
    int error;
  };
  // ENOENT can mean a missing program or a missing working directory, so the messages have to say
  // which. The explicit length 3 keeps the NUL inside the argument; without it the string would
  // end after "a".
  const Case cases[] = {
      {Command("pellmora-no-such-program"), "program not found: `pellmora-no-such-program`",
       ENOENT},
      {Command("/nonexistent/dir/prog"),
       "cannot start `/nonexistent/dir/prog`: No such file or directory", ENOENT},
      {Command(plain.string()), "cannot start `" + plain.string() + "`: Permission denied",
       EACCES},
      {host({"cwd"}).cwd("/nonexistent-pm-dir"),
       "cannot start `" + host_path() +
           "`: working directory `/nonexistent-pm-dir`: No such file or directory",
       ENOENT},
      {Command(""), "cannot start a program with an empty name", EINVAL},
      {Command("true").arg(std::string("a\0b", 3)), "an argument of `true` contains a NUL character",
       EINVAL},
      {Command("true").env("A=B", "1"), "invalid environment variable name `A=B`", EINVAL},
  };
  run_capture(Command("true"));  // the watchdog pipe exists before descriptors are counted
  // The iterator's own descriptor is counted too, but equally in both counts, so it cancels out.
  auto count_fds = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  auto before = count_fds();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      spawn(c.command);
      ADD_FAILURE() << "started";
    } catch (const SpawnError& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.error_code(), c.error);
    }
  }
  EXPECT_EQ(count_fds(), before);  // nothing left open by the failed starts
}

TEST(ProcSpawner, ConcurrentStartsFromManyThreads) {
  constexpr int kThreads = 8, kEach = 10;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string text = std::to_string(t) + ":" + std::to_string(i);
        Output result = run_capture(host({"echo"}), std::nullopt, text);
        // Each text is unique, such as "3:7" for thread 3 and round 7, so output that reached the
        // wrong call is not counted.
        if (result.status.success() && result.out == text) ++ok;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), kThreads * kEach);
}

TEST(ProcSpawner, ChildOutlivesTheShortLivedThreadThatStartedIt) {
  std::optional<Child> child;
  // The optional lets the Child be built on the other thread and outlive it; after join() that
  // thread is gone.
  std::thread([&] { child.emplace(spawn(Command("sleep").arg("60"))); }).join();
  // A death signal bound to the starting thread would have arrived by now.
  EXPECT_EQ(child->wait_for(100ms), std::nullopt);
  child->kill_group(SIGKILL);
  EXPECT_EQ(child->wait(), ExitStatus::by_signal(SIGKILL));
}

}  // namespace
}  // namespace pm::proc
