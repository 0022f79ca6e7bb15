#pragma once
// Crash safety of a writer: runs it in a child process (tests/hosts/crash_writer_host, started
// through core/proc like every other child) and kills it with SIGKILL at many instants, then
// looks at what is on disk.
//
// The kill points: right after each write, fsync and rename the writer makes (counted in a dry
// run), then at random instants within the writer's run time. After every kill the folder's
// state, as `snapshot` reads it, must be exactly the state before the change or the state
// after it (for a change made of steps, the state after one of its steps); anything else (a
// torn file, a missing one, an error) is reported.
//
// A writer joins by adding its prepare and write steps to the host's table under a name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pm::test {

// What a folder holds, as a text two states compare by (a file's bytes, a document read back,
// a database's rows). May throw: the exception's text is reported as a fault.
using Snapshot = std::function<std::string(const std::filesystem::path& dir)>;

struct KillPlan {
  std::size_t random_kills = 300;
  std::uint64_t seed = 27;
  // The snapshot finishes an interrupted change itself, as the next start does (a database's
  // migrations): the states before and after read alike, and every kill must read as them.
  bool snapshot_settles = false;
};

struct KillReport {
  std::size_t counted_points = 0;  // writes, fsyncs and renames of the dry run
  std::size_t kills = 0;           // children killed before they ended
  std::size_t runs = 0;            // children started (killed or not), the dry run included
  std::vector<std::string> faults; // "after operation 3: <state>" / "at 120 µs: <state>"
};

KillReport kill_writer(const std::string& writer, const Snapshot& snapshot, const KillPlan& plan = {});

// The bytes of `file` ("<missing>" when it does not exist).
std::string file_bytes(const std::filesystem::path& file);

}  // namespace pm::test
