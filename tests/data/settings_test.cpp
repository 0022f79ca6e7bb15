// The settings store on real files: where documents live, typed and raw access, the
// modification time, the one-time attachment, the pending deletions, the pruning, damaged files
// and concurrent writers.
#include "data/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/fs/fs.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/log/log.hpp"
#include "data/option_profiles.hpp"
#include "support/file_size_limit.hpp"
#include "support/temp_dir.hpp"

namespace pm::data {
namespace {

namespace stdfs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

// Members are built in declaration order: the temporary directory, the path inside it, then the
// manager on that path. Reordering them would build the manager from a path that is not set yet.
// The log capture is there so that a test can also prove silence, not only messages.
class Store : public testing::Test {
 protected:
  test::TempDir root;
  stdfs::path folder = root / "settings";
  SettingsManager settings{folder};
  log::Capture logs;

  // The temporary directory helper takes paths relative to its own root, while the manager hands
  // out full paths, so both helpers convert before they call it.
  std::string read(const stdfs::path& p) const { return root.read(stdfs::relative(p, root.path())); }
  // Tests call this before any settings folder exists, so they rely on the helper making the
  // parent folders. It is how a test plants a document without going through the manager.
  void write(const stdfs::path& p, const std::string& text) const { root.write(stdfs::relative(p, root.path()), text); }
  std::vector<std::string> warnings() const { return logs.messages(log::Level::Warn); }
};

// Letters, digits, '-' and '_' give an account its own folder. An id with a dot, an empty id, a
// path step or a reserved Windows device name is not an error: it falls back to the machine
// document, the same one used when no account is given. All such ids therefore share one document.
TEST_F(Store, DocumentsLiveInTheAccountFolderOnlyForFolderSafeIds) {
  const std::pair<AccountId, stdfs::path> cases[] = {
      {std::nullopt, folder / "user_settings.json"},
      {"user-01_X", folder / "user-01_X" / "user_settings.json"},
      {"a.b", folder / "user_settings.json"},
      {"", folder / "user_settings.json"},
      {"../x", folder / "user_settings.json"},
      {"CON", folder / "user_settings.json"},
  };
  for (const auto& [account, path] : cases) {
    EXPECT_EQ(settings.user_settings_path(account), path) << account.value_or("<none>");
    // The deletion list follows the document into whichever folder was chosen, so the fallback for
    // unsafe ids applies to both files alike.
    EXPECT_EQ(settings.deletions_path(account), path.parent_path() / "user_settings.deletions.json");
  }
  // Asking for a path must have no effect on disk; the folder appears with the first write.
  EXPECT_FALSE(stdfs::exists(folder));
}

TEST_F(Store, TypedSaveWritesTheWholeDocumentAndLoadReadsItBack) {
  UserSettings doc;
  doc.global.loopCount = 2;
  doc.hunts["7"].aggression = "fight";
  ASSERT_TRUE(settings.save_user_settings("acc", doc).ok());
  EXPECT_EQ(settings.load_user_settings("acc"), doc);
  // The save went to one account, so the machine document is still absent and reads as defaults.
  EXPECT_EQ(settings.load_user_settings(std::nullopt), UserSettings{});
  EXPECT_EQ(read(folder / "acc" / "user_settings.json"), user_settings_text(doc));
  // The text is first written to a ".tmp" file in the same folder, so a finished save must leave
  // none behind.
  for (const auto& e : stdfs::directory_iterator(folder / "acc")) EXPECT_THAT(e.path().filename().string(), testing::Not(StartsWith(".tmp")));
}

TEST_F(Store, ADamagedDocumentReadsAsDefaultAndIsSetAsideBeforeTheNextSave) {
  UserSettings doc;
  doc.global.loopMode = true;
  doc.circuits["3"].loopCount = 9;
  const std::string full = user_settings_text(doc);
  const std::string cut = full.substr(0, full.size() / 2);  // a write that stopped half way
  const stdfs::path path = settings.user_settings_path(std::nullopt);
  write(path, cut);

  EXPECT_EQ(settings.load_user_settings(std::nullopt), UserSettings{});
  EXPECT_EQ(read(path), cut) << "reading changes nothing";

  BotOptionsData hunt;
  hunt.loopCount = 1;
  // Saving one entry reads the whole document, changes that entry and writes everything back. The
  // cut text reads as defaults, so the new document holds hunt 7 alone; the old loopMode and
  // circuit 3 survive only in the ".corrupt" copy checked below.
  ASSERT_TRUE(save_settings(settings, std::nullopt, "hunt", "7", hunt).ok());
  EXPECT_EQ(read(folder / "user_settings.json.corrupt"), cut);
  UserSettings expected;
  expected.hunts["7"] = hunt;
  EXPECT_EQ(settings.load_user_settings(std::nullopt), expected);
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_THAT(warnings()[0], StartsWith("⚠️ Réglages illisibles mis de côté (" + (folder / "user_settings.json.corrupt").string() + ") : "));

  // A second damaged version does not overwrite the first one set aside.
  write(path, "{oops");
  ASSERT_TRUE(save_settings(settings, std::nullopt, "hunt", "8", hunt).ok());
  EXPECT_EQ(read(folder / "user_settings.json.corrupt"), cut);
  // The first free name is taken: ".corrupt" is in use, so the second copy gets the suffix ".1".
  EXPECT_EQ(read(folder / "user_settings.json.corrupt.1"), "{oops");
}

// This text is valid JSON, but a null where the typed reader wants a map makes the whole document
// unreadable to it. A typed save then keeps the full text aside, including the hunt entry that was
// well formed.
TEST_F(Store, AMisShapedDocumentIsSetAsideToo) {
  const stdfs::path path = settings.user_settings_path("acc");
  write(path, R"({"sequences":null,"hunts":{"1":{"loopMode":true}}})");
  ASSERT_TRUE(save_app_settings(settings, "acc", AppSettings{}, nullptr).ok());
  EXPECT_EQ(read(folder / "acc" / "user_settings.json.corrupt"), R"({"sequences":null,"hunts":{"1":{"loopMode":true}}})");
  EXPECT_TRUE(settings.load_user_settings("acc").app.has_value());
}

TEST_F(Store, BlobReadsAnyJsonAndRefusesBrokenText) {
  // An absent document reads as an empty object and not as an error, so a caller can't tell the
  // two apart from this value.
  EXPECT_EQ(settings.load_user_settings_blob("acc")->dump(), "{}");
  write(settings.user_settings_path("acc"), " [1] ");
  EXPECT_EQ(settings.load_user_settings_blob("acc")->dump(), "[1]");
  write(settings.user_settings_path("acc"), "{\"a\":");
  const auto broken = settings.load_user_settings_blob("acc");
  ASSERT_FALSE(broken.ok());
  EXPECT_THAT(broken.error(), StartsWith("❌ Parse user_settings.json : "));
  std::filesystem::remove(settings.user_settings_path("acc"));
  // A directory at the document's path exists but can't be read as a file. This reaches the read
  // error, which has another prefix than the parse error above.
  std::filesystem::create_directories(settings.user_settings_path("acc"));
  EXPECT_THAT(settings.load_user_settings_blob("acc").error(), StartsWith("❌ Lecture user_settings.json : "));
}

TEST_F(Store, BlobWriteReplacesTheDocumentIndentedAndKeepsItsOrder) {
  // The keys are deliberately not in alphabetical order, so sorting them on the way through would
  // show. The output uses two spaces of indent, keeps empty containers on one line and has no
  // newline at the end.
  ASSERT_TRUE(settings.write_user_settings_blob("acc", json::parse(R"({"hunts":{"9":{}},"global":{"loopMode":true},"x":[]})")).ok());
  EXPECT_EQ(read(settings.user_settings_path("acc")),
            "{\n  \"hunts\": {\n    \"9\": {}\n  },\n  \"global\": {\n    \"loopMode\": true\n  },\n  \"x\": []\n}");
  const UserSettings typed = settings.load_user_settings("acc");
  EXPECT_EQ(typed.global.loopMode, true);
  EXPECT_EQ(typed.hunts.count("9"), 1u);

  // The blob path does not require an object: a bare string becomes the whole document. The typed
  // reader can't use it and gives defaults.
  ASSERT_TRUE(settings.write_user_settings_blob("acc", "text").ok());
  EXPECT_EQ(read(settings.user_settings_path("acc")), "\"text\"");
  EXPECT_EQ(settings.load_user_settings("acc"), UserSettings{});
}

// Whatever JSON the blob path wrote is its own: the next blob write replaces it without a copy
// and without a warning. Only text that is not JSON at all is set aside.
TEST_F(Store, BlobWriteSetsAsideOnlyTextThatIsNotJson) {
  // The four texts all parse, yet the typed reader would refuse them, for example for a null map
  // or a loopMode that is a string. They separate "not JSON" from "not the expected shape", and
  // only the first matters to the blob writer.
  for (const std::string before : {R"({"sequences":null})", "[1]", "\"text\"", R"({"global":{"loopMode":"yes"}})"}) {
    SCOPED_TRACE(before);
    write(settings.user_settings_path("acc"), before);
    ASSERT_TRUE(settings.write_user_settings_blob("acc", json::parse(before)).ok());
    // The first write replaces the text planted by hand, the second replaces the manager's own
    // output. Neither may leave a copy. The comparison below is on parsed values because a write
    // changes the spacing.
    ASSERT_TRUE(settings.write_user_settings_blob("acc", json::parse(before)).ok());
    EXPECT_EQ(json::parse(read(settings.user_settings_path("acc"))), json::parse(before));
  }
  EXPECT_THAT(warnings(), IsEmpty());
  for (const auto& e : stdfs::directory_iterator(folder / "acc"))
    EXPECT_THAT(e.path().filename().string(), testing::Not(testing::HasSubstr(".corrupt")));

  write(settings.user_settings_path("acc"), "{\"global\":");
  ASSERT_TRUE(settings.write_user_settings_blob("acc", json::parse("{}")).ok());
  EXPECT_EQ(read(folder / "acc" / "user_settings.json.corrupt"), "{\"global\":");
  EXPECT_EQ(warnings().size(), 1u);
}

// A document that exists but cannot be read is neither damaged nor absent: every writer answers
// the error and leaves it (and the folder) exactly as it was.
TEST_F(Store, AnUnreadableDocumentIsNeitherReplacedNorSetAside) {
  const stdfs::path path = settings.user_settings_path("acc");
  write(path, R"({"global":{"loopCount":4}})");
  // The second constructor argument replaces the function that reads files. It fails for this one
  // path and passes the others to the real reader, so the error comes from reading alone while the
  // file on disk stays intact and can be compared afterwards.
  SettingsManager failing{folder, [path](const stdfs::path& p) -> std::optional<std::string> {
                            if (p == path) throw std::system_error(EIO, std::generic_category(), "read");
                            return fs::read_file(p);
                          }};
  // The system's own text for EIO is asked for here, so the expectation does not depend on how a
  // platform words it.
  const std::string expected = "❌ Réglages illisibles non mis de côté : " + std::generic_category().message(EIO);
  BotOptionsData hunt;
  hunt.loopCount = 1;
  EXPECT_EQ(failing.save_user_settings("acc", UserSettings{}).error(), expected);
  EXPECT_EQ(save_settings(failing, "acc", "hunt", "7", hunt).error(), expected);
  EXPECT_EQ(save_app_settings(failing, "acc", AppSettings{}, nullptr).error(), expected);
  EXPECT_EQ(failing.write_user_settings_blob("acc", json::Value::object()).error(), expected);
  EXPECT_THAT(failing.load_user_settings_blob("acc").error(), StartsWith("❌ Lecture user_settings.json : "));
  // The readers answer the error too: defaults shown for an unreadable document would be taken
  // for the user's values.
  const std::string unreadable = "❌ Réglages illisibles : " + std::generic_category().message(EIO);
  EXPECT_EQ(failing.read_user_settings("acc").error(), unreadable);
  EXPECT_EQ(load_settings(failing, "acc", "hunt", "7").error(), unreadable);
  EXPECT_EQ(load_scope_settings(failing, "acc", "hunt").error(), unreadable);
  EXPECT_EQ(failing.read_user_settings(std::nullopt).value(), UserSettings{}) << "another document reads as before";
  EXPECT_EQ(read(path), R"({"global":{"loopCount":4}})");
  EXPECT_THAT(warnings(), IsEmpty());
  // The same for the pending-deletion list beside it: never set aside, never rewritten.
  const stdfs::path list = failing.deletions_path("acc");
  write(list, R"(["circuit:1"])");
  // This second manager fails on the list and not on the document, so the list's handling is
  // tested by itself.
  SettingsManager failing_list{folder, [list](const stdfs::path& p) -> std::optional<std::string> {
                                 if (p == list) throw std::system_error(EIO, std::generic_category(), "read");
                                 return fs::read_file(p);
                               }};
  // These two calls are judged by the file alone. Treating the failed read as an empty list would
  // make the addition write "circuit:2" over "circuit:1", and the pending deletion would be lost.
  failing_list.add_pending_deletions("acc", {"circuit:2"});
  failing_list.remove_pending_deletions("acc", {"circuit:1"});
  EXPECT_EQ(read(list), R"(["circuit:1"])");
  // Listing the whole folder also catches stray ".corrupt" copies and temporary files, which a
  // check of the two known names would miss.
  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(folder / "acc")) names.push_back(e.path().filename().string());
  EXPECT_THAT(names, testing::UnorderedElementsAre("user_settings.json", "user_settings.deletions.json"));
}

TEST_F(Store, BlobWriteFailuresNameTheStep) {
  // A plain file occupies the folder's name, so creating the directory fails before there is
  // anything to write. The file must survive the attempt.
  write(folder / "acc", "a file where the account folder belongs");
  const auto mkdir = settings.write_user_settings_blob("acc", json::Value::object());
  ASSERT_FALSE(mkdir.ok());
  EXPECT_THAT(mkdir.error(), StartsWith("❌ mkdir : "));
  EXPECT_EQ(read(folder / "acc"), "a file where the account folder belongs");

  ASSERT_TRUE(settings.write_user_settings_blob("other", json::parse(R"({"a":1})")).ok());
  {
    // The document already saved takes 12 bytes and fits the limit of 16; the new one needs 39 and
    // does not. The block ends the limit before the checks that follow. Inside it, the local
    // result named write hides the fixture's helper of the same name.
    test::FileSizeLimit limit(16);
    const auto write = settings.write_user_settings_blob("other", json::parse(R"({"a":"a longer text than allowed"})"));
    ASSERT_FALSE(write.ok());
    // The path in the message is that of the temporary file, which shows that the failure came
    // before the real document was touched. That is why the old text is still complete below.
    EXPECT_THAT(write.error(), testing::MatchesRegex(R"(❌ write tempfile : File too large at path ".*/other/\.tmp[A-Za-z0-9]{6}")"));
  }
  EXPECT_EQ(read(settings.user_settings_path("other")), "{\n  \"a\": 1\n}");
  for (const auto& e : stdfs::directory_iterator(folder / "other")) EXPECT_THAT(e.path().filename().string(), testing::Not(StartsWith(".tmp")));
}

TEST_F(Store, TypedSaveFailureAnswersTheSystemMessageAndKeepsTheDocument) {
  ASSERT_TRUE(settings.save_user_settings("acc", UserSettings{}).ok());
  const std::string before = read(settings.user_settings_path("acc"));
  UserSettings bigger;
  bigger.hunts["1"] = {};
  // The limit is derived from the saved text, so it still fits if the default document changes
  // size. The same document would pass with 10 bytes to spare, and only the added hunt entry goes
  // over. The typed save answers the bare system message, without the step prefix of the blob
  // write.
  test::FileSizeLimit limit(before.size() + 10);
  EXPECT_EQ(settings.save_user_settings("acc", bigger).error(), "File too large");
  EXPECT_EQ(read(settings.user_settings_path("acc")), before);
}

TEST_F(Store, ModificationTimeInMilliseconds) {
  // An absent document is a successful answer holding no time, not an error, hence the result is
  // opened first and the optional compared after.
  EXPECT_EQ(*settings.user_settings_mtime("acc"), std::nullopt);
  const stdfs::path path = settings.user_settings_path("acc");
  write(path, "{}");
  // The first entry is the access time and the second the modification time. 1'000'000'000 s
  // become 1'000'000'000'000 ms, and 123'456'789 ns add 123 ms; the remaining 456'789 ns do not
  // appear in the answer.
  const timespec times[2] = {{1'000'000'000, 123'456'789}, {1'000'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(*settings.user_settings_mtime("acc"), std::optional<std::uint64_t>(1'000'000'000'123));
}

// --- attachment of the machine document ---------------------------------------------------------

TEST_F(Store, FirstSignInTakesTheMachineDocumentOnce) {
  write(folder / "user_settings.json", R"({"global":{"loopCount":4}})");
  write(folder / "user_settings.deletions.json", R"(["hunt:1"])");
  settings.attach_machine_settings_to_account("first");
  EXPECT_EQ(read(folder / "first" / "user_settings.json"), R"({"global":{"loopCount":4}})");
  EXPECT_FALSE(stdfs::exists(folder / "user_settings.json"));
  EXPECT_TRUE(stdfs::exists(folder / ".cloisonne-par-compte"));
  EXPECT_EQ(read(folder / "user_settings.deletions.json"), R"(["hunt:1"])") << "the list stays where it was";
  EXPECT_THAT(logs.messages(log::Level::Info), ElementsAre("✅ Réglages de la machine rattachés au compte connecté"));

  // A machine document can appear again after the first attachment. The marker left by that
  // attachment keeps it from going to the next account, and not even a folder is made for that
  // account.
  write(folder / "user_settings.json", R"({"global":{"loopCount":5}})");
  settings.attach_machine_settings_to_account("second");
  EXPECT_FALSE(stdfs::exists(folder / "second"));
  EXPECT_EQ(read(folder / "user_settings.json"), R"({"global":{"loopCount":5}})");
}

TEST_F(Store, AttachmentCases) {
  struct Case {
    const char* name;
    std::string account;
    bool machine_doc;
    bool account_doc;
    bool marker_before;
    bool moved;
    bool marker_after;
  };
  // An account's own document wins over the machine's. With no machine document the marker is
  // still written, so one created later will not be attached. An id that is not folder-safe leaves
  // no marker, which keeps the attachment open for a later account. No row expects a move; the
  // test above covers that.
  const Case cases[] = {
      {"account has its own", "acc", true, true, false, false, true},
      {"no machine document", "acc", false, false, false, false, true},
      {"id not folder-safe", "a.b", true, false, false, false, false},
      {"marker already there", "acc", true, false, true, false, true},
  };
  for (const auto& c : cases) {
    // Each row gets a fresh directory and manager in place of the fixture's, because a marker
    // written by one row would decide the next.
    test::TempDir dir;
    SettingsManager s(dir / "settings");
    stdfs::create_directories(dir / "settings");
    if (c.machine_doc) dir.write("settings/user_settings.json", "{\"m\":1}");
    if (c.account_doc) dir.write("settings/" + c.account + "/user_settings.json", "{\"a\":1}");
    if (c.marker_before) dir.write("settings/.cloisonne-par-compte", "");
    s.attach_machine_settings_to_account(c.account);
    EXPECT_EQ(stdfs::exists(dir / "settings" / ".cloisonne-par-compte"), c.marker_after) << c.name;
    EXPECT_EQ(stdfs::exists(dir / "settings" / "user_settings.json"), c.machine_doc && !c.moved) << c.name;
    if (c.account_doc) {
      EXPECT_EQ(dir.read("settings/" + c.account + "/user_settings.json"), "{\"a\":1}") << c.name;
    }
  }
}

TEST_F(Store, FailedAttachmentWritesNoMarkerAndIsTriedAgain) {
  write(folder / "user_settings.json", "{}");
  write(folder / "acc", "a file where the account folder belongs");
  settings.attach_machine_settings_to_account("acc");
  // Writing the marker here would close the attachment for good with the document still
  // unattached. Without it, the second call below succeeds as soon as the obstacle is gone.
  EXPECT_FALSE(stdfs::exists(folder / ".cloisonne-par-compte"));
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_THAT(warnings()[0], StartsWith("⚠️ Dossier de réglages du compte non créé : "));

  stdfs::remove(folder / "acc");
  settings.attach_machine_settings_to_account("acc");
  EXPECT_EQ(read(folder / "acc" / "user_settings.json"), "{}");
  EXPECT_TRUE(stdfs::exists(folder / ".cloisonne-par-compte"));
}

// Once the damaged text is set aside there is nothing left to attach, so this counts as done and
// the marker is written, unlike the failed folder creation above.
TEST_F(Store, ADamagedMachineDocumentIsSetAsideInsteadOfAttached) {
  write(folder / "user_settings.json", "{\"global\":");
  settings.attach_machine_settings_to_account("acc");
  EXPECT_EQ(read(folder / "user_settings.json.corrupt"), "{\"global\":");
  EXPECT_FALSE(stdfs::exists(folder / "acc" / "user_settings.json"));
  EXPECT_TRUE(stdfs::exists(folder / ".cloisonne-par-compte"));
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_THAT(warnings()[0], StartsWith("⚠️ Réglages illisibles mis de côté ("));
}

// --- pending deletions ----------------------------------------------------------------------------

TEST_F(Store, PendingDeletionsAreAddedOnceAndWrittenCompactly) {
  // The repeated key is dropped and the order of first appearance is kept. The file has no spaces,
  // which the next test uses to detect a rewrite.
  settings.add_pending_deletions(std::nullopt, {"circuit:12", "sequence:7", "circuit:12"});
  EXPECT_EQ(read(folder / "user_settings.deletions.json"), R"(["circuit:12","sequence:7"])");
  EXPECT_THAT(settings.load_pending_settings_deletions(std::nullopt), ElementsAre("circuit:12", "sequence:7"));
  EXPECT_THAT(settings.load_pending_settings_deletions("acc"), IsEmpty());

  settings.add_pending_deletions("acc", {"hunt:1"});
  EXPECT_EQ(read(folder / "acc" / "user_settings.deletions.json"), R"(["hunt:1"])");
}

TEST_F(Store, UnchangedListsAreNotRewritten) {
  const stdfs::path list = folder / "user_settings.deletions.json";
  // The extra spaces are a tell-tale: the manager writes lists compactly, so if they survive, the
  // file was not rewritten. The three calls add a key already present, remove one that is absent,
  // and remove nothing.
  write(list, R"([ "circuit:12" ])");
  settings.add_pending_deletions(std::nullopt, {"circuit:12"});
  settings.remove_pending_deletions(std::nullopt, {"sequence:7"});
  settings.remove_pending_deletions(std::nullopt, {});
  EXPECT_EQ(read(list), R"([ "circuit:12" ])");
  // Removing the last key deletes the file; an empty list is not written as "[]".
  settings.remove_pending_deletions(std::nullopt, {"circuit:12"});
  EXPECT_FALSE(stdfs::exists(list));
}

TEST_F(Store, ADamagedListReadsAsEmptyAndIsSetAsideBeforeItIsReplaced) {
  const stdfs::path list = folder / "user_settings.deletions.json";
  write(list, R"({"circuit:12":true})");
  EXPECT_THAT(settings.load_pending_settings_deletions(std::nullopt), IsEmpty());
  EXPECT_THAT(warnings(), ElementsAre("⚠️ Suppressions de réglages illisibles, liste vide : invalid type: map, expected a sequence"));
  // The damaged list reads as empty, so there is nothing to remove and no change to write. Only
  // the addition further down changes the list, and that is when the old text is set aside.
  settings.remove_pending_deletions(std::nullopt, {"circuit:12"});
  EXPECT_EQ(read(list), R"({"circuit:12":true})") << "stays until a change replaces it";

  settings.add_pending_deletions(std::nullopt, {"hunt:7"});
  EXPECT_EQ(read(list), R"(["hunt:7"])");
  EXPECT_EQ(read(folder / "user_settings.deletions.json.corrupt"), R"({"circuit:12":true})");
}

// --- pruning ----------------------------------------------------------------------------------------

constexpr const char* kPruneDoc =
    R"({"circuits":{"12":{},"3":{}},"sequences":{"5":{}},"circuit_sequences":{"12_5":{},"3_5":{},"125_1":{}}})";

TEST_F(Store, PruningCircuitsRemovesTheirEntriesAndNotesThem) {
  write(settings.user_settings_path("acc"), kPruneDoc);
  // Circuit 12 owns its entry in circuits and the pair "12_5". The key "125_1" begins with the
  // same digits but not with "12_", so it stays. The circuit's own key is noted before its pairs,
  // and the log counts both kinds together: 1 + 1 = 2.
  settings.prune_deleted_entity_settings("acc", PrunedKind::Circuits, {"12"});
  EXPECT_EQ(settings.load_user_settings_blob("acc")->dump(),
            R"({"circuits":{"3":{}},"sequences":{"5":{}},"circuit_sequences":{"3_5":{},"125_1":{}}})");
  EXPECT_THAT(settings.load_pending_settings_deletions("acc"), ElementsAre("circuit:12", "circuit_sequence:12_5"));
  EXPECT_THAT(logs.messages(log::Level::Info), ElementsAre("🧹 2 entrée(s) de réglages retirée(s) (circuits supprimés)"));
}

TEST_F(Store, PruningSequencesRemovesEveryCircuitSequenceEndingWithThem) {
  write(settings.user_settings_path("acc"), kPruneDoc);
  // For a sequence the match is on the last part: "12_5" and "3_5" end with "_5", while "125_1"
  // does not. With the sequence itself that makes 3 entries. The emptied sequences map stays in
  // the document as {}.
  settings.prune_deleted_entity_settings("acc", PrunedKind::Sequences, {"5"});
  EXPECT_EQ(settings.load_user_settings_blob("acc")->dump(),
            R"({"circuits":{"12":{},"3":{}},"sequences":{},"circuit_sequences":{"125_1":{}}})");
  EXPECT_THAT(settings.load_pending_settings_deletions("acc"),
              ElementsAre("sequence:5", "circuit_sequence:12_5", "circuit_sequence:3_5"));
  EXPECT_THAT(logs.messages(log::Level::Info), ElementsAre("🧹 3 entrée(s) de réglages retirée(s) (séquences supprimées)"));
}

TEST_F(Store, PruningThatFindsNothingTouchesNothing) {
  // As with the lists, the unusual spacing would not survive a rewrite. The calls cover an unknown
  // id, no ids, an account without a document and a document that is not an object, all of them
  // without a log line.
  const std::string spaced = R"({ "circuits": {"3": {}} })";
  write(settings.user_settings_path("acc"), spaced);
  settings.prune_deleted_entity_settings("acc", PrunedKind::Circuits, {"4"});
  settings.prune_deleted_entity_settings("acc", PrunedKind::Circuits, {});
  settings.prune_deleted_entity_settings("other", PrunedKind::Circuits, {"3"});
  EXPECT_EQ(read(settings.user_settings_path("acc")), spaced);
  EXPECT_FALSE(stdfs::exists(settings.user_settings_path("other")));
  write(settings.user_settings_path("arr"), "[1]");
  settings.prune_deleted_entity_settings("arr", PrunedKind::Circuits, {"3"});
  EXPECT_TRUE(logs.records().empty());
  EXPECT_FALSE(stdfs::exists(settings.deletions_path("acc")));

  write(settings.user_settings_path("bad"), "{");
  settings.prune_deleted_entity_settings("bad", PrunedKind::Circuits, {"3"});
  ASSERT_EQ(warnings().size(), 1u);
  // The warning carries the same parse error that a blob read of this text returns, placed after a
  // prefix saying which kind of pruning did not happen.
  EXPECT_THAT(warnings()[0], StartsWith("⚠️ Réglages non retirés (circuits supprimés) : ❌ Parse user_settings.json : "));
}

TEST(CircuitSequenceEntries, MatchTheDeletedIdAtTheirOwnEnd) {
  struct Case {
    PrunedKind kind;
    std::vector<std::string> ids;
    const char* before;
    const char* after;
    std::vector<std::string> removed;
  };
  // A key is removed when an id is one whole part at the proper end: first for circuits, last for
  // sequences. So circuit 12 takes "12_7" and "12_7_3" but leaves "123_7", "7_12" and the lone
  // "12", which has no separator. Case counts, and the remaining keys keep their order, as A, B
  // and C show.
  const Case cases[] = {
      {PrunedKind::Circuits, {"12"}, R"({"12_7":1,"12_7_3":2,"123_7":3,"7_12":4,"12":5})", R"({"123_7":3,"7_12":4,"12":5})",
       {"circuit_sequence:12_7", "circuit_sequence:12_7_3"}},
      {PrunedKind::Sequences, {"7"}, R"({"12_7":1,"3_12_7":2,"12_77":3,"7_12":4,"7":5})", R"({"12_77":3,"7_12":4,"7":5})",
       {"circuit_sequence:12_7", "circuit_sequence:3_12_7"}},
      {PrunedKind::Circuits, {"1", "2"}, R"({"A":0,"1_2":1,"B":0,"2_1":2,"C":0})", R"({"A":0,"B":0,"C":0})",
       {"circuit_sequence:1_2", "circuit_sequence:2_1"}},
      {PrunedKind::Circuits, {"ab"}, R"({"AB_1":1,"ab_1":2})", R"({"AB_1":1})", {"circuit_sequence:ab_1"}},
      {PrunedKind::Sequences, {}, R"({"1_2":1})", R"({"1_2":1})", {}},
  };
  for (const auto& c : cases) {
    json::Value object = json::parse(c.before);
    // The list starts with an entry to prove that the function appends to what the caller passed
    // and does not clear it; pruning can then gather keys from several maps.
    std::vector<std::string> removed{"earlier"};
    remove_circuit_sequence_entries(object, c.ids, c.kind, removed);
    EXPECT_EQ(object.dump(), c.after) << c.before;
    std::vector<std::string> expected{"earlier"};
    expected.insert(expected.end(), c.removed.begin(), c.removed.end());
    EXPECT_EQ(removed, expected) << c.before;
  }
}

// The key is the type, a colon and the id. An empty id, a type without entries of its own such as
// "global", or another letter case gives no key at all.
TEST(SettingsEntryKey, OnlyForTheSixTypesAndAnId) {
  EXPECT_EQ(settings_entry_key("hunt", "7"), "hunt:7");
  EXPECT_EQ(settings_entry_key("circuit_sequence", "1_2"), "circuit_sequence:1_2");
  EXPECT_EQ(settings_entry_key("hunt", ""), std::nullopt);
  EXPECT_EQ(settings_entry_key("global", "7"), std::nullopt);
  EXPECT_EQ(settings_entry_key("Hunt", "7"), std::nullopt);
}

// --- concurrent writers -----------------------------------------------------------------------------

TEST_F(Store, ConcurrentSavesOfOneDocumentLoseNoUpdate) {
  constexpr int kThreads = 8;
  constexpr std::uint32_t kSaves = 500;
  // Hunt and circuit appear twice on purpose: threads 3 and 6, and threads 1 and 7, write
  // different ids in the same map, while the others meet only in the shared document.
  const char* types[] = {"sequence", "circuit", "circuit_sequence", "hunt", "dungeon", "zaap_tour", "hunt", "circuit"};
  // Each thread appends to its own vector, so no lock is needed, and the vectors are read only
  // after the joins.
  std::vector<std::string> failures[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is copied because the loop goes on changing it while the threads run; the rest is
    // shared by reference and outlives them through the joins.
    threads.emplace_back([&, t] {
      const std::string id = "t" + std::to_string(t);
      for (std::uint32_t k = 1; k <= kSaves; ++k) {
        BotOptionsData options;
        options.loopCount = k;
        if (auto r = save_settings(settings, "acc", types[t], id, options); !r) failures[t].push_back(r.error());
        // Only this thread writes this entry: a writer that read the document before this save
        // and wrote it afterwards would have taken it back.
        const UserSettings now = settings.load_user_settings("acc");
        // The map is a pointer into the loaded document, so that document must stay a named local
        // for as long as the pointer is used.
        const ProfileMap* map = scope_map(now, types[t]);
        if (!map->count(id) || map->at(id).loopCount != k) failures[t].push_back("lost save " + std::to_string(k));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_THAT(failures[t], IsEmpty()) << t;

  UserSettings doc = settings.load_user_settings("acc");
  for (int t = 0; t < kThreads; ++t) {
    const ProfileMap* map = scope_map(doc, types[t]);
    ASSERT_TRUE(map->count("t" + std::to_string(t))) << t;
    EXPECT_EQ(map->at("t" + std::to_string(t)).loopCount, kSaves) << t;
  }
  // A warning here would mean that some save found unreadable text and set it aside, for instance
  // a half-written document.
  EXPECT_TRUE(warnings().empty());
}

TEST_F(Store, ConcurrentPrunesAndSavesLoseNothing) {
  constexpr int kRounds = 150;
  std::thread saver([&] {
    for (int k = 0; k < kRounds; ++k) ASSERT_TRUE(save_settings(settings, "acc", "hunt", std::to_string(k), {}).ok());
  });
  std::thread pruner([&] {
    for (int k = 0; k < kRounds; ++k) {
      const std::string id = "c" + std::to_string(k);
      ASSERT_TRUE(save_settings(settings, "acc", "circuit_sequence", id + "_1", {}).ok());
      ASSERT_TRUE(save_settings(settings, "acc", "circuit", id, {}).ok());
      // Each round saves a pair and its circuit, then prunes both while the other thread rewrites
      // the same document. Ids are new in each round, so a leftover entry would mean that a save
      // brought back what a prune had removed.
      settings.prune_deleted_entity_settings("acc", PrunedKind::Circuits, {id});
    }
  });
  saver.join();
  pruner.join();
  const UserSettings doc = settings.load_user_settings("acc");
  EXPECT_EQ(doc.hunts.size(), static_cast<std::size_t>(kRounds));
  EXPECT_TRUE(doc.circuits.empty());
  EXPECT_TRUE(doc.circuit_sequences.empty());
  // Each round notes two keys, for example "circuit:c0" and "circuit_sequence:c0_1", so 150 rounds
  // give 300.
  EXPECT_EQ(settings.load_pending_settings_deletions("acc").size(), static_cast<std::size_t>(2 * kRounds));
}

}  // namespace
}  // namespace pm::data
