// Every test process starts in a machine of its own making: a fresh HOME and XDG folders, no
// session bus (an address whose socket does not exist), no accessibility bus, and the
// credentials kept in memory. Nothing a test or one of its children does reaches the
// developer's keyring, data folder or desktop session; tests about the keyring start their own
// (support/keyring_session.hpp). The folder is removed when the process ends.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cloud/credentials.hpp"
#include "platform/secret_store.hpp"

namespace {

namespace stdfs = std::filesystem;

const stdfs::path* private_root();

const stdfs::path* make_private_environment() {
  std::string pattern = (stdfs::temp_directory_path() / "pellmora-test-env-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("pellmora tests: private environment");
    std::abort();
  }
  auto* root = new stdfs::path(pattern);
  const auto folder = [&](const char* name) {
    const auto p = *root / name;
    stdfs::create_directories(p);
    stdfs::permissions(p, stdfs::perms::owner_all, stdfs::perm_options::replace);
    return p.string();
  };
  ::setenv("HOME", folder("home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", folder("home/.local/share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", folder("home/.config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", folder("home/.cache").c_str(), 1);
  ::setenv("XDG_STATE_HOME", folder("home/.local/state").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", folder("run").c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (*root / "run" / "no-session-bus").string()).c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::unsetenv("APPDATA");
  ::unsetenv("PM_DOFUS_SETTINGS_ROOT");
  pm::cloud::use_credentials_store(std::make_shared<pm::platform::MemorySecretStore>());
  std::atexit([] {
    std::error_code ignored;
    stdfs::remove_all(*private_root(), ignored);
  });
  return root;
}

// Reached from the exit handler too: the path is never destroyed.
const stdfs::path* private_root() {
  static const stdfs::path* const root = make_private_environment();
  return root;
}

[[maybe_unused]] const stdfs::path* const kPrivateEnvironment = private_root();

}  // namespace
