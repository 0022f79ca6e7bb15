#pragma once
// A private D-Bus daemon standing in for the system bus, with python3-dbusmock's logind template
// on it. Its address goes into DBUS_SYSTEM_BUS_ADDRESS of this process (and of children given
// env()); sessions are added and their properties changed through gdbus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "core/proc/proc.hpp"
#include "support/temp_dir.hpp"

namespace pm::test {

class LogindDouble {
 public:
  LogindDouble() {
    proc::Command daemon("dbus-daemon");
    daemon.args({"--session", "--nofork", "--print-address=1", "--address=unix:path=" + (dir_.path() / "bus").string()});
    daemon.std_in(proc::Stdio::Null).std_out(proc::Stdio::Pipe).std_err(proc::Stdio::Null);
    daemon.env("XDG_RUNTIME_DIR", dir_.path().string()).env("HOME", dir_.path().string());
    daemon_.emplace(proc::spawn(daemon));
    std::string line;
    char c;
    while (::read(daemon_->stdout_pipe().get(), &c, 1) == 1 && c != '\n') line.push_back(c);
    address_ = line;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    proc::Command mock("/usr/bin/python3");
    mock.args({"-m", "dbusmock", "--system", "--template", "logind"});
    mock.env("DBUS_SYSTEM_BUS_ADDRESS", address_).std_in(proc::Stdio::Null).std_out(proc::Stdio::Null).std_err(proc::Stdio::Null);
    mock_.emplace(proc::spawn(mock));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!call("/org/freedesktop/login1", "org.freedesktop.login1.Manager.ListSessions", {})) {
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "logind double did not come up";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~LogindDouble() { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

  const std::string& address() const { return address_; }

  // gdbus call on the double; true when it answered.
  bool call(const std::string& path, const std::string& method, std::vector<std::string> args) const {
    proc::Command c("gdbus");
    c.args({"call", "--system", "--dest", "org.freedesktop.login1", "--object-path", path, "--method", method});
    c.args(std::move(args));
    c.env("DBUS_SYSTEM_BUS_ADDRESS", address_);
    return proc::run_capture(c, std::chrono::seconds(10)).status.success();
  }
  // A session `id` of this user, active.
  bool add_session(const std::string& id) const {
    return call("/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddSession",
                {id, "seat0", std::to_string(::getuid()), "user", "true"});
  }
  bool set_locked(const std::string& id, bool locked) const {
    return call("/org/freedesktop/login1/session/" + id, "org.freedesktop.login1.Session.SetLockedHint",
                {locked ? "true" : "false"});
  }
  bool set_active(const std::string& id, bool active) const {
    return call("/org/freedesktop/login1/session/" + id, "org.freedesktop.DBus.Mock.UpdateProperties",
                {"org.freedesktop.login1.Session", std::string("{'Active': <") + (active ? "true" : "false") + ">}"});
  }

 private:
  TempDir dir_;
  std::string address_;
  std::optional<proc::Child> daemon_;
  std::optional<proc::Child> mock_;
};

}  // namespace pm::test
