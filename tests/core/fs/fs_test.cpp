/*
 * Checks the basic file helpers on real temporary folders: which names may become a path
 * component, how whole files are replaced and read, how a damaged file is moved aside, and which
 * paths count as inside a root. The replacement tests share one rule: after a failure the old
 * target is untouched and no ".tmp" file is left. Failures are provoked with real conditions, such
 * as a file size limit or a folder in the target's place, not with fakes.
 */
#include "core/fs/fs.hpp"

#include <gtest/gtest.h>

#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace pm::fs {
namespace {

// The limit is 64 bytes. Windows device names are refused in any case, but only as the whole name
// and with the digits 1 to 9: "LPT9" is refused, while "com0", "com10" and "conx" pass.
TEST(SafePathComponent, AcceptsOnlyPlainFolderNames) {
  struct Case {
    std::string text;
    bool safe;
  };
  const Case cases[] = {
      {"", false},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"user-01_X", true},
      {"a.b", false},
      {"a b", false},
      {"\xC3\xA9t\xC3\xA9", false},  // accented letters
      {"../x", false},
      {"a/b", false},
      {"a\\b", false},
      {"c:", false},
      {"CON", false},
      {"Nul", false},
      {"aux", false},
      {"prn", false},
      {"com1", false},
      {"LPT9", false},
      {"com0", true},
      {"com10", true},
      {"conx", true},
      {"con1", true},
      {"lpt0", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_path_component(c.text), c.safe) << "'" << c.text << "'";
}

TEST(AtomicWrite, ReplacesContentAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const auto target = dir / "settings.json";
  write_file_atomically(target, "old");
  write_file_atomically(target, "new content");
  EXPECT_EQ(dir.read("settings.json"), "new content");
  // One entry means that the target alone is left: a temporary file forgotten by either write
  // would make it two.
  int entries = 0;
  for (auto& e : stdfs::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST(AtomicWrite, AWriteCutShortKeepsTheOldFileWhole) {
  test::TempDir dir;
  const auto target = dir / "f.json";
  write_file_atomically(target, "old");
  {
    test::FileSizeLimit full_disk(1024);  // writes past 1 KiB fail, as on a full disk
    try {
      // 4096 bytes against a limit of 1024, so the write fails part way. The old content survives
      // because the target is replaced only once the new file is complete.
      write_file_atomically(target, std::string(4096, 'n'));
      ADD_FAILURE() << "the cut write was reported as done";
    } catch (const AtomicWriteError& e) {
      // The error tells at which step it failed; here it must be the write and not the later
      // rename.
      EXPECT_EQ(e.step(), AtomicWriteError::Step::Write);
      EXPECT_EQ(e.code(), std::errc::file_too_large);
    }
  }
  EXPECT_EQ(dir.read("f.json"), "old");
  for (auto& e : stdfs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".tmp")) << e.path();
}

TEST(AtomicWrite, FailedRenameRemovesTheTemporaryFile) {
  test::TempDir dir;
  dir.write("target/inside.txt", "kept");  // the target is a folder: the rename over it fails
  EXPECT_THROW(write_file_atomically(dir / "target", "x"), std::system_error);
  EXPECT_EQ(dir.read("target/inside.txt"), "kept");
  for (auto& e : stdfs::directory_iterator(dir.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".tmp")) << e.path();
}

// The writer does not create missing folders, so a mistyped path gives an error and leaves nothing
// behind.
TEST(AtomicWrite, MissingFolderIsAnErrorNotAPartialFile) {
  test::TempDir dir;
  EXPECT_THROW(write_file_atomically(dir / "nope" / "f.json", "x"), std::system_error);
  EXPECT_FALSE(stdfs::exists(dir / "nope"));
}

TEST(ReadFile, TellsMissingFromPresent) {
  test::TempDir dir;
  EXPECT_EQ(read_file(dir / "absent"), std::nullopt);
  // The length is given because the text holds a NUL byte; without it the string would end after
  // "a". Reading must return all three bytes.
  dir.write("present", std::string("a\0b", 3));
  EXPECT_EQ(read_file(dir / "present"), std::string("a\0b", 3));
}

// The first copy gets the plain suffix and the next one a number, so the evidence of earlier
// damage is kept. The file is moved, not copied: its old name is free afterwards.
TEST(SetAside, NeverOverwritesAnEarlierCopy) {
  test::TempDir dir;
  dir.write("s.json", "first damage");
  EXPECT_EQ(set_aside(dir / "s.json"), dir / "s.json.corrupt");
  dir.write("s.json", "second damage");
  EXPECT_EQ(set_aside(dir / "s.json"), dir / "s.json.corrupt.1");
  EXPECT_EQ(dir.read("s.json.corrupt"), "first damage");
  EXPECT_EQ(dir.read("s.json.corrupt.1"), "second damage");
  EXPECT_FALSE(stdfs::exists(dir / "s.json"));
  dir.write("g.json", "x");
  // A given suffix takes the place of the default ".corrupt".
  EXPECT_EQ(set_aside(dir / "g.json", ".pellmora-corrupt"), dir / "g.json.pellmora-corrupt");
}

// Accepts relative paths and absolute ones that already lie under the root. The check looks at
// where a path really leads: "link.txt" stands inside the root but points to a file outside.
TEST(ResolveInside, RefusesEscapes) {
  test::TempDir dir;
  stdfs::create_directories(dir / "root" / "tiles");
  dir.write("root/tiles/a.png", "png");
  dir.write("secret.txt", "s");
  stdfs::create_symlink(dir / "secret.txt", dir / "root" / "link.txt");
  const auto root = dir / "root";
  EXPECT_TRUE(resolve_inside(root, "tiles/a.png").has_value());
  EXPECT_TRUE(resolve_inside(root, root / "tiles" / "a.png").has_value());
  EXPECT_FALSE(resolve_inside(root, "../secret.txt").has_value());
  EXPECT_FALSE(resolve_inside(root, "tiles/../../secret.txt").has_value());
  EXPECT_FALSE(resolve_inside(root, "link.txt").has_value());
  // A sibling whose name merely begins like the root's; by its text alone it would seem to lie
  // inside.
  EXPECT_FALSE(resolve_inside(root, dir / "rootx").has_value());
}

}  // namespace
}  // namespace pm::fs
