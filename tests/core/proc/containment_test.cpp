// A child and all its descendants never outlive their job or the application.
#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

#include "core/proc/proc.hpp"
#include "core/proc/proc_test_support.hpp"

namespace pm::proc {
namespace {

using namespace std::chrono_literals;
using testing::gone_within;
using testing::host;
using testing::process_gone;
using testing::read_line;

constexpr auto kLineBound = 30'000ms;  // only reached when something is broken
constexpr auto kGoneBound = 1'000ms;  // a contained family dies within a second of the host

std::vector<pid_t> pids_in(const std::string& line) {
  std::vector<pid_t> out;
  std::istringstream in(line);
  for (pid_t pid; in >> pid;) out.push_back(pid);
  return out;
}

// A shell that starts a `sleep` and waits for it; answers the child and its grandchild.
std::pair<Child, pid_t> start_family() {
  Child child = spawn(Command("/bin/sh")
                          .args({"-c", "sleep 60 & echo $!; wait"})
                          .std_out(Stdio::Pipe));
  auto line = read_line(child.stdout_pipe(), kLineBound);
  EXPECT_TRUE(line.has_value());
  return {std::move(child), line ? std::stoi(*line) : 0};
}

TEST(ProcJob, ChildLeadsItsOwnProcessGroup) {
  Child child = spawn(Command("sleep").arg("60"));
  EXPECT_EQ(::getpgid(child.pid()), child.pid());
  EXPECT_EQ(child.job().pgid(), child.pid());
  EXPECT_NE(::getpgid(child.pid()), ::getpgrp());
}

TEST(ProcJob, ClosingTheJobKillsChildAndGrandchild) {
  struct Case {
    const char* how;
    std::function<void(std::optional<Child>&)> end;
  };
  const Case cases[] = {
      {"job closed", [](std::optional<Child>& c) { c->job().close(); }},
      {"child destroyed", [](std::optional<Child>& c) { c.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    auto [child, grandchild] = start_family();
    ASSERT_GT(grandchild, 0);
    pid_t pid = child.pid();
    ASSERT_FALSE(process_gone(grandchild));
    std::optional<Child> holder(std::move(child));
    c.end(holder);
    EXPECT_TRUE(gone_within(pid, kGoneBound));
    EXPECT_TRUE(gone_within(grandchild, kGoneBound));
    if (holder) {
      EXPECT_FALSE(holder->job().is_open());
      EXPECT_FALSE(holder->kill_group(SIGTERM));  // a closed job signals nothing
      EXPECT_EQ(holder->wait(), ExitStatus::by_signal(SIGKILL));
    }
  }
}

TEST(ProcJob, GroupSurvivesTheLeaderUntilTheJobCloses) {
  auto [child, grandchild] = start_family();
  ASSERT_GT(grandchild, 0);
  ::kill(child.pid(), SIGKILL);  // the shell only; its sleep stays in the group
  EXPECT_EQ(child.wait(), ExitStatus::by_signal(SIGKILL));
  EXPECT_FALSE(process_gone(grandchild));
  child.job().close();
  EXPECT_TRUE(gone_within(grandchild, kGoneBound));
}

// The application dies without any cleanup of its own: its children and grandchildren go too.
TEST(ProcContainment, DescendantsDieWithTheApplication) {
  struct Case {
    const char* how;
    std::vector<std::string> args;
    bool kill_host;
  };
  const Case cases[] = {
      {"host killed with SIGKILL", {"contain", "wait"}, true},
      {"host exits without cleanup", {"contain", "exit"}, false},
      {"host killed after its watchdog was replaced", {"contain-restart"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Child app = spawn(host(c.args).std_in(Stdio::Pipe).std_out(Stdio::Pipe));
    auto line = read_line(app.stdout_pipe(), kLineBound);
    ASSERT_TRUE(line.has_value()) << "host printed nothing";
    std::vector<pid_t> family = pids_in(*line);
    ASSERT_GE(family.size(), 2u) << *line;
    for (pid_t pid : family) ASSERT_FALSE(process_gone(pid)) << pid;

    if (c.kill_host) {
      ::kill(app.pid(), SIGKILL);
    } else {
      app.stdin_pipe().reset();  // the host's cue to _exit
    }
    app.wait();
    for (pid_t pid : family) EXPECT_TRUE(gone_within(pid, kGoneBound)) << pid;
  }
}

}  // namespace
}  // namespace pm::proc
