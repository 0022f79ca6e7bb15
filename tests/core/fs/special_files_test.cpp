// What the shared file helpers do with files that are not plain files, with other processes
// holding a lock, and with the modes and leftovers of atomic rewrites.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include <fstream>

#include "core/fs/file_lock.hpp"
#include "core/fs/fs.hpp"
#include "support/temp_dir.hpp"

namespace pm::fs {
namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// when the next line runs.
void put(const stdfs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The error code read_regular_file throws for `path`, or none when it answers.
std::optional<std::error_code> refusal_of(const stdfs::path& path, std::uint64_t limit) {
  // A missing file also ends in "none", because read_regular_file reports it without throwing; the
  // test below checks that case on its own.
  try {
    (void)read_regular_file(path, limit);
    return std::nullopt;
  } catch (const std::system_error& e) {
    return e.code();
  }
}

TEST(ReadRegularFile, RefusesAtOnceWhatIsNoPlainFileAndWhatIsTooLong) {
  test::TempDir dir;
  const auto fifo = dir / "fifo", zero = dir / "zero", folder = dir / "folder", big = dir / "big", ok = dir / "ok";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer ever opens it: a blocking open would hang
  // Reading /dev/zero never comes to an end, so the kind of file must be judged by the link's
  // target before any reading.
  stdfs::create_symlink("/dev/zero", zero);
  stdfs::create_directory(folder);
  // One byte past the limit of 1000 used below.
  put(big, std::string(1001, 'x'));
  put(ok, "{}");
  const struct {
    stdfs::path path;
    std::optional<std::error_code> refusal;
  } cases[] = {
      {fifo, make_error_code(FileRefusal::NotRegular)},
      {zero, make_error_code(FileRefusal::NotRegular)},
      {folder, make_error_code(FileRefusal::NotRegular)},
      {big, make_error_code(FileRefusal::TooLarge)},
      {ok, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_of(c.path, 1000), c.refusal) << c.path;
  EXPECT_EQ(make_error_code(FileRefusal::NotRegular).message(), "pas un fichier ordinaire");
  EXPECT_EQ(read_regular_file(ok, 1000), "{}");
  EXPECT_EQ(read_regular_file(dir / "missing", 1000), std::nullopt) << "only not found is absent";
}

// A temporary file starts with a mode of its own, so the writer has to carry over the old one.
// 0444 works as well, since a rename needs write permission on the folder and not on the file.
TEST(AtomicWrite, KeepsTheModeOfTheFileItReplaces) {
  test::TempDir dir;
  for (const mode_t mode : {0444, 0600, 0640, 0755}) {
    const auto file = dir / ("m" + std::to_string(mode));
    put(file, "old");
    // Sets the mode explicitly, because the one given at creation depends on the umask. It comes
    // after the first write, which a mode of 0444 would otherwise stop.
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    write_file_atomically(file, "new");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask strips the file type bits and leaves the permission and special bits.
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mode;
    EXPECT_EQ(read_file(file), "new");
  }
}

// A leftover is a plain file named ".tmp" plus exactly six letters or digits. The other names miss
// by one detail each: five characters, seven, no dot, a dash. ".tmpFolder" and ".tmpLinkkk" fit
// the pattern but are a folder and a link.
TEST(SweepTemporaryFiles, RemovesOnlyOldLeftoversOfTheAtomicWriter) {
  test::TempDir dir;
  for (const char* name : {".tmpAb12Cd", ".tmpZZZZZZ", ".tmpshort", ".tmpAb12Cd7", "tmpAb12Cd", ".tmp-ab12c", "keep.json"})
    put(dir / name, "x");
  stdfs::create_directory(dir / ".tmpFolder");
  stdfs::create_symlink(dir / "keep.json", dir / ".tmpLinkkk");
  // With a minimum age of an hour the new files are too young. This call has to come first, as the
  // next one, without an age, removes them.
  EXPECT_EQ(sweep_temporary_files(dir.path(), 3600s), 0u) << "a fresh file may be a live writer's";
  EXPECT_EQ(sweep_temporary_files(dir.path()), 2u);
  for (const char* kept : {".tmpshort", ".tmpAb12Cd7", "tmpAb12Cd", ".tmp-ab12c", "keep.json", ".tmpFolder", ".tmpLinkkk"})
    EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(dir / kept))) << kept;
  EXPECT_FALSE(stdfs::exists(dir / ".tmpAb12Cd"));
  EXPECT_EQ(sweep_temporary_files(dir / "missing"), 0u);
}

// The lock is taken in a forked child, since the rule under test is between processes. Killing the
// child shows that the kernel releases the lock with its holder, even though the lock file itself
// stays behind.
TEST(FileLock, HoldsAgainstAnotherProcessUntilReleasedOrItsHolderDies) {
  test::TempDir dir;
  const auto path = dir / "writer.lock";
  // The child reports through this pipe once it has tried for the lock. Without that the parent
  // could get there first and find the lock free.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  // The child must not return into the test framework: it would run the remaining tests a second
  // time and delete the parent's folder.
  if (holder == 0) {
    auto held = FileLock::acquire(path, 1000ms);
    char c = held.ok() ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();  // killed below, still holding the lock
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto refused = FileLock::acquire(path, 50ms);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), path.string() + " : verrou tenu par un autre processus");
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  // waitpid has returned by now, so the holder is certainly gone and its lock with it.
  auto taken = FileLock::acquire(path, 1000ms);
  ASSERT_TRUE(taken.ok()) << taken.error();
  EXPECT_TRUE(taken->held());
  ::close(ready[0]);
  ::close(ready[1]);

  // The link's target does not exist, so an open that followed the link would create it; the last
  // check shows that this did not happen.
  stdfs::create_symlink(dir / "elsewhere", dir / "link.lock");
  EXPECT_FALSE(FileLock::acquire(dir / "link.lock", 0ms).ok()) << "never created through a link";
  EXPECT_FALSE(stdfs::exists(dir / "elsewhere"));
}

}  // namespace
}  // namespace pm::fs
