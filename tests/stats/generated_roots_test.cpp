// Every statistics command on generated sessions.db roots, against the oracle's answers: the
// whole answer for the small profiles, as u1, u2 and signed out, each text exactly as the value
// writer writes it; the readers write nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "app/context.hpp"
#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "core/proc/proc.hpp"
#include "data/user_context.hpp"
#include "sessions_gen/generate.hpp"
#include "sessions_gen/oracle.hpp"
#include "support/fixtures/invoke.hpp"
#include "support/sqlite_fixture.hpp"
#include "support/temp_dir.hpp"

namespace pm {
namespace {

namespace stdfs = std::filesystem;

struct Root {
  std::string profile;
  gen::Fault fault = gen::Fault::None;
};

std::string name_of(const testing::TestParamInfo<Root>& info) {
  return info.param.profile + (info.param.fault == gen::Fault::FailingView   ? "_failing_view"
                               : info.param.fault == gen::Fault::RandomBytes ? "_random_bytes"
                                                                             : "");
}

// Compares one answer with the case's expectation; an empty text when they agree.
std::string mismatch(const json::Value& c, const shell::Answer& answer) {
  const auto& expect = c["expect"];
  if (expect.contains("error")) {
    const std::string prefix = expect["error"].get<std::string>();
    if (answer.ok) return "expected an error starting with " + prefix + ", got " + answer.json;
    return answer.error_text().starts_with(prefix) ? "" : "expected " + prefix + "…, got " + answer.error_text();
  }
  if (!answer.ok) return "expected an answer, got the error " + answer.error_text();
  const std::string compare = c["compare"].get<std::string>();
  const std::string got = json::to_compact(gen::normalized(json::parse(answer.json, {.max_depth = 1000}), compare));
  const std::string want = json::to_compact(expect["ok"]);
  return got == want ? "" : "expected " + want + "\n     got " + got;
}

// The history's page arguments as the page sends them: a cursor names the last run it holds by
// its start and id, both texts; a page past the largest is refused before any file is read.
TEST(HistoryPageArguments, AreReadStrictly) {
  test::TempDir dir;
  auto app = app::build_headless_app({dir.path()});
  const struct {
    const char* args;
    const char* answer;
  } cases[] = {
      {R"({"cursor":{"startedAt":"2024-01-01T00:00:00","id":"r1"},"limit":1000})", "[]"},
      {R"({"cursor":null})", "[]"},
      {R"({"cursor":{"id":"r1"}})",
       "invalid args `cursor` for command `get_session_history`: missing field `startedAt`"},
      {R"({"cursor":{"startedAt":"2024-01-01","id":5}})",
       "invalid args `cursor` for command `get_session_history`: invalid type: integer `5`, expected a string"},
      {R"({"limit":1001})", "❌ Trop de sessions demandées : 1001 (au plus 1000 par appel)"},
  };
  for (const auto& c : cases) {
    const auto answer = test::invoke(app, "get_session_history", json::parse(c.args));
    EXPECT_EQ(answer.ok ? answer.json : answer.error_text(), c.answer) << c.args;
  }
}

class GeneratedRoot : public testing::TestWithParam<Root> {};

TEST_P(GeneratedRoot, EveryCommandAnswersAsTheOracleSays) {
  test::TempDir dir;
  // The application starts first (its start-up opens sessions.db read-write when it exists), so
  // the readers see the file exactly as written.
  auto app = app::build_headless_app({dir.path()});
  const auto model = gen::make_model(GetParam().profile, 7, {GetParam().fault});
  gen::write_root(model, dir.path());
  std::ifstream in(dir.path() / "manifest.json");
  const json::Value manifest = json::parse(std::string(std::istreambuf_iterator<char>(in), {}), {.max_depth = 1000});
  const auto db_file = dir.path() / "sessions" / "sessions.db";
  std::string before;
  if (!model.random_bytes) {
    auto db = sql::Database::open(db_file, {sql::OpenMode::ReadOnly});
    before = test::schema_and_rows(db);
  }

  auto ctx = app->states().try_get<data::UserContext>();
  ASSERT_TRUE(ctx);
  ASSERT_GT(manifest["cases"].size(), 20u);
  int failures = 0;
  for (const auto& c : manifest["cases"]) {
    ctx->set_current_user_id(c["user"].is_null() ? std::nullopt : std::optional<std::string>(c["user"].get<std::string>()));
    const auto answer = test::invoke(app, c["command"].get<std::string>(), c["args"]);
    if (auto m = mismatch(c, answer); !m.empty() && ++failures <= 8)
      ADD_FAILURE() << c["command"].get<std::string>() << " as " << c["user"].dump() << " with " << c["args"].dump()
                    << ":\n     " << m;
    // Answers streamed from the rows are byte for byte what the value writer writes for them.
    if (answer.ok && json::to_compact(json::parse(answer.json, {.max_depth = 1000})) != answer.json && ++failures <= 8)
      ADD_FAILURE() << c["command"].get<std::string>() << " with " << c["args"].dump() << " is not written as a value: "
                    << answer.json.substr(0, 300);
  }
  EXPECT_EQ(failures, 0);

  if (!model.random_bytes) {
    auto db = sql::Database::open(db_file, {sql::OpenMode::ReadOnly});
    EXPECT_EQ(test::schema_and_rows(db), before) << "a reader changed sessions.db";
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, GeneratedRoot,
                         testing::Values(Root{"oldest"}, Root{"mid"}, Root{"latest"}, Root{"hostile"},
                                         Root{"latest", gen::Fault::FailingView},
                                         Root{"mid", gen::Fault::RandomBytes}),
                         name_of);

// Each writer (deletions and the journal's) on its own copy of the root (files hard-linked,
// sessions.db copied): the answer, the journal as it then reads, the run folder gone when it was
// a real run folder, and every other folder, file and link kept.
class GeneratedRootDeletion : public testing::TestWithParam<std::string> {};

// A copy of the generated root `source` at `root`: files hard-linked (cheap, and a removal in
// the copy leaves the source alone), links kept as links, sessions.db copied, and the folder
// paths that named the source's data root pointed at the copy.
void copy_root(const stdfs::path& source, const stdfs::path& root) {
  stdfs::create_directories(root);
  stdfs::copy(source, root,
              stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks | stdfs::copy_options::create_hard_links);
  stdfs::remove(root / "sessions" / "sessions.db");
  stdfs::copy_file(source / "sessions" / "sessions.db", root / "sessions" / "sessions.db");
  auto db = sql::Database::open(root / "sessions" / "sessions.db");
  if (db.has_column("sessions", "folder_path"))  // the older layouts have none
    test::build_database(root / "sessions" / "sessions.db",
                         {"UPDATE sessions SET folder_path = '" + root.string() + "' || substr(folder_path, " +
                          std::to_string(source.string().size() + 1) + ") WHERE substr(folder_path, 1, " +
                          std::to_string(source.string().size()) + ") = '" + source.string() + "'"});
}

TEST_P(GeneratedRootDeletion, EachDeletionAnswersAndTouchesOnlyItsRunFolder) {
  test::TempDir dir;
  const auto source = dir / "source";
  gen::write_root(gen::make_model(GetParam(), 7), source);
  std::ifstream in(source / "manifest.json");
  const json::Value manifest = json::parse(std::string(std::istreambuf_iterator<char>(in), {}), {.max_depth = 1000});
  const auto& writers = manifest["writer_cases"];
  ASSERT_GT(writers["cases"].size(), 10u);
  int n = 0, removed = 0;
  for (const auto& c : writers["cases"]) {
    const auto root = dir / ("copy" + std::to_string(n++));
    copy_root(source, root);
    auto app = app::build_headless_app({root});
    auto ctx = app->states().try_get<data::UserContext>();
    ctx->set_current_user_id(c["user"].is_null() ? std::nullopt : std::optional<std::string>(c["user"].get<std::string>()));
    const std::string command = c["command"].get<std::string>();
    json::Value args = c["args"];
    const bool twice = args.contains("twice");
    args.erase("twice");
    auto answer = test::invoke(app, command, args);
    if (twice) answer = test::invoke(app, command, args);
    const std::string what = command + " " + c["args"].dump() + " as " + c["user"].dump();
    EXPECT_EQ(mismatch(c, answer), "") << what;
    if (c.contains("then") && !c["then"].is_null()) {
      const auto& then = c["then"];
      EXPECT_EQ(mismatch(then, test::invoke(app, then["command"].get<std::string>(), then["args"])), "") << "after " << what;
    }
    const std::string gone = c["removed"].is_null() ? std::string() : c["removed"].get<std::string>();
    if (!gone.empty()) {
      ++removed;
      EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(root / gone))) << what;
    }
    for (const auto& kept : writers["kept_unless_removed"]) {
      const std::string path = kept.get<std::string>();
      if (!gone.empty() && (path == gone || path.starts_with(gone + "/"))) continue;
      EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(root / path))) << path << " after " << what;
    }
    EXPECT_TRUE(stdfs::exists(root / "elsewhere" / "sentinel.txt") || !stdfs::exists(source / "elsewhere")) << what;
    app.reset();
    stdfs::remove_all(root);
  }
  if (GetParam() == "latest" || GetParam() == "hostile") {
    EXPECT_GT(removed, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, GeneratedRootDeletion, testing::Values("oldest", "latest", "hostile"));

// The console as a person runs it: the generator program, then pellmora-invoke --user, one case
// per command and account (the application's start-up has opened the file read-write first).
class GeneratedRootConsole : public testing::TestWithParam<std::string> {};

TEST_P(GeneratedRootConsole, InvokeWithUserAnswersTheManifest) {
  test::TempDir dir;
  const std::string bin = PELLMORA_BIN_DIR;
  auto run = [&](std::vector<std::string> argv) {
    proc::Command command(argv.front());
    argv.erase(argv.begin());
    command.args(std::move(argv)).env("HOME", dir.path().string()).env("APPDATA", (dir.path() / "appdata").string());
    command.env("XDG_RUNTIME_DIR", dir.path().string());
    return proc::run_capture(std::move(command), std::chrono::seconds(60));
  };
  auto made = run({bin + "/tools/pellmora-gen-sessions", "--profile", GetParam(), "--seed", "3", "--out", dir.path().string()});
  ASSERT_TRUE(made.status.success()) << made.err;
  std::ifstream in(dir.path() / "manifest.json");
  const json::Value manifest = json::parse(std::string(std::istreambuf_iterator<char>(in), {}), {.max_depth = 1000});
  int checked = 0;
  for (const auto& c : manifest["cases_after_startup"]) {
    // One case per command and account keeps the child processes few.
    static std::map<std::string, std::set<std::string>> seen_by_profile;
    auto& seen = seen_by_profile[GetParam()];
    const std::string key = c["command"].get<std::string>() + c["user"].dump();
    if (seen.count(key)) continue;
    seen.insert(key);
    std::vector<std::string> argv = {bin + "/pellmora-invoke", "--data-root", dir.path().string()};
    if (!c["user"].is_null()) argv.insert(argv.end(), {"--user", c["user"].get<std::string>()});
    argv.insert(argv.end(), {c["command"].get<std::string>(), c["args"].dump()});
    auto r = run(argv);
    shell::Answer answer;
    std::string out = r.out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    if (r.status.success()) {
      answer.ok = true;
      answer.json = out;
    } else {
      answer = shell::Answer::error(out);
    }
    EXPECT_EQ(mismatch(c, answer), "") << key << " " << c["args"].dump();
    ++checked;
  }
  // Every reading command of the statistics, as u1, u2 and signed out.
  EXPECT_EQ(checked, 3 * 24);

  // The writers, each on its own copy of the root: one case per command and account.
  std::set<std::string> seen_writers;
  test::TempDir copies;
  int written = 0, n = 0;
  for (const auto& c : manifest["writer_cases"]["cases"]) {
    const std::string key = c["command"].get<std::string>() + c["user"].dump();
    if (!seen_writers.insert(key).second) continue;
    const auto copy = copies / ("w" + std::to_string(n++));
    copy_root(dir.path(), copy);
    auto console = [&](const std::string& command, const json::Value& args) {
      std::vector<std::string> argv = {bin + "/pellmora-invoke", "--data-root", copy.string()};
      if (!c["user"].is_null()) argv.insert(argv.end(), {"--user", c["user"].get<std::string>()});
      argv.insert(argv.end(), {command, args.dump()});
      auto r = run(argv);
      std::string out = r.out;
      if (!out.empty() && out.back() == '\n') out.pop_back();
      if (r.status.success()) {
        shell::Answer a;
        a.ok = true;
        a.json = out;
        return a;
      }
      return shell::Answer::error(out);
    };
    json::Value args = c["args"];
    args.erase("twice");
    EXPECT_EQ(mismatch(c, console(c["command"].get<std::string>(), args)), "") << key;
    if (c.contains("then") && !c["then"].is_null()) {
      EXPECT_EQ(mismatch(c["then"], console(c["then"]["command"].get<std::string>(), c["then"]["args"])), "") << "after " << key;
    }
    if (!c["removed"].is_null()) {
      EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(copy / c["removed"].get<std::string>()))) << key;
    }
    stdfs::remove_all(copy);
    ++written;
  }
  EXPECT_EQ(written, 4 * 2);  // delete_session and the three journal writers, as u1 and signed out
}

INSTANTIATE_TEST_SUITE_P(Profiles, GeneratedRootConsole, testing::Values("oldest", "mid", "latest", "hostile"));

}  // namespace
}  // namespace pm
