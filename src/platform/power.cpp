#include "platform/power.hpp"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

#include "core/text/unicode.hpp"
#include "platform/dbus_bus.hpp"

namespace pm::platform {
namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

std::string first_line(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::string line;
  std::getline(in, line);
  return std::string(text::trim_white_space(line));
}

}  // namespace

Result<proc::Fd> logind_inhibit(const std::string& what, const std::string& who, const std::string& why,
                                const std::string& mode, std::chrono::milliseconds timeout) {
  auto bus = system_bus(timeout);
  if (!bus.ok()) return fail(bus.error());
  GError* error = nullptr;
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus->get(), kLogind, kLogindPath, kManager, "Inhibit",
      g_variant_new("(ssss)", what.c_str(), who.c_str(), why.c_str(), mode.c_str()), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(timeout.count()), nullptr, &fds, nullptr, &error);
  if (!reply) return fail(take_error_message(error));
  BusVariant owned(reply);
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  int fd = -1;
  if (fds) {
    fd = g_unix_fd_list_get(fds, index, &error);
    g_object_unref(fds);
  }
  if (fd < 0) return fail(error ? take_error_message(error) : std::string("descripteur absent de la réponse"));
  return proc::Fd(fd);
}

Result<std::string> logind_manager_string(const std::string& name, std::chrono::milliseconds timeout) {
  auto bus = system_bus(timeout);
  if (!bus.ok()) return fail(bus.error());
  auto reply = call_bus(bus->get(),
                        {kLogind, kLogindPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kManager, name.c_str()), "(v)"},
                        timeout);
  if (!reply.ok()) return fail(reply.error());
  GVariant* inner = nullptr;
  g_variant_get(reply->get(), "(v)", &inner);
  BusVariant value(inner);
  if (!g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)) return fail("propriété " + name + " d'un autre type");
  return std::string(g_variant_get_string(inner, nullptr));
}

Result<void> logind_reboot(std::chrono::milliseconds timeout) {
  auto bus = system_bus(timeout);
  if (!bus.ok()) return fail(bus.error());
  auto reply = call_bus(bus->get(), {kLogind, kLogindPath, kManager, "Reboot", g_variant_new("(b)", FALSE), "()"}, timeout);
  if (!reply.ok()) return fail(reply.error());
  return {};
}

std::optional<ScreenSaverCookie> screensaver_inhibit(const std::string& app, const std::string& reason,
                                                     std::chrono::milliseconds timeout) {
  auto bus = session_bus(timeout);
  if (!bus.ok()) return std::nullopt;
  auto fdo = call_bus(bus->get(),
                      {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                       "Inhibit", g_variant_new("(ss)", app.c_str(), reason.c_str()), "(u)"},
                      timeout);
  if (fdo.ok()) {
    guint32 cookie = 0;
    g_variant_get(fdo->get(), "(u)", &cookie);
    return ScreenSaverCookie{false, cookie};
  }
  // GNOME: no window id; 8 is "inhibit the session being marked as idle".
  auto gnome = call_bus(bus->get(),
                        {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Inhibit",
                         g_variant_new("(susu)", app.c_str(), 0u, reason.c_str(), 8u), "(u)"},
                        timeout);
  if (!gnome.ok()) return std::nullopt;
  guint32 cookie = 0;
  g_variant_get(gnome->get(), "(u)", &cookie);
  return ScreenSaverCookie{true, cookie};
}

void screensaver_uninhibit(const ScreenSaverCookie& c, std::chrono::milliseconds timeout) {
  auto bus = session_bus(timeout);
  if (!bus.ok()) return;
  if (c.gnome)
    (void)call_bus(bus->get(),
                   {"org.gnome.SessionManager", "/org/gnome/SessionManager", "org.gnome.SessionManager", "Uninhibit",
                    g_variant_new("(u)", c.cookie), "()"},
                   timeout);
  else
    (void)call_bus(bus->get(),
                   {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                    "UnInhibit", g_variant_new("(u)", c.cookie), "()"},
                   timeout);
}

std::optional<bool> has_long_term_battery(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::directory_iterator it(root, ec);
  if (ec) return std::nullopt;
  for (const auto& entry : it) {
    if (first_line(entry.path() / "type") != "Battery") continue;
    if (first_line(entry.path() / "scope") == "Device") continue;
    return true;
  }
  return false;
}

}  // namespace pm::platform
