// Deleting a run (its rows in every table, then its folder) and reading its session.log, on a
// data root with real run folders, hostile folder paths, links and injected system failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <regex>

#include "core/log/log.hpp"
#include "data/sessions_db.hpp"
#include "stats/queries.hpp"
#include "stats/session_folder.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm::stats {
namespace {

namespace stdfs = std::filesystem;

// The bot's tables a run has rows in (the application adds the combat tables and harvests).
const std::vector<std::string> kBotTables = {
    "CREATE TABLE sessions (id TEXT PRIMARY KEY, status TEXT, folder_path TEXT, user_id TEXT)",
    "CREATE TABLE session_blocks (id INTEGER PRIMARY KEY, session_id TEXT)",
    "CREATE TABLE session_block_harvests (block_id INTEGER, resource_type TEXT)",
    "CREATE TABLE session_loops (session_id TEXT, loop_number INTEGER)",
    "CREATE TABLE session_time_buckets (session_id TEXT, bucket_start_ms INTEGER)",
    "CREATE TABLE session_map_pressure (session_id TEXT, map_id INTEGER)",
    "CREATE TABLE session_events (session_id TEXT, event_type TEXT)",
    "CREATE TABLE session_gain_samples (session_id TEXT, at_ms INTEGER)",
    "CREATE TABLE session_consumables (session_id TEXT, value INTEGER)",
    "CREATE TABLE session_sales (session_id TEXT, at TEXT, lot_id INTEGER)",
    "CREATE TABLE session_hunts (id INTEGER PRIMARY KEY, session_id TEXT)",
    "CREATE TABLE session_dungeons (id INTEGER PRIMARY KEY, session_id TEXT)",
    "CREATE TABLE session_combat_loot_v10_session (session_id TEXT, item_id INTEGER)",
};

// One row in each of the seventeen tables for run `id`; its block and combat ids are `n`.
std::vector<std::string> rows_of(const std::string& id, int n) {
  // The id is pasted into the SQL between quotes, so it must not contain a quote itself. `n`
  // serves as both block id and combat id and has to differ between runs, or their primary keys
  // would collide.
  const std::string q = "'" + id + "'", k = std::to_string(n);
  // The rows for block harvests, replays, combat loot and combat monsters hold only `n`, not the
  // run id. They belong to a run only through its block or its combat, which is what a complete
  // deletion has to follow.
  return {"INSERT INTO session_blocks VALUES (" + k + ", " + q + ")",
          "INSERT INTO session_block_harvests VALUES (" + k + ", 'ble')",
          "INSERT INTO session_loops VALUES (" + q + ", 1)",
          "INSERT INTO session_time_buckets VALUES (" + q + ", 1)",
          "INSERT INTO session_map_pressure VALUES (" + q + ", 1)",
          "INSERT INTO session_events VALUES (" + q + ", 'pause')",
          "INSERT INTO session_gain_samples VALUES (" + q + ", 1)",
          "INSERT INTO session_harvests (session_id, resource_type, count) VALUES (" + q + ", 'ble', 1)",
          "INSERT INTO session_consumables VALUES (" + q + ", 1)",
          "INSERT INTO session_sales VALUES (" + q + ", 't', 1)",
          "INSERT INTO session_hunts (session_id) VALUES (" + q + ")",
          "INSERT INTO session_dungeons (session_id) VALUES (" + q + ")",
          "INSERT INTO session_combats (id, session_id) VALUES (" + k + ", " + q + ")",
          "INSERT INTO session_combat_replays VALUES (" + k + ", 1, 1, x'00')",
          "INSERT INTO session_combat_loot (combat_id, item_id, quantity) VALUES (" + k + ", 1, 1)",
          "INSERT INTO session_combat_monsters (combat_id, monster_id) VALUES (" + k + ", 1)",
          "INSERT INTO session_combat_loot_v10_session VALUES (" + q + ", 1)"};
}

// Each test starts with three runs that have both rows and a folder: r1 and r2 belong to u1, r3 to
// u2. All three folders lie under u1's directory, because folder() fixes that part of the path, so
// only the user_id column marks r3 as another account's.
struct SessionFiles : testing::Test {
  test::TempDir dir;
  stdfs::path root = dir / "root";
  stdfs::path db_file = root / "sessions" / "sessions.db";
  stdfs::path folder(const std::string& run) const { return root / "sessions" / "u1" / "2026-12-19" / run; }
  StatsCall call(std::optional<std::string> user = "u1") const { return {db_file, std::move(user), {}}; }

  void SetUp() override {
    // SQLite creates a missing database file but not its directory, so this comes first.
    stdfs::create_directories(root / "sessions");
    test::build_database(db_file, kBotTables);
    // Has to run before add_run, which also inserts into tables that kBotTables doesn't create,
    // such as session_harvests and session_combats.
    ASSERT_TRUE(data::open_sessions_db_rw(db_file));  // the application's own tables
    // The numbers 1001, 2002 and 3003 are far from the small values in the other columns, so
    // without() can recognise a run's rows by them.
    add_run("r1", "u1", folder("r1").string(), 1001);
    add_run("r2", "u1", folder("r2").string(), 2002);
    add_run("r3", "u2", folder("r3").string(), 3003);
    dir.write("root/sessions/u1/2026-12-19/r1/session.log", "première ligne\nseconde\n");
    dir.write("root/sessions/u1/2026-12-19/r1/captures/1.png", "png");
    dir.write("root/sessions/u1/2026-12-19/r2/session.log", "r2\n");
    dir.write("root/sessions/u1/2026-12-19/r3/session.log", "pas à moi\n");
    dir.write("outside/sentinel.txt", "keep");
  }
  // Writes database rows only; creating a folder at `path` is left to the caller, which lets tests
  // store paths that don't exist or lie elsewhere. An empty owner is bound as NULL.
  void add_run(const std::string& id, const std::optional<std::string>& owner, const std::string& path, int n) {
    auto db = sql::Database::open(db_file);
    db.prepare("INSERT INTO sessions (id, status, folder_path, user_id) VALUES (?1, 'completed', ?2, ?3)").bind_all(id, path, owner).run();
    for (const auto& s : rows_of(id, n)) db.exec(s);
  }
  // Opened read-only, so taking the snapshot can't change what is being compared. It covers the
  // schema as well as the rows, so a dropped or added table would show up too.
  std::string dump() const {
    auto db = sql::Database::open(db_file, {sql::OpenMode::ReadOnly});
    return test::schema_and_rows(db);
  }
  // The dump without the lines of rows that hold `id` or `n` as a whole value.
  static std::string without(const std::string& dump, const std::string& id, int n) {
    std::string out, line;
    // A value counts only between a separator and a space or the line end: for r1, neither "r10"
    // nor a path ending in "/r1" matches. The id goes into the pattern unescaped, so it must not
    // contain regex special characters.
    const std::regex token("(: | )(" + id + "|" + std::to_string(n) + ")( |$)");
    std::istringstream in(dump);
    // Schema lines are kept whatever they contain; only row lines can be dropped.
    while (std::getline(in, line))
      if (line.find(':') == std::string::npos || line.starts_with("table ") || line.starts_with("index ") ||
          !std::regex_search(line, token))
        out += line + "\n";
    // getline strips the line breaks and the loop puts them back, so a dump that ends in a newline
    // and has no matching row comes out unchanged.
    return out;
  }
};

TEST_F(SessionFiles, DeletesTheRunsRowsInEveryTableAndItsFolder) {
  const std::string before = dump();
  auto deleted = delete_session(call(), "r1");
  ASSERT_TRUE(deleted) << deleted.error();
  // One comparison checks both directions: a row of r1 left behind in some table fails it, and so
  // does a lost row of r2 or r3.
  EXPECT_EQ(dump(), without(before, "r1", 1001));
  // Guards the line above, which would also hold if nothing were deleted and without() had found
  // nothing to drop.
  EXPECT_NE(dump(), before);
  EXPECT_FALSE(stdfs::exists(folder("r1")));
  EXPECT_TRUE(stdfs::exists(folder("r2") / "session.log"));
  // A second deletion of the same run: not found, and nothing changes.
  const std::string after = dump();
  // The run's row is gone by now, so the call stops at the lookup.
  auto again = delete_session(call(), "r1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "❌ Session 'r1' non trouvée");
  EXPECT_EQ(dump(), after);
}

TEST_F(SessionFiles, AnotherAccountsRunOrASignedOutCallDeletesNothing) {
  const std::string before = dump();
  // Two refusals in one loop: u1 asks for r3, which belongs to u2, and a signed-out call asks for
  // r2. Both get the same message as a run that doesn't exist.
  for (const auto& user : {std::optional<std::string>("u1"), std::optional<std::string>()}) {
    auto r = delete_session(call(user), user ? "r3" : "r2");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), user ? "❌ Session 'r3' non trouvée" : "❌ Session 'r2' non trouvée");
  }
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(stdfs::exists(folder("r3") / "session.log"));
  EXPECT_TRUE(stdfs::exists(folder("r2") / "session.log"));
  // Kept for the end, since dump() needs the file. A missing database is reported as a connection
  // error and isn't replaced by a new empty one.
  stdfs::remove(db_file);
  EXPECT_EQ(delete_session(call(), "r1").error(), "❌ Erreur connexion DB sessions: sessions.db not found");
}

TEST_F(SessionFiles, AChildTableThatRefusesRollsTheWholeDeletionBack) {
  // The trigger makes a single child table refuse, so the deletion fails while it is under way.
  // The text given to RAISE comes back as the end of the error message.
  test::build_database(db_file, {"CREATE TRIGGER keep_loops BEFORE DELETE ON session_loops "
                                 "BEGIN SELECT RAISE(ABORT, 'boucles protégées'); END"});
  const std::string before = dump();
  auto r = delete_session(call(), "r1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "❌ Erreur suppression session: boucles protégées");
  EXPECT_EQ(dump(), before);
  // The folder goes only after the rows have been deleted successfully. In the reverse order a
  // rollback would bring back a run whose files were already lost.
  EXPECT_TRUE(stdfs::exists(folder("r1") / "session.log"));
  // Missing tables are skipped.
  test::build_database(db_file, {"DROP TRIGGER keep_loops", "DROP TABLE session_loops", "DROP TABLE session_blocks"});
  // The rollback left r1 in place, so the same run can now be deleted with two of its tables
  // missing.
  EXPECT_TRUE(delete_session(call(), "r1"));
}

TEST_F(SessionFiles, AWriteLockHeldElsewhereIsATransactionError) {
  auto other = sql::Database::open(db_file);
  // BEGIN IMMEDIATE takes the write lock at once but still lets others read, which is why dump()
  // works below while the lock is held.
  other.exec("BEGIN IMMEDIATE");
  StatsCall c = call();
  // Keeps the wait for the lock to 20 ms instead of the default timeout.
  c.env.timings.sessions_busy_timeout = std::chrono::milliseconds(20);
  const std::string before = dump();
  auto r = delete_session(c, "r1");
  ASSERT_FALSE(r);
  // The text differs from that of a refused row deletion: here the transaction could not even
  // begin, so no row was touched.
  EXPECT_EQ(r.error(), "❌ Erreur transaction suppression session: database is locked");
  other.exec("ROLLBACK");
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(stdfs::exists(folder("r1") / "session.log"));
}

TEST_F(SessionFiles, HostileFolderPathsDeleteTheRunButTouchNoFile) {
  const stdfs::path sessions = root / "sessions";
  dir.write("root/sessions/u1/2026-12-19/real/session.log", "real");
  dir.write("root/sessions/u1/2026-12-19/plain-file", "file");
  dir.write("root/sessions/logs/launches/20261219_101010_launch.log", "launch");
  // The three links cover different positions: the run folder itself linked to a real run, the run
  // folder linked out of the data root, and a parent directory that is a link while the last
  // component is real.
  stdfs::create_directory_symlink(folder("real"), folder("link"));
  stdfs::create_directory_symlink(dir / "outside", folder("out"));
  stdfs::create_directory_symlink(sessions / "u1", sessions / "u1-link");
  // The accepted form is an absolute path exactly three levels below sessions, like
  // sessions/u1/2026-12-19/r1, without links. The two dotted paths lead to r2's real folder and
  // are still refused, so the stored text isn't normalised first. outside/a/b/c has the right
  // depth under the wrong root; the shorter paths would take several runs with them.
  const std::string hostile[] = {
      "sessions/u1/2026-12-19/r1",                         // relative
      (sessions / "u1" / "2026-12-19" / ".." / "2026-12-19" / "r2").string(),
      (sessions / "u1" / "." / "2026-12-19" / "r2").string(),
      (dir / "outside").string(),                          // outside the data root
      (dir / "outside" / "a" / "b" / "c").string(),
      sessions.string(),
      (sessions / "logs").string(),
      (sessions / "u1").string(),
      (sessions / "u1" / "2026-12-19").string(),
      folder("link").string(),                             // a link inside sessions
      folder("out").string(),                              // a link to a folder outside
      (sessions / "u1-link" / "2026-12-19" / "real").string(),  // a link on the way
      folder("plain-file").string(),                       // a file
      root.string(),
  };
  int n = 5000;
  for (const auto& path : hostile) {
    // The id uses `n` before the increment in the next line, so id and number agree: h5000 goes
    // with 5000, h5001 with 5001.
    const std::string id = "h" + std::to_string(n);
    add_run(id, "u1", path, n++);
    // A new capture for each path, so a warning logged for an earlier one can't satisfy the check.
    log::Capture capture;
    auto r = delete_session(call(), id);
    // A refused folder doesn't fail the call: the rows are deleted and the folder is only
    // mentioned in a warning.
    ASSERT_TRUE(r) << path << ": " << r.error();
    EXPECT_TRUE(capture.contains("⚠️ Dossier de session hors du dossier des sessions, non supprimé : " + path)) << path;
  }
  EXPECT_EQ(dir.read("outside/sentinel.txt"), "keep");
  EXPECT_EQ(dir.read("root/sessions/u1/2026-12-19/real/session.log"), "real");
  EXPECT_EQ(dir.read("root/sessions/u1/2026-12-19/plain-file"), "file");
  EXPECT_EQ(dir.read("root/sessions/logs/launches/20261219_101010_launch.log"), "launch");
  // r1 and r2 matter most here, since the relative and the dotted paths name their folders.
  for (const char* run : {"r1", "r2", "r3"}) EXPECT_TRUE(stdfs::exists(folder(run) / "session.log")) << run;
  // The links themselves must survive too, not only what they point to.
  EXPECT_TRUE(stdfs::is_symlink(folder("link")));
  EXPECT_TRUE(stdfs::is_symlink(folder("out")));
}

TEST_F(SessionFiles, AFolderThatCannotBeRemovedStillDeletesTheRun) {
  StatsCall c = call();
  // Refuses one name and passes the others to the real call. Like the system call, it reports
  // failure through -1 and errno, which is where the "Device or resource busy" in the warning
  // comes from.
  c.env.fs_ops.unlinkat = [](int dirfd, const char* name, int flags) {
    if (std::string_view(name) == "session.log") {
      errno = EBUSY;
      return -1;
    }
    return ::unlinkat(dirfd, name, flags);
  };
  log::Capture capture;
  ASSERT_TRUE(delete_session(c, "r1"));
  EXPECT_TRUE(capture.contains("⚠️ Dossier de la session r1 non supprimé : unlinkat session.log: Device or resource busy"));
  EXPECT_EQ(dir.read("root/sessions/u1/2026-12-19/r1/session.log"), "première ligne\nseconde\n");
  // Confirms that the rows were deleted although the folder stayed.
  EXPECT_EQ(delete_session(call(), "r1").error(), "❌ Session 'r1' non trouvée");
  // A folder already removed by hand is no failure and leaves no trace.
  stdfs::remove_all(folder("r2"));
  // Without this the warning about r1 would still be in the capture and fail the check for r2.
  capture.clear();
  ASSERT_TRUE(delete_session(call(), "r2"));
  EXPECT_TRUE(capture.messages(log::Level::Warn).empty());
}

// ---- session.log ----

void write_lines(const stdfs::path& file, std::size_t bytes) {
  // Writes whole numbered lines until at least `bytes` are reached, so the file overshoots by less
  // than one line. The numbers make the lines distinct, and the é at each end makes byte counts
  // differ from character counts.
  std::ofstream out(file, std::ios::binary);
  std::size_t written = 0;
  for (int n = 0; written < bytes; ++n) {
    const std::string line = "ligne " + std::to_string(n) + " du journal de session, é\n";
    out << line;
    written += line.size();
  }
}

TEST_F(SessionFiles, TheLogWholeOrItsLastLines) {
  EXPECT_EQ(*session_log(call(), "r1"), "première ligne\nseconde\n");
  // 3 MiB is under the limit, so the log comes back unshortened.
  write_lines(folder("r2") / "session.log", 3 * 1024 * 1024);
  std::ifstream in(folder("r2") / "session.log", std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(session_log(call(), "r2")->get<std::string>(), whole);

  // 20 MiB is over the limit; opening the stream again replaces the earlier content.
  write_lines(folder("r2") / "session.log", 20 * 1024 * 1024);
  std::ifstream big_in(folder("r2") / "session.log", std::ios::binary);
  const std::string big((std::istreambuf_iterator<char>(big_in)), {});
  const std::string tail = session_log(call(), "r2")->get<std::string>();
  EXPECT_LE(tail.size(), kMaxSessionLogBytes);
  // Only the cut first line may be missing from the window. A line here is about 39 bytes long, so
  // the tail must come within 100 bytes of the limit.
  EXPECT_GT(tail.size(), kMaxSessionLogBytes - 100);
  EXPECT_TRUE(big.ends_with(tail));
  // The byte just before the tail in the full file must be a line break. The index is valid
  // because the size check above keeps the tail shorter than the file.
  EXPECT_EQ(big[big.size() - tail.size() - 1], '\n');  // starts at a line start
  EXPECT_TRUE(tail.starts_with("ligne "));

  // One line of 18 MiB of é with the cut inside a character: never empty, whole characters only.
  {
    // The enclosing block matters: the stream is flushed and closed at its end, before the log is
    // read.
    std::ofstream out(folder("r2") / "session.log", std::ios::binary | std::ios::trunc);
    std::string e;
    for (int i = 0; i < 512 * 1024; ++i) e += "é";
    // With "x" at offset 0, the é characters begin at offsets 1, 3, 5 and so on, so an even offset
    // past 0 falls on a second byte.
    out << "x";  // an odd length puts the cut inside a character
    for (int i = 0; i < 18; ++i) out << e;
  }
  const std::string one_line = session_log(call(), "r2")->get<std::string>();
  EXPECT_EQ(one_line.size(), kMaxSessionLogBytes);  // the window's first byte was a continuation byte
  EXPECT_TRUE(one_line.starts_with("é"));
}

TEST(SessionLogTail, StartsAfterTheFirstLineBreakElseAtAWholeCharacter) {
  // The window holds one byte more than the limit, and `start` is the index of the first byte to
  // keep. In "abc\ndef\n" the first break is at 3, so the text starts at 4. Without a break the
  // start is 1, moved forward past continuation bytes: in "\xC3\xA9\xC3\xA9" index 1 is the second
  // half of é, so it becomes 2. The extra byte shows whether the text after it begins a line, as
  // in "\nabc".
  struct Case {
    std::string window;
    std::size_t start;
  } cases[] = {
      {"\nabc", 1},            // the window began at a line start
      {"abc\ndef\n", 4},       // the rest of a cut line is left out
      {"xxxxxxxx", 1},          // no line break: all but the byte past the limit
      {"\xA9\xC3\xA9", 1},     // cut inside é: from the next whole one
      {"\xC3\xA9\xC3\xA9", 2}, // the first byte is a lead byte: its character goes with it
      {"\x82\xAC\xE2\x82\xAC", 2},  // inside €
  };
  for (const auto& c : cases) EXPECT_EQ(log_tail_start(c.window), c.start) << c.window;
}

TEST_F(SessionFiles, NoLogToGiveIsNullAndAReadErrorIsTheError) {
  dir.write("root/sessions/u1/2026-12-19/r2/session.log", "bad \xff\xfe bytes\n");
  // Dereferencing is right here: these cases are successful results holding JSON null, not errors.
  // delete_session differs, as it answers an unknown or foreign run with an error.
  EXPECT_EQ(*session_log(call(), "r2"), nullptr);  // not UTF-8
  EXPECT_EQ(*session_log(call(), "r3"), nullptr);  // another account's
  EXPECT_EQ(*session_log(call(std::nullopt), "r1"), nullptr);
  EXPECT_EQ(*session_log(call(), "zz"), nullptr);
  stdfs::remove(folder("r2") / "session.log");
  // The link leads to a readable log of the same account, so null can only come from not following
  // links. The old file is removed first because create_symlink fails on an existing name.
  stdfs::create_symlink(folder("r1") / "session.log", folder("r2") / "session.log");
  EXPECT_EQ(*session_log(call(), "r2"), nullptr);  // a linked session.log
  stdfs::remove(folder("r2") / "session.log");
  EXPECT_EQ(*session_log(call(), "r2"), nullptr);  // none at all
  StatsCall c = call();
  // r1's log is intact and readable, so the injected EIO is the only cause of failure. It must
  // surface as an error, since null would tell the caller that there is no log.
  c.env.fs_ops.pread = [](int, void*, std::size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  auto failed = session_log(c, "r1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "❌ Erreur lecture session.log: Input/output error");
  // A folder outside the layout is never read, even when it holds a session.log.
  dir.write("outside/session.log", "hors");
  add_run("h", "u1", (dir / "outside").string(), 9);
  EXPECT_EQ(*session_log(call(), "h"), nullptr);
}

TEST_F(SessionFiles, TheFolderLookupKeepsToTheAccountAndTheLayout) {
  auto db = sql::Database::open(db_file, {sql::OpenMode::ReadOnly});
  auto found = lookup_session_folder(db, "r1", std::string("u1"), root);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->stored, folder("r1").string());
  // The relative path is counted from the data root, so it still begins with "sessions", while
  // `stored` keeps the text exactly as it is in the database.
  EXPECT_EQ(found->relative, stdfs::path("sessions/u1/2026-12-19/r1"));
  EXPECT_FALSE(lookup_session_folder(db, "r1", std::nullopt, root));
  // r3's folder exists and has a valid form, so the account alone decides this one.
  EXPECT_FALSE(lookup_session_folder(db, "r3", std::string("u1"), root));
  stdfs::remove_all(folder("r2"));
  EXPECT_FALSE(lookup_session_folder(db, "r2", std::string("u1"), root));  // gone from disk
  // Readers write nothing.
  const std::string before = dump();
  // The read has to succeed first; an unchanged dump after a failed call would show nothing about
  // readers.
  ASSERT_TRUE(session_log(call(), "r1"));
  EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace pm::stats
