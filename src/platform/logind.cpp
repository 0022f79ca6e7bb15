/*
 * Asks logind over the system bus whether the user's session is locked and whether it is active.
 * It first finds the session's object path, by the environment's session id, then by process id,
 * then through the user's display session, and reads the two properties from that object. A
 * failure at any step becomes an empty value, and the caller receives either both facts or none.
 */
#include "platform/logind.hpp"

#include "platform/dbus_bus.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace pm::platform {

namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

using Variant = BusVariant;
using Connection = BusConnection;

// Null on any failure, with the error text dropped. GDBus checks the reply against reply_type,
// which lets callers unpack it with the matching format. The no-auto-start flag keeps a query from
// launching the service.
Variant call(GDBusConnection* bus, const char* path, const char* iface, const char* method, GVariant* params,
             const char* reply_type, std::chrono::milliseconds timeout) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, kService, path, iface, method, params,
                                                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                static_cast<gint>(timeout.count()), nullptr, &error);
  if (error) g_error_free(error);
  return Variant(reply);
}

std::optional<std::string> object_path(const Variant& reply) {
  if (!reply) return std::nullopt;
  const gchar* path = nullptr;
  // The & format borrows the string from the reply, so it is copied before the reply is released.
  g_variant_get(reply.get(), "(&o)", &path);
  if (!path || std::string_view(path) == "/") return std::nullopt;
  return std::string(path);
}

// Get wraps the value in a variant; the inner value comes out with a reference of its own and
// outlives the reply. Its type is still unchecked, so callers test it before unpacking.
Variant property(GDBusConnection* bus, const std::string& path, const char* iface, const char* name,
                 std::chrono::milliseconds timeout) {
  Variant reply = call(bus, path.c_str(), "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name),
                       "(v)", timeout);
  if (!reply) return nullptr;
  GVariant* inner = nullptr;
  g_variant_get(reply.get(), "(v)", &inner);
  return Variant(inner);
}

std::optional<std::string> our_session(GDBusConnection* bus, std::chrono::milliseconds timeout) {
  // An id that logind does not accept is not final: the search goes on with the process id.
  if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id)
    if (auto p = object_path(call(bus, kManagerPath, kManager, "GetSession", g_variant_new("(s)", id), "(o)", timeout)))
      return p;
  if (auto p = object_path(call(bus, kManagerPath, kManager, "GetSessionByPID",
                                g_variant_new("(u)", static_cast<guint32>(::getpid())), "(o)", timeout)))
    return p;
  // A process may belong to no session, for example when the user's service manager started it;
  // the user's Display property then names the graphical session.
  auto user = object_path(
      call(bus, kManagerPath, kManager, "GetUser", g_variant_new("(u)", static_cast<guint32>(::getuid())), "(o)", timeout));
  if (!user) return std::nullopt;
  Variant display = property(bus, *user, "org.freedesktop.login1.User", "Display", timeout);
  if (!display || !g_variant_is_of_type(display.get(), G_VARIANT_TYPE("(so)"))) return std::nullopt;
  const gchar* id = nullptr;
  const gchar* path = nullptr;
  g_variant_get(display.get(), "(&s&o)", &id, &path);
  // A user without a display session is reported with the path "/", which must not be queried as a
  // session.
  if (!path || std::string_view(path) == "/") return std::nullopt;
  return std::string(path);
}

std::optional<bool> bool_property(GDBusConnection* bus, const std::string& path, const char* name,
                                  std::chrono::milliseconds timeout) {
  Variant v = property(bus, path, "org.freedesktop.login1.Session", name, timeout);
  if (!v || !g_variant_is_of_type(v.get(), G_VARIANT_TYPE_BOOLEAN)) return std::nullopt;
  return g_variant_get_boolean(v.get()) != FALSE;
}

}  // namespace

// The timeout applies to each step, not to the whole: one connection, up to four requests to find
// the session and two property reads make seven waits, so 1 s can add up to about 7 s.
std::optional<SessionFacts> query_logind_session(std::chrono::milliseconds timeout) {
  auto connected = system_bus(timeout);
  if (!connected.ok()) return std::nullopt;
  Connection bus = std::move(connected.value());
  auto session = our_session(bus.get(), timeout);
  if (!session) return std::nullopt;
  auto locked = bool_property(bus.get(), *session, "LockedHint", timeout);
  auto active = bool_property(bus.get(), *session, "Active", timeout);
  // An unreadable property counts as unknown, never as false, so a failed read cannot pass for an
  // unlocked or inactive session.
  if (!locked || !active) return std::nullopt;
  return SessionFacts{*locked, *active};
}

}  // namespace pm::platform
