// JSON object files: the reader's four cases and the atomic writers' exact output.
#include "core/fs/json_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/json/parse.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace pm::fs {
namespace {

using Kind = JsonObjectFile::Kind;

// Looks for the ".tmp" prefix that the atomic writers give their unfinished files, in this folder
// only and not in its subfolders.
bool has_temporary_file(const std::filesystem::path& folder) {
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().starts_with(".tmp")) return true;
  return false;
}

// Missing, Unreadable, Invalid and Object need to stay distinct, so that a caller does not take a
// damaged or locked file for one that was never written.
TEST(ReadJsonObjectFile, TellsItsFourCasesApart) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::string content;
    Kind kind;
    std::string invalid;  // start of the message for Invalid
  };
  // The parser itself refuses a byte order mark, so the reader has to drop it first; a file with
  // nothing after the mark is then empty text and a parse error. For the Object rows the expected
  // message is empty, and every string starts with that.
  const Case cases[] = {
      {"array.json", "[1,2]", Kind::Invalid, "la racine n'est pas un objet JSON"},
      {"bom.json", "\xEF\xBB\xBF{}", Kind::Object, ""},
      {"only-bom.json", "\xEF\xBB\xBF", Kind::Invalid, "JSON parse error"},
      {"broken.json", "{\"a\":", Kind::Invalid, "JSON parse error"},
      {"object.json", " {\"b\":1,\"a\":2} \n", Kind::Object, ""},
  };
  for (const auto& c : cases) {
    const auto got = read_json_object_file(dir.write(c.name, c.content));
    EXPECT_EQ(got.kind, c.kind) << c.name;
    EXPECT_TRUE(got.invalid.starts_with(c.invalid)) << c.name << ": " << got.invalid;
    // Reading must not repair or rewrite the file, not even to remove the byte order mark.
    EXPECT_EQ(dir.read(c.name), c.content) << "the reader changed " << c.name;
  }
  // Reads the file the loop has left in the folder. "b" stays before "a": members keep the order
  // of the file and are not sorted.
  EXPECT_EQ(read_json_object_file(dir / "object.json").object.dump(), R"({"b":1,"a":2})");
  EXPECT_EQ(read_json_object_file(dir / "missing.json").kind, Kind::Missing);

  // A folder exists under that name but cannot be read as a file, so it is neither Missing nor
  // Invalid, and the system's reason is passed on in "io".
  std::filesystem::create_directory(dir / "folder.json");
  const auto folder = read_json_object_file(dir / "folder.json");
  EXPECT_EQ(folder.kind, Kind::Unreadable);
  ASSERT_TRUE(folder.io.has_value());
  EXPECT_FALSE(folder.io->message.empty());
}

TEST(WriteJsonAtomically, WritesTheIndentedFormWithoutFinalLineBreak) {
  test::TempDir dir;
  // The writers return an error or nothing, so false means success.
  ASSERT_FALSE(write_json_pretty_atomically(dir / "empty.json", json::Value::object()));
  EXPECT_EQ(dir.read("empty.json"), "{}");

  ASSERT_FALSE(write_json_atomically(dir / "two.json", json::parse(R"({"a":1,"b":[]})")));
  EXPECT_EQ(dir.read("two.json"), "{\n  \"a\": 1,\n  \"b\": []\n}");

  // Writes over the object of the step before, with an array as root. Accented letters are written
  // as they are, quotes are escaped, and empty containers stay on one line.
  ASSERT_FALSE(write_json_atomically(dir / "two.json", json::parse(R"([true,"é\"",{"x":{}}])")));
  EXPECT_EQ(dir.read("two.json"), "[\n  true,\n  \"é\\\"\",\n  {\n    \"x\": {}\n  }\n]");
  EXPECT_FALSE(has_temporary_file(dir.path()));
}

TEST(WriteFileAtomically, FailuresLeaveTheTargetAndNoTemporaryFile) {
  test::TempDir dir;
  // A bare name has no folder part in which to put the temporary file, so it is refused before
  // anything is written. The check after it looks in the current directory, where such a file
  // would land.
  const auto no_folder = try_write_file_atomically("bare.json", "{}");
  ASSERT_TRUE(no_folder);
  EXPECT_EQ(no_folder->message, "chemin sans dossier");
  EXPECT_FALSE(std::filesystem::exists("bare.json"));

  // The folder is not created on the way; the system's own error code comes back.
  const auto missing = try_write_file_atomically(dir / "nope" / "x.json", "{}");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->code, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(std::filesystem::exists(dir / "nope"));

  // A folder in the target's place: the rename fails and the folder stays as it was.
  std::filesystem::create_directories(dir / "target.json" / "inside");
  const auto over_folder = try_write_file_atomically(dir / "target.json", "{}");
  ASSERT_TRUE(over_folder);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "target.json" / "inside"));
  EXPECT_FALSE(has_temporary_file(dir.path()));

  // The disk fills up while the temporary file is written.
  ASSERT_FALSE(try_write_file_atomically(dir / "kept.json", "{}"));
  {
    // The 2 bytes of "{}" were written before the limit. The new text has 27 bytes, so it breaks
    // off after 8.
    test::FileSizeLimit limit(8);
    const auto full = try_write_file_atomically(dir / "kept.json", R"({"a":"longer than allowed"})");
    ASSERT_TRUE(full);
    // The message names the temporary file, not the target: ".tmp" and six letters or digits.
    EXPECT_THAT(full->message, testing::MatchesRegex(R"(File too large at path ".*/\.tmp[A-Za-z0-9]{6}")"));
  }
  EXPECT_EQ(dir.read("kept.json"), "{}");
  EXPECT_FALSE(has_temporary_file(dir.path()));
}

// Applies to a member of the outermost object only. A "uid" deeper down, inside an array or as a
// plain string stays, and values that are not objects come back unchanged.
TEST(JsonWithoutUid, DropsOnlyTheObjectsUidMember) {
  EXPECT_EQ(json_without_uid(json::parse(R"({"uid":"x","name":"a"})")).dump(), R"({"name":"a"})");
  EXPECT_EQ(json_without_uid(json::parse(R"({"name":{"uid":1}})")).dump(), R"({"name":{"uid":1}})");
  EXPECT_EQ(json_without_uid(json::parse(R"([{"uid":1}])")).dump(), R"([{"uid":1}])");
  EXPECT_EQ(json_without_uid(json::parse(R"("uid")")).dump(), R"("uid")");
}

}  // namespace
}  // namespace pm::fs
