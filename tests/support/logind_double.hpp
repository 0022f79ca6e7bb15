#pragma once
// A private D-Bus daemon standing in for the system bus, with python3-dbusmock's logind template
// on it. Its address goes into DBUS_SYSTEM_BUS_ADDRESS of this process (and of children given
// env()); sessions are added and their properties changed through gdbus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
    mock.args({"-m", "dbusmock", "--system", "--template", "logind", "-l", (dir_.path() / "logind.log").string()});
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
    return answer(path, method, std::move(args)).has_value();
  }
  // The same, with gdbus's printed answer.
  std::optional<std::string> answer(const std::string& path, const std::string& method, std::vector<std::string> args,
                                    const char* dest = "org.freedesktop.login1", bool system = true) const {
    proc::Command c("gdbus");
    c.args({"call", system ? "--system" : "--session", "--dest", dest, "--object-path", path, "--method", method});
    c.args(std::move(args));
    c.env("DBUS_SYSTEM_BUS_ADDRESS", address_).env("DBUS_SESSION_BUS_ADDRESS", address_);
    auto out = proc::run_capture(c, std::chrono::seconds(10));
    if (!out.status.success()) return std::nullopt;
    return out.out;
  }
  // A string property of the manager (HandleLidSwitch, ...), added or changed.
  bool set_manager_string(const std::string& name, const std::string& value) const {
    return call("/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddProperty",
                {"org.freedesktop.login1.Manager", name, "<'" + value + "'>"}) ||
           call("/org/freedesktop/login1", "org.freedesktop.DBus.Mock.UpdateProperties",
                {"org.freedesktop.login1.Manager", "{'" + name + "': <'" + value + "'>}"});
  }
  // Replaces a manager method by Python code (dbusmock's: `args`, `ret`, `dbus`, `time`).
  bool override_method(const std::string& name, const std::string& in, const std::string& out, const std::string& code) const {
    return call("/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddMethod",
                {"org.freedesktop.login1.Manager", name, in, out, code});
  }
  // Code that refuses a call with an AccessDenied error carrying `message`.
  static std::string refusal(const std::string& message) {
    return "raise dbus.exceptions.DBusException('" + message + "', name='org.freedesktop.DBus.Error.AccessDenied')";
  }
  // The inhibitors held now, as gdbus prints ListInhibitors.
  std::string inhibitors() const {
    return answer("/org/freedesktop/login1", "org.freedesktop.login1.Manager.ListInhibitors", {}).value_or("?");
  }
  // The double's own log: every method call and property read, one a line.
  std::string log() const {
    std::ifstream in(dir_.path() / "logind.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The calls the double received, as gdbus prints GetCalls.
  std::string calls() const {
    return answer("/org/freedesktop/login1", "org.freedesktop.DBus.Mock.GetCalls", {}).value_or("?");
  }
  // A screen-saver service on the same daemon (used as the session bus) answering cookie 7.
  void start_screensaver() {
    proc::Command mock("/usr/bin/python3");
    mock.args({"-m", "dbusmock", "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"});
    mock.env("DBUS_SESSION_BUS_ADDRESS", address_).std_in(proc::Stdio::Null).std_out(proc::Stdio::Null).std_err(proc::Stdio::Null);
    screensaver_.emplace(proc::spawn(mock));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto add = [&](const char* name, const char* in, const char* out, const char* code) {
      return answer("/org/freedesktop/ScreenSaver", "org.freedesktop.DBus.Mock.AddMethod",
                    {"org.freedesktop.ScreenSaver", name, in, out, code}, "org.freedesktop.ScreenSaver", false)
          .has_value();
    };
    while (!add("Inhibit", "ss", "u", "ret = 7")) {
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "screen-saver double did not come up";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    add("UnInhibit", "u", "", "");
  }
  std::string screensaver_calls() const {
    return answer("/org/freedesktop/ScreenSaver", "org.freedesktop.DBus.Mock.GetCalls", {}, "org.freedesktop.ScreenSaver", false)
        .value_or("?");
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
  std::optional<proc::Child> screensaver_;
};

}  // namespace pm::test
