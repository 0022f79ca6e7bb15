#pragma once
// Bounded GDBus connections to the system bus ($DBUS_SYSTEM_BUS_ADDRESS, else the standard
// socket) and to the session bus ($DBUS_SESSION_BUS_ADDRESS only), and a bounded method call
// whose failure is the D-Bus error's own message.
#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/result.hpp"

namespace pm::platform {

struct GUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
  void operator()(GDBusConnection* c) const { g_object_unref(c); }
};
using BusVariant = std::unique_ptr<GVariant, GUnref>;
using BusConnection = std::unique_ptr<GDBusConnection, GUnref>;

// The connection (authentication and Hello included), given up after `timeout`.
Result<BusConnection> connect_bus(const std::string& address, std::chrono::milliseconds timeout);
Result<BusConnection> system_bus(std::chrono::milliseconds timeout);
// Fails when the session has no bus address.
Result<BusConnection> session_bus(std::chrono::milliseconds timeout);

// The message of a GError without GDBus's "GDBus.Error:<name>: " prefix; frees the error.
std::string take_error_message(GError* error);

struct BusCall {
  const char* service;
  const char* path;
  const char* iface;
  const char* method;
  GVariant* params;  // floating; consumed
  const char* reply_type;
};
Result<BusVariant> call_bus(GDBusConnection* bus, const BusCall& call, std::chrono::milliseconds timeout);

}  // namespace pm::platform
