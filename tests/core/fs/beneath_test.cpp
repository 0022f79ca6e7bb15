// Reading and removing beneath a folder: links are never followed (on the way or inside), ".."
// never climbs out, and failures of the system calls (injected) come back with their reason.
#include "core/fs/beneath.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/temp_dir.hpp"

namespace pm::fs {
namespace {

namespace stdfs = std::filesystem;

// Both ways of resolving: openat2 where the kernel has it, and the component walk.
class Beneath : public testing::TestWithParam<bool> {
 protected:
  const BeneathOps& ops() const { return GetParam() ? BeneathOps::system() : BeneathOps::without_openat2(); }
  test::TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  stdfs::path root = dir / "root";
  // Puts a secret beside the root and two links to it inside, one to the folder and one to the
  // file. Code that follows either link would read or delete something outside the root, which the
  // tests can see.
  void SetUp() override {
    dir.write("root/a/b/file.txt", "line 1\nline 2\n");
    dir.write("outside/secret.txt", "secret");
    stdfs::create_directory_symlink(dir / "outside", root / "a" / "link");
    stdfs::create_symlink(dir / "outside" / "secret.txt", root / "a" / "b" / "linked.txt");
  }
};

// Absent means that nothing is there, which includes a path going on below a plain file, as
// "a/b/file.txt/x" does. Refused means that something is there but is a link, a folder or a
// special file, or that the path climbs out.
TEST_P(Beneath, ReadsRegularFilesOnlyAndNeverThroughALink) {
  using S = BeneathRead::Status;
  struct Case {
    const char* path;
    S status;
  } cases[] = {{"a/b/file.txt", S::Ok},      {"a/b/missing.txt", S::Absent}, {"a/nope/file.txt", S::Absent},
               {"a/b/linked.txt", S::Refused}, {"a/link/secret.txt", S::Refused}, {"a/../../outside/secret.txt", S::Refused},
               {"a/b", S::Refused},           {"a/b/file.txt/x", S::Absent}};
  for (const auto& c : cases) {
    const auto r = read_file_beneath(root, c.path, 1 << 20, ops());
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.status == S::Ok) EXPECT_EQ(r.bytes, "line 1\nline 2\n");
    else EXPECT_EQ(r.bytes, "") << c.path;
  }
  ::mkfifo((root / "a" / "pipe").c_str(), 0600);
  // A plain open of a FIFO for reading waits until a writer comes, and none ever does here.
  EXPECT_EQ(read_file_beneath(root, "a/pipe", 10, ops()).status, S::Refused);  // answered at once, not blocked
}

TEST_P(Beneath, ACapKeepsTheLastBytes) {
  const auto whole = read_file_beneath(root, "a/b/file.txt", 14, ops());
  EXPECT_FALSE(whole.truncated);
  EXPECT_EQ(whole.bytes, "line 1\nline 2\n");
  const auto tail = read_file_beneath(root, "a/b/file.txt", 8, ops());
  EXPECT_TRUE(tail.truncated);
  EXPECT_EQ(tail.bytes, "\nline 2\n");
}

TEST_P(Beneath, RemovesATreeAndOnlyUnlinksTheLinksInside) {
  dir.write("root/a/b/deep/er/x.bin", "x");
  // A link two levels down: the walk must unlink it as an entry and not descend into its target.
  stdfs::create_directory_symlink(dir / "outside", root / "a" / "b" / "deep" / "to-outside");
  const auto r = remove_tree_beneath(root, "a/b", ops());
  EXPECT_EQ(r.status, BeneathRemoval::Status::Removed) << r.error;
  EXPECT_FALSE(stdfs::exists(root / "a" / "b"));
  EXPECT_TRUE(stdfs::exists(root / "a"));
  EXPECT_EQ(dir.read("outside/secret.txt"), "secret");
  // Removing what is already gone has its own status, so a repeated removal can be told from a
  // failure.
  EXPECT_EQ(remove_tree_beneath(root, "a/b", ops()).status, BeneathRemoval::Status::Absent);
}

// Either status will do for these paths; what counts is that nothing is removed. Even "a/./b",
// which names an existing folder, is turned down because of its "." part, and the check on a/b
// below shows it is still there.
TEST_P(Beneath, RefusesALinkOrAFileAsTheFolder) {
  using S = BeneathRemoval::Status;
  dir.write("root/a/plain.txt", "p");
  for (const char* path : {"a/link", "a/plain.txt", "a/link/..", "../outside", "a/./b"}) {
    const auto r = remove_tree_beneath(root, path, ops());
    EXPECT_TRUE(r.status == S::Refused || r.status == S::Absent) << path << " " << r.error;
  }
  EXPECT_EQ(dir.read("outside/secret.txt"), "secret");
  EXPECT_EQ(dir.read("root/a/plain.txt"), "p");
  EXPECT_TRUE(stdfs::is_symlink(root / "a" / "link"));
  EXPECT_TRUE(is_folder_beneath(root, "a/b", ops()));
  EXPECT_FALSE(is_folder_beneath(root, "a/link", ops()));
  EXPECT_FALSE(is_folder_beneath(root, "a/plain.txt", ops()));
}

TEST_P(Beneath, InjectedFailuresComeBackWithTheirReason) {
  // Works on a copy of the table, so the replaced call does not leak into other tests.
  BeneathOps failing = ops();
  failing.pread = [](int, void*, std::size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  const auto read = read_file_beneath(root, "a/b/file.txt", 100, failing);
  EXPECT_EQ(read.status, BeneathRead::Status::Error);
  EXPECT_EQ(read.error, "Input/output error");

  BeneathOps busy = ops();
  // Fails for one name and hands the rest to the real call, so the walk gets as far as that file.
  // The error must then name both the call and the entry.
  busy.unlinkat = [](int dirfd, const char* name, int flags) {
    if (std::string_view(name) == "file.txt") {
      errno = EBUSY;
      return -1;
    }
    return ::unlinkat(dirfd, name, flags);
  };
  const auto removal = remove_tree_beneath(root, "a/b", busy);
  EXPECT_EQ(removal.status, BeneathRemoval::Status::Error);
  EXPECT_EQ(removal.error, "unlinkat file.txt: Device or resource busy");
  EXPECT_EQ(dir.read("root/a/b/file.txt"), "line 1\nline 2\n");
}

// Unlinking takes away the name at once; the open descriptor keeps the data alive until it is
// closed, without blocking the removal of the folder.
TEST_P(Beneath, AnOpenFileDoesNotHoldTheRemoval) {
  const int fd = ::open((root / "a" / "b" / "file.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(remove_tree_beneath(root, "a/b", ops()).status, BeneathRemoval::Status::Removed);
  ::close(fd);
}

// Runs each test above twice, once per way of resolving, and the parameter's name in the test name
// tells which one failed.
INSTANTIATE_TEST_SUITE_P(Resolution, Beneath, testing::Bool(),
                         [](const auto& info) { return info.param ? "openat2" : "component_walk"; });

}  // namespace
}  // namespace pm::fs
