// One game settings file rewritten with a patch and its previous copy.
#include "dofus/game_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "game_file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace pm::dofus {
namespace {

namespace stdfs = std::filesystem;
using namespace testing;
using json::Value;

// Rewrites a settings file with a JSON patch in a temporary folder, then compares the bytes of the
// file and of its previous copy with literal text. A failure test runs the same patch through file
// operations that fail at one chosen step and checks the error kind, the start of its text and the
// unchanged file. The merge tests need no disk: they pass parsed values to the preset and zaap
// merges and compare compact JSON, so key order counts too.
stdfs::path previous_of(const stdfs::path& p) { return testing::side(p, ".pellmora-previous"); }

TEST(ApplyPatch, KeysReplacedInPlaceNewOnesAppendedOldBytesKept) {
  test::TempDir dir;
  const auto file = dir.path() / "Shared" / "dofus.json";
  // Starts with a UTF-8 byte order mark and is written on one line, so the rewrite has to accept
  // the mark and the previous copy can be told apart from reformatted JSON.
  const std::string old = "\xEF\xBB\xBF{\"a\": {\"value\": 1}, \"b\": {\"value\": 2.5}, \"c\": 3}";
  put(file, old);
  // The patch names "z" before "a", yet "a" keeps its first place and "z" goes last. The whole
  // value under "a" is replaced: {"value": 1} becomes {"value": {}}.
  ASSERT_FALSE(apply_patch_to_file(file, Value::parse(R"({"z":{"value":[]},"a":{"value":{}}})")));
  EXPECT_EQ(bytes_of(file), "{\n  \"a\": {\n    \"value\": {}\n  },\n  \"b\": {\n    \"value\": 2.5\n  },\n  \"c\": 3,\n"
                            "  \"z\": {\n    \"value\": []\n  }\n}");
  EXPECT_EQ(bytes_of(previous_of(file)), old) << "the exact old bytes, mark included";
  // Taken before the second patch, because that patch replaces both the file and its previous
  // copy.
  const std::string first = bytes_of(file);
  ASSERT_FALSE(apply_patch_to_file(file, Value::parse(R"({"c":4})")));
  EXPECT_EQ(bytes_of(previous_of(file)), first) << "the previous copy holds what the first rewrite wrote";

  const auto fresh = dir.path() / "Accounts" / "x" / "dofus.json";
  // Only the parent folder is made here; the file itself is left for the patch to create.
  stdfs::create_directories(fresh.parent_path());
  ASSERT_FALSE(apply_patch_to_file(fresh, Value::parse(R"({"k":1})")));
  EXPECT_EQ(bytes_of(fresh), "{\n  \"k\": 1\n}");
  EXPECT_FALSE(stdfs::exists(previous_of(fresh))) << "a file that did not exist gets no previous copy";
}

TEST(ApplyPatch, AFileThatCannotBeExaminedReadOrCopiedIsLeftAlone) {
  test::TempDir dir;
  const auto file = dir.path() / "dofus.json";
  const std::string old = R"({"a":1})";
  const auto eio = std::make_error_code(std::errc::io_error);
  struct Case {
    const char* name;
    std::string content;  // "" with a setup below
    // Empty for the cases where the content itself is refused; these run with the system's file
    // operations.
    std::optional<FailingGameFileOps> ops;
    GameFileError::Kind kind;
    std::string text_start;
  };
  std::vector<Case> cases;
  cases.push_back({"metadata error", old, FailingGameFileOps("metadata", file, eio), GameFileError::Kind::Read,
                   "Erreur lecture " + file.string() + ": "});
  cases.push_back({"read error", old, FailingGameFileOps("read", file, eio), GameFileError::Kind::Read,
                   "Erreur lecture " + file.string() + ": "});
  // The failing path is the previous copy, not the file, so the same "write" operation gives
  // Backup here and Write in the next case.
  cases.push_back({"copy fails", old, FailingGameFileOps("write", previous_of(file), eio), GameFileError::Kind::Backup,
                   "Backup échoué pour " + file.string() + ": "});
  cases.push_back({"write fails", old, FailingGameFileOps("write", file, eio), GameFileError::Kind::Write,
                   "Erreur écriture " + file.string() + ": "});
  cases.push_back({"root is an array", "[1]", std::nullopt, GameFileError::Kind::Unreadable,
                   "Fichier illisible " + file.string() + ": la racine n'est pas un objet JSON"});
  cases.push_back({"not JSON", "{nope", std::nullopt, GameFileError::Kind::Unreadable, "Fichier illisible "});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a previous copy, so nothing left by an earlier case can affect it.
    stdfs::remove(previous_of(file));
    put(file, c.content);
    // The cast gives both branches the base type; without it the conditional would mix a derived
    // type with the base.
    const GameFileOps& ops = c.ops ? static_cast<const GameFileOps&>(*c.ops) : system_game_file_ops();
    auto err = apply_patch_to_file(file, Value::parse(R"({"a":2})"), nullptr, ops);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->kind, c.kind);
    // Only the start is compared, since the system's own message follows it in the I/O cases.
    EXPECT_TRUE(err->text().starts_with(c.text_start)) << err->text();
    EXPECT_EQ(bytes_of(file), c.content) << "untouched";
  }
  // A symbolic-link loop in place of the file: an error other than "not found".
  stdfs::remove(file);
  // The link points to itself, so following it fails with a loop error. Treating that as a missing
  // file would let the patch write over the link.
  stdfs::create_symlink(file, file);
  auto err = apply_patch_to_file(file, Value::parse(R"({"a":2})"));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind, GameFileError::Kind::Read);
  // is_symlink looks at the link itself, whereas a check that follows it would fail on the loop.
  EXPECT_TRUE(stdfs::is_symlink(file));
}

TEST(ApplyPatch, SavedPresetsMergeByNameAndGiveFreeUids) {
  const Value patch = Value::parse(R"({"value":[{"presetName":"Farm","uid":0},{"presetName":"Combat","uid":1}]})");
  const Value player = Value::parse(
      R"({"value":[{"presetName":"Farm","uid":4},{"presetName":"Mine","uid":1},{"presetName":"Other"},{"uid":-3},{"presetName":"Keep","uid":9}],"extra":1})");
  // Patch presets come first and replace the player's "Farm". "Mine" loses uid 1 to "Combat" and
  // gets 2, "Other" has none and gets 3, -3 becomes 4, and the free 9 is kept. The player's
  // "extra" is dropped.
  EXPECT_EQ(json::to_compact(merge_saved_presets(player, patch)),
            R"({"value":[{"presetName":"Farm","uid":0},{"presetName":"Combat","uid":1},{"presetName":"Mine","uid":2},)"
            R"({"presetName":"Other","uid":3},{"uid":4},{"presetName":"Keep","uid":9}]})");
  EXPECT_EQ(json::to_compact(merge_saved_presets(Value(), Value())), R"({"value":[]})");
}

TEST(ApplyPatch, ZaapSelectionLayersPatchOverPlayerOverTemplate) {
  const Value templ = Value::parse(R"({"value":{"favoriteZaaps":[1,2],"sort":"name","showUnknownZaap":true},"kind":"t"})");
  const Value player = Value::parse(R"({"value":{"favoriteZaaps":[77],"sort":"distance"},"own":1})");
  const Value patch = Value::parse(R"({"value":{"showUnknownZaap":false}})");
  // Key order follows the template, with the player's "own" added at the end.
  EXPECT_EQ(json::to_compact(merge_zaap_selection(player, patch, templ)),
            R"({"value":{"favoriteZaaps":[77],"sort":"distance","showUnknownZaap":false},"kind":"t","own":1})");
  EXPECT_EQ(json::to_compact(merge_zaap_selection(Value(), patch, templ)),
            R"({"value":{"favoriteZaaps":[],"sort":"name","showUnknownZaap":false},"kind":"t"})")
      << "the template's favourites are never carried over";
}

}  // namespace
}  // namespace pm::dofus
