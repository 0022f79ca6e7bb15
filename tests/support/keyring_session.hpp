#pragma once
// A private desktop keyring for one test: its own D-Bus session (dbus-run-session) with a
// gnome-keyring-daemon serving the Secret Service, unlocked with a throwaway password, under
// fresh 0700 XDG_RUNTIME_DIR, XDG_DATA_HOME and HOME folders. Children started through run()
// talk to it; the developer's own keyring is never reached. The session ends with the object.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/proc/proc.hpp"
#include "support/temp_dir.hpp"

namespace pm::test {

class KeyringSession {
 public:
  KeyringSession() {
    namespace stdfs = std::filesystem;
    for (const auto& p : {runtime(), home(), data_home()}) {
      stdfs::create_directories(p);
      stdfs::permissions(p, stdfs::perms::owner_all, stdfs::perm_options::replace);
    }
    proc::Command cmd("dbus-run-session");
    cmd.args({"--", "sh", "-c",
              "printf %s \"$PM_TEST_KEYRING_PASSWORD\" | gnome-keyring-daemon --unlock --components=secrets "
              "--daemonize >/dev/null && printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" && exec cat >/dev/null"});
    for (auto& [k, v] : base_env()) cmd.env(k, v);
    cmd.env("PM_TEST_KEYRING_PASSWORD", "throwaway-test-keyring");
    cmd.std_in(proc::Stdio::Pipe).std_out(proc::Stdio::Pipe).std_err(proc::Stdio::Null);
    session_.emplace(proc::spawn(cmd));
    bus_ = read_line(session_->stdout_pipe().get(), std::chrono::seconds(20));
    if (bus_.empty()) throw std::runtime_error("the private keyring session did not start");
  }
  ~KeyringSession() {
    if (!session_) return;
    session_->stdin_pipe().reset();  // the shell's cat ends, dbus-run-session takes the bus down
    if (!session_->wait_for(std::chrono::seconds(10))) session_->kill_group();
  }
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  std::filesystem::path runtime() const { return dir_ / "run"; }
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path data_home() const { return dir_ / "home" / ".local" / "share"; }

  // What a child needs to use this keyring (and nothing of the developer's session).
  std::vector<std::pair<std::string, std::string>> env() const {
    auto e = base_env();
    e.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus_);
    return e;
  }

  proc::Output run(const std::string& program, std::vector<std::string> args,
                   std::optional<std::string> input = std::nullopt,
                   const std::vector<std::pair<std::string, std::string>>& extra_env = {}) const {
    proc::Command cmd(program);
    cmd.args(std::move(args));
    for (auto& [k, v] : env()) cmd.env(k, v);
    for (auto& [k, v] : extra_env) cmd.env(k, v);
    cmd.env_remove("DISPLAY");
    return proc::run_capture(std::move(cmd), std::chrono::seconds(30), std::move(input));
  }

 private:
  std::vector<std::pair<std::string, std::string>> base_env() const {
    return {{"XDG_RUNTIME_DIR", runtime().string()},
            {"XDG_DATA_HOME", data_home().string()},
            {"HOME", home().string()},
            {"APPDATA", (dir_ / "appdata").string()}};
  }

  static std::string read_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) continue;
      char c;
      if (::read(fd, &c, 1) != 1) break;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return {};
  }

  TempDir dir_;
  std::optional<proc::Child> session_;
  std::string bus_;
};

}  // namespace pm::test
