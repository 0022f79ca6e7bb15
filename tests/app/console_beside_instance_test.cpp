// The command console beside a running application, whatever the console's own environment,
// and the data roots it refuses.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "app/context.hpp"
#include "app/identity.hpp"
#include "app/support_binaries.hpp"
#include "shell/plugins/single_instance.hpp"
#include "support/temp_dir.hpp"

namespace pm::app {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kBeside = "une instance de Pellmora utilise ce dossier de données";

// An application that fell back to the folder inside its data root (it had no runtime folder).
TEST(ConsoleBesideAnApplication, FindsItOnTheFallbackFolderWithOrWithoutARuntimeFolder) {
  test::TempDir appdata, runtime;
  ::chmod(runtime.path().c_str(), 0700);
  const stdfs::path data_root = appdata / std::string(kAppIdentifier);
  stdfs::create_directories(data_root);
  shell::InstanceOptions options;
  options.identifier = std::string(kAppIdentifier);
  options.folder = data_root / "instance";
  options.data_root = [root = data_root.string()]() -> std::optional<std::string> { return root; };
  auto claim = shell::claim_instance(options, shell::SecondStart{{"pellmora"}, "/"}, [](shell::SecondStart) {});
  ASSERT_TRUE(claim.ok()) << claim.error();
  ASSERT_TRUE(claim.value().server);

  const std::vector<std::pair<std::string, std::string>> base = {{"APPDATA", appdata.path().string()}};
  auto with_runtime = base;
  with_runtime.emplace_back("XDG_RUNTIME_DIR", runtime.path().string());
  auto without_runtime = base;
  without_runtime.emplace_back("XDG_RUNTIME_DIR", "");  // as cron, su or sudo leave it
  for (const auto& env : {with_runtime, without_runtime}) {
    const auto r = test::run_binary("pellmora-invoke", {"get_dofus_state"}, env);
    EXPECT_NE(r.err.find(kBeside), std::string::npos) << env.back().second << ": " << r.err;
  }
  claim.value().server->stop();
  const auto alone = test::run_binary("pellmora-invoke", {"get_dofus_state"}, without_runtime);
  EXPECT_EQ(alone.err.find(kBeside), std::string::npos) << alone.err;
}

TEST(ConsoleDataRoot, AFolderAnotherUserOwnsIsRefused) {
  test::TempDir dir;
  const auto mine = dir / "mine";
  stdfs::create_directory(mine);
  stdfs::create_symlink(mine, dir / "link");
  std::ofstream(dir / "file") << "x";
  const unsigned me = ::geteuid();
  EXPECT_EQ(foreign_data_root_problem(mine, me), std::nullopt);
  EXPECT_EQ(foreign_data_root_problem(dir / "missing", me), std::nullopt) << "made 0700 by the console";
  EXPECT_EQ(foreign_data_root_problem(mine, me + 1),
            "❌ Dossier de données refusé (il appartient à un autre utilisateur) : " + mine.string());
  EXPECT_NE(foreign_data_root_problem(dir / "link", me), std::nullopt);
  EXPECT_NE(foreign_data_root_problem(dir / "file", me), std::nullopt);
}

TEST(ConsoleDataRoot, WhatTheConsoleCreatesIsPrivate) {
  test::TempDir dir;
  const auto root = dir / "root";
  const auto r = test::run_binary("pellmora-invoke", {"--data-root", root.string(), "get_dofus_state"});
  ASSERT_EQ(r.status.code(), 0) << r.out << r.err;
  struct stat st {};
  ASSERT_EQ(::stat((root / "settings").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << (st.st_mode & 0777);
}

}  // namespace
}  // namespace pm::app
