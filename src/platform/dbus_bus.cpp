/*
 * Opens GDBus connections within a time limit and makes blocking method calls on them, turning a
 * GError into the text of a failed Result. The system and session openers only choose an address;
 * both then go through connect_bus, where a helper thread bounds the wait.
 */
#include "platform/dbus_bus.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace pm::platform {

std::string take_error_message(GError* error) {
  if (!error) return "erreur inconnue";
  // Edits the message in place, so it has to run before the text is copied.
  g_dbus_error_strip_remote_error(error);
  std::string text = error->message ? error->message : "erreur inconnue";
  g_error_free(error);
  return text;
}

Result<BusConnection> connect_bus(const std::string& address, std::chrono::milliseconds timeout) {
  GCancellable* cancel = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  // The synchronous connect has no timeout parameter; this thread cancels it when the time runs
  // out with done still false.
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done_cv.wait_for(lock, timeout, [&] { return done; })) g_cancellable_cancel(cancel);
  });
  GError* error = nullptr;
  BusConnection bus(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, &error));
  {
    // Setting done under the mutex keeps the wake-up from falling between the watchdog's test and
    // its sleep.
    std::lock_guard lock(mutex);
    done = true;
  }
  done_cv.notify_all();
  // The thread refers to locals of this call and to cancel, so it must end before the unref and
  // the return.
  watchdog.join();
  g_object_unref(cancel);
  if (!bus) return fail(take_error_message(error));
  if (error) g_error_free(error);
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  return bus;
}

Result<BusConnection> system_bus(std::chrono::milliseconds timeout) {
  const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  return connect_bus(env && *env ? env : "unix:path=/run/dbus/system_bus_socket", timeout);
}

Result<BusConnection> session_bus(std::chrono::milliseconds timeout) {
  const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!env || !*env) return fail("pas de bus de session");
  return connect_bus(env, timeout);
}

Result<BusVariant> call_bus(GDBusConnection* bus, const BusCall& c, std::chrono::milliseconds timeout) {
  GError* error = nullptr;
  // A null reply_type accepts any reply signature; otherwise a reply of another type comes back as
  // an error.
  GVariant* reply = g_dbus_connection_call_sync(bus, c.service, c.path, c.iface, c.method, c.params,
                                                c.reply_type ? G_VARIANT_TYPE(c.reply_type) : nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<gint>(timeout.count()),
                                                nullptr, &error);
  if (!reply) return fail(take_error_message(error));
  if (error) g_error_free(error);
  return BusVariant(reply);
}

}  // namespace pm::platform
