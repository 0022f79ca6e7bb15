#pragma once
// What the install tests share: a temporary folder, the loopback HTTPS server with the allowed
// host names (the client trusts it for this process), a clock that records pauses, and an install
// environment whose progress events are kept in order.
#include <string>
#include <utility>
#include <vector>

#include "recording_clock.hpp"
#include "refdata/install.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace pm::refdata::testing {

struct InstallHarness {
  test::TempDir dir;
  test::HttpsServer server;
  test::RecordingClock clock;
  std::vector<ComponentProgress> events;
  InstallEnv env;

  InstallHarness() {
    server.install_client_override();
    env.clock = &clock;
    env.progress = [this](const ComponentProgress& p) { events.push_back(p); };
  }

  // The environment of a pellmora-invoke child that downloads from the loopback server.
  std::vector<std::pair<std::string, std::string>> console_env() const {
    std::string pins;
    for (const auto& p : server.resolve_pins()) pins += (pins.empty() ? "" : ",") + p;
    return {{"PELLMORA_TEST_RESOLVE", pins},
            {"PELLMORA_TEST_CA_FILE", server.ca_file().string()},
            {"HOME", dir.path().string()},
            {"XDG_RUNTIME_DIR", dir.path().string()}};
  }
};

}  // namespace pm::refdata::testing
