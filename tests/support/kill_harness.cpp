/*
 * Kills a writer process at many instants and checks that the folder it leaves reads as a
 * permitted state. kill_writer() prepares one folder, then lets the change run through once to
 * learn the end state, the states between steps, the number of operations and the run time. It
 * repeats the change on fresh copies, first with a kill at each counted operation, then at random
 * moments. Bad states gather in the report, while a setup that does not work throws.
 */
#include "support/kill_harness.hpp"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/proc/proc.hpp"
#include "support/temp_dir.hpp"

namespace pm::test {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kBound = 60s;  // only reached when a child hangs

std::string host() { return std::string(PELLMORA_TEST_BIN_DIR) + "/crash_writer_host"; }

proc::Command writer_command(const std::string& phase, const std::string& writer, const stdfs::path& dir) {
  proc::Command c(host());
  c.args({phase, writer, dir.string()}).std_in(proc::Stdio::Null).std_out(proc::Stdio::Pipe).std_err(proc::Stdio::Pipe);
  // A value inherited from the test's own environment would reach the prepare, dry and random runs
  // too; the counted runs set theirs afterwards.
  c.env_remove("PELLMORA_KILL_AT");
  return c;
}

// A fresh copy of the state before the change.
stdfs::path fresh_copy(const stdfs::path& before, const stdfs::path& scratch, std::size_t run) {
  const auto dir = scratch / ("run-" + std::to_string(run));
  stdfs::copy(before, dir, stdfs::copy_options::recursive);
  return dir;
}

// Reads the child's standard output up to its first line end.
bool read_ready(proc::Child& child) {
  std::string line;
  char c = 0;
  // One byte at a time, so nothing after the line end is taken from the pipe. A child that ends
  // before finishing a line gives false.
  while (::read(child.stdout_pipe().get(), &c, 1) == 1) {
    if (c == '\n') return line == "ready";
    line += c;
  }
  return false;
}

// An exception from the snapshot becomes a state text of its own, so a torn file is compared and
// reported like other states and the remaining runs go on.
std::string state_of(const Snapshot& snapshot, const stdfs::path& dir) {
  try {
    return snapshot(dir);
  } catch (const std::exception& e) {
    return std::string("<unreadable: ") + e.what() + ">";
  }
}

std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.insert(line);
  return out;
}

// A state that is none of the allowed ones, told by its lines that differ from the nearest of
// them ("+" found only here, "-" missing here); short states are shown whole.
std::string describe(const std::string& found, const std::set<std::string>& allowed) {
  // A long text without line ends offers no lines to compare, so its first 200 bytes stand for it.
  if (found.size() <= 200 || found.find('\n') == std::string::npos) return found.substr(0, 200);
  const auto mine = lines_of(found);
  std::vector<std::string> best;
  for (const auto& state : allowed) {
    const auto theirs = lines_of(state);
    std::vector<std::string> diff;
    for (const auto& l : mine)
      if (!theirs.contains(l)) diff.push_back("+" + l);
    for (const auto& l : theirs)
      if (!mine.contains(l)) diff.push_back("-" + l);
    if (best.empty() || diff.size() < best.size()) best = std::move(diff);
  }
  std::string out;
  for (std::size_t i = 0; i < best.size() && i < 6; ++i) out += (i ? " | " : "") + best[i].substr(0, 160);
  return out;
}

}  // namespace

std::string file_bytes(const stdfs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Absence is a state that can be compared, while a file that exists but does not open throws,
  // which state_of() turns into an "<unreadable: ...>" text.
  if (!in) return stdfs::exists(file) ? throw std::runtime_error("cannot read " + file.string()) : "<missing>";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

KillReport kill_writer(const std::string& writer, const Snapshot& snapshot, const KillPlan& plan) {
  KillReport report;
  TempDir scratch;
  const auto before = scratch / "before";
  stdfs::create_directories(before);
  auto prepared = proc::run_capture(writer_command("prepare", writer, before).std_out(proc::Stdio::Null), kBound);
  if (!prepared.status.success()) throw std::runtime_error("prepare " + writer + ": " + prepared.err);
  // The snapshot reads a copy because it may itself change the folder, and `before` has to stay as
  // prepared: every later run is copied from it.
  const std::string old_state = state_of(snapshot, fresh_copy(before, scratch.path(), 0));

  // The dry run: the state after the change, the number of operations and the run time.
  const auto dry_dir = fresh_copy(before, scratch.path(), 1);
  const auto step_copies = scratch / "steps";
  stdfs::create_directories(step_copies);
  auto dry = proc::run_capture(writer_command("write", writer, dry_dir).env("PELLMORA_STEP_COPIES", step_copies.string()),
                               kBound);
  if (!dry.status.success()) throw std::runtime_error("write " + writer + ": " + dry.err);
  // Skips the first line, then reads word, number, word, number: "a 12 b 3400" gives 12 operations
  // and 3400 microseconds. The words themselves are not checked.
  std::istringstream words(dry.out.substr(dry.out.find('\n') + 1));
  std::string word;
  long micros = 0;
  words >> word >> report.counted_points >> word >> micros;
  const std::string new_state = state_of(snapshot, dry_dir);
  // If both states read alike in an ordinary plan, the comparison could not tell a finished change
  // from one that never began. A settling plan needs the opposite, as its snapshot completes the
  // change.
  if ((old_state == new_state) != plan.snapshot_settles)
    throw std::runtime_error(writer + (plan.snapshot_settles ? ": the snapshot does not settle the change"
                                                             : ": the change leaves the state as it was"));
  std::set<std::string> allowed{old_state, new_state};
  for (const auto& step : stdfs::directory_iterator(step_copies)) allowed.insert(state_of(snapshot, step.path()));
  report.runs = 1;

  auto judge = [&](const stdfs::path& dir, const std::string& where) {
    const std::string now = state_of(snapshot, dir);
    if (!allowed.contains(now)) report.faults.push_back(where + ": " + describe(now, allowed));
    // Each folder goes once judged, so hundreds of runs do not pile up copies on the disk.
    stdfs::remove_all(dir);
  };

  // Folders run-0 and run-1 are taken by the old state and the dry run; the count carries on
  // through both loops so that names stay unique.
  std::size_t run = 2;
  for (std::size_t k = 1; k <= report.counted_points; ++k, ++run) {
    const auto dir = fresh_copy(before, scratch.path(), run);
    auto c = writer_command("write", writer, dir);
    c.env("PELLMORA_KILL_AT", std::to_string(k));
    auto out = proc::run_capture(c, kBound);
    ++report.runs;
    // A child that ended by itself counts as a run but not as a kill, and its folder is judged all
    // the same.
    if (out.status.signal() == SIGKILL) ++report.kills;
    judge(dir, "after operation " + std::to_string(k));
  }

  // Random instants within the run time, which the load of the machine stretches or shrinks:
  // a child that ended before its kill narrows the window, a killed one widens it again. Up to
  // three tries per kill asked for.
  std::mt19937_64 random(plan.seed);
  // A fifth more than the dry run took, so 1000 µs gives 1200, and at least 1 to keep the range
  // valid.
  double window = std::max<double>(1, micros + micros / 5.0);
  std::size_t random_kills = 0;
  for (std::size_t tries = 0; random_kills < plan.random_kills && tries < 3 * plan.random_kills; ++tries, ++run) {
    const auto dir = fresh_copy(before, scratch.path(), run);
    auto child = proc::spawn(writer_command("write", writer, dir));
    ++report.runs;
    const long at = std::uniform_int_distribution<long>(0, static_cast<long>(window))(random);
    // The delay counts from the child's "ready" line, which keeps process start-up out of the
    // window. Without that line the kill follows at once.
    if (read_ready(child)) std::this_thread::sleep_for(std::chrono::microseconds(at));
    child.kill_group(SIGKILL);
    auto status = child.wait_for(kBound);
    if (!status) throw std::runtime_error(writer + ": a killed child did not end");
    if (status->signal() == SIGKILL) {
      ++report.kills;
      ++random_kills;
      // With a dry run of 1000 µs, a window of 1200 grows to 1260 after a kill and shrinks to 960
      // after a miss. The cap of four run times, here 4000, stops a long row of kills from
      // stretching it without end.
      window = std::min(window * 1.05, 4.0 * std::max<long>(micros, 1));
    } else {
      window = std::max(1.0, window * 0.8);
    }
    judge(dir, "at " + std::to_string(at) + " µs");
  }
  return report;
}

}  // namespace pm::test
