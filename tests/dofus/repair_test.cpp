// Damaged game settings files: repaired from the newest healthy copy, or set aside.
#include "dofus/repair.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/fs/fs.hpp"
#include "core/log/log.hpp"
#include "dofus/profile_store.hpp"
#include "game_file_helpers.hpp"
#include "support/temp_dir.hpp"

namespace pm::dofus {
namespace {

namespace stdfs = std::filesystem;
using namespace testing;


// Each case runs in a fresh folder with one damaged or healthy account file, and checks the
// outcome, both files on disk, the log and what was reported.
TEST(RepairIfUnreadable, TheOutcomesOfADamagedFile) {
  struct Case {
    const char* name;
    const char* content;
    bool running;
    const char* previous;   // nullptr: none
    const char* backup;     // in .backup/g/3.0/<key>; nullptr: none
    // A larger number is a newer file. The two values matter only when both copies exist.
    int previous_age, backup_age;
    const char* fail_op;    // injected failure, nullptr: none
    RepairOutcome::Kind kind;
    std::optional<RepairBlocked> reason;
    // For a blocked case this is only the start of the message, because the system's error text
    // may follow it.
    std::string message;    // blocked: the message; repaired: the label
    std::string after;      // the file's content afterwards ("<missing>")
    std::string corrupt;    // .pellmora-corrupt afterwards
  };
  const std::string label = "Accounts/*/dofus.json";
  // The newest healthy copy wins: previous 10 against backup 20 takes the backup, 30 against 10
  // the previous copy, and 10 against 10 the backup. "{}" is accepted as the file itself but not
  // as a healthy copy, hence MustRecreate. When the restore fails, the damaged bytes end up both
  // in the file and in its .pellmora-corrupt copy, so the game's file is not left missing.
  const Case cases[] = {
      {"an object", R"({"a":1})", false, nullptr, nullptr, 0, 0, nullptr, RepairOutcome::Kind::Nothing, {}, "", R"({"a":1})", "<missing>"},
      {"an empty object", "{}", false, nullptr, nullptr, 0, 0, nullptr, RepairOutcome::Kind::Nothing, {}, "", "{}", "<missing>"},
      {"game running", "{bad", true, R"({"p":1})", nullptr, 0, 0, nullptr, RepairOutcome::Kind::Blocked,
       RepairBlocked::DofusRunning, label + " illisible, réparation à la fermeture de Dofus", "{bad", "<missing>"},
      {"previous copy", "{bad", false, R"({"p":1})", nullptr, 0, 0, nullptr, RepairOutcome::Kind::Repaired, {}, label,
       R"({"p":1})", "{bad"},
      {"newer backup", "[1]", false, R"({"p":1})", R"({"b":1})", 10, 20, nullptr, RepairOutcome::Kind::Repaired, {},
       label, R"({"b":1})", "[1]"},
      {"tie: the backup", "[1]", false, R"({"p":1})", R"({"b":1})", 10, 10, nullptr, RepairOutcome::Kind::Repaired, {},
       label, R"({"b":1})", "[1]"},
      {"newer previous copy", "[1]", false, R"({"p":1})", R"({"b":1})", 30, 10, nullptr, RepairOutcome::Kind::Repaired,
       {}, label, R"({"p":1})", "[1]"},
      {"no healthy copy", "{bad", false, "{}", nullptr, 0, 0, nullptr, RepairOutcome::Kind::Blocked,
       RepairBlocked::MustRecreate, label + " illisible et sans copie saine, Dofus doit le recréer", "<missing>", "{bad"},
      {"set-aside fails", "{bad", false, nullptr, nullptr, 0, 0, "rename", RepairOutcome::Kind::Blocked,
       RepairBlocked::Inaccessible, label + " illisible, réparation impossible : ", "{bad", "<missing>"},
      {"restore fails", "{bad", false, R"({"p":1})", nullptr, 0, 0, "write", RepairOutcome::Kind::Blocked,
       RepairBlocked::Inaccessible, label + " illisible, réparation impossible : ", "{bad", "{bad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const DofusPaths paths = dofus_paths_from_root(dir.path());
    const auto file = paths.accountsDir / "77" / "dofus.json";
    // The version has to match the 3.0 folder in which the backup is put below, as backups are
    // looked up by version.
    put(dir.path() / "version", "3.0");
    put(file, c.content);
    if (c.previous) {
      put(side(file, ".pellmora-previous"), c.previous);
      age(side(file, ".pellmora-previous"), c.previous_age);
    }
    if (c.backup) {
      const auto b = dir.path() / ".backup" / "g" / "3.0" / "Accounts" / "77" / "dofus.json";
      put(b, c.backup);
      age(b, c.backup_age);
    }
    // The optional lives outside the if because ops refers to the object inside it until the
    // repair has run. Cases without a failure use the real file operations.
    std::optional<FailingGameFileOps> failing;
    if (c.fail_op) failing.emplace(c.fail_op, file, std::make_error_code(std::errc::io_error));
    const GameFileOps& ops = failing ? static_cast<const GameFileOps&>(*failing) : system_game_file_ops();
    log::Capture logs;
    std::vector<std::string> reports;  // what reaches the error-tracking service
    set_repair_report_sink([&](const std::string& m) { reports.push_back(m); });
    const auto r = repair_if_unreadable(paths, file, c.running, ops);
    // The sink holds a reference to this round's reports, so it is removed before that list goes
    // out of scope.
    set_repair_report_sink(nullptr);
    // Only a repair or a set-aside without a healthy copy is reported. A running game or a failed
    // operation leaves the list empty, although both still log a warning. The label has a star in
    // place of account 77, so the number stays out of the report.
    std::vector<std::string> expected_reports;
    if (r.kind == RepairOutcome::Kind::Repaired) expected_reports = {"Fichier Dofus illisible : " + label + " restauré"};
    if (c.reason == RepairBlocked::MustRecreate)
      expected_reports = {"Fichier Dofus illisible : " + label + " mis de côté, sans copie saine"};
    EXPECT_EQ(reports, expected_reports);
    EXPECT_EQ(r.kind, c.kind);
    if (c.reason) {
      EXPECT_EQ(r.reason, *c.reason);
    }
    if (r.kind == RepairOutcome::Kind::Blocked) {
      EXPECT_TRUE(r.message.starts_with(c.message)) << r.message;
    }
    if (r.kind == RepairOutcome::Kind::Repaired) {
      EXPECT_EQ(r.label, c.message);
    }
    EXPECT_EQ(bytes_of(file), c.after);
    EXPECT_EQ(bytes_of(side(file, ".pellmora-corrupt")), c.corrupt);
    bool warned = false;
    for (const auto& m : logs.messages(log::Level::Warn)) warned = warned || m.starts_with("⚠️ " + label + " illisible (");
    // Every damaged case warns, whatever its outcome; a readable file, the empty object included,
    // must not.
    EXPECT_EQ(warned, c.kind != RepairOutcome::Kind::Nothing);
  }
}

TEST(RepairIfUnreadable, AnEarlierSetAsideCopyIsKeptAndPendingFollowsTheFile) {
  test::TempDir dir;
  const DofusPaths paths = dofus_paths_from_root(dir.path());
  const auto file = paths.sharedDofusJson;
  put(file, "{first");
  // With no copy to restore, the damaged file is moved away. The file missing while its set-aside
  // copy exists is what corrupt_copy_pending answers true to.
  EXPECT_EQ(repair_if_unreadable(paths, file, false).reason, RepairBlocked::MustRecreate);
  EXPECT_TRUE(corrupt_copy_pending(file));
  put(file, "{second");
  EXPECT_FALSE(corrupt_copy_pending(file)) << "the game made the file again";
  EXPECT_EQ(repair_if_unreadable(paths, file, false).reason, RepairBlocked::MustRecreate);
  // The newest damage takes the plain name and the earlier one gets a number, the same order as
  // for the profile marker.
  EXPECT_EQ(bytes_of(side(file, ".pellmora-corrupt")), "{second");
  EXPECT_EQ(bytes_of(side(file, ".pellmora-corrupt.1")), "{first") << "two damages keep both copies";

  // A file that cannot be read is no damaged file; one whose metadata fails is not missing.
  put(file, R"({"a":1})");
  // The content is healthy and only the read fails, so the answer is Inaccessible. Its message
  // starts with the full path, not with the label used for damaged files.
  FailingGameFileOps no_read("read", file, std::make_error_code(std::errc::io_error));
  const auto r = repair_if_unreadable(paths, file, false, no_read);
  EXPECT_EQ(r.reason, RepairBlocked::Inaccessible);
  EXPECT_TRUE(r.message.starts_with(file.string() + " inaccessible : ")) << r.message;
  stdfs::remove(file);
  // The file is gone and its set-aside copy is there, so it is pending. If the metadata cannot be
  // read, absence is not proven and the answer must be false, as the two checks show.
  FailingGameFileOps no_stat("metadata", file, std::make_error_code(std::errc::io_error));
  EXPECT_FALSE(corrupt_copy_pending(file, no_stat));
  EXPECT_TRUE(corrupt_copy_pending(file));
}

TEST(QuietRepair, OnlyPutsBackAHealthyCopy) {
  test::TempDir dir;
  const DofusPaths paths = dofus_paths_from_root(dir.path());
  const auto file = paths.sharedPresetJson;
  put(file, "{bad");
  // Unlike repair_if_unreadable, this does not move a damaged file away when there is no copy to
  // put back.
  quiet_repair(paths, file);
  EXPECT_EQ(bytes_of(file), "{bad") << "without a copy the file stays where it is";
  put(side(file, ".pellmora-previous"), R"({"ok":true})");
  quiet_repair(paths, file);
  EXPECT_EQ(bytes_of(file), R"({"ok":true})");
  // A path outside the game folder gets one fixed label, so no part of that path shows up in it.
  EXPECT_EQ(game_file_label(dir.path(), "/elsewhere/x.json"), "fichier hors de Dofus");
  EXPECT_EQ(std::string(repair_blocked_text(RepairBlocked::MustRecreate)), "mustRecreate");
}

}  // namespace
}  // namespace pm::dofus
