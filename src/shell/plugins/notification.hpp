#pragma once
// The "notification" plug-in: desktop notifications through notify-send. Without it the
// notifications are only remembered (the desktop shows nothing). Permission is always granted:
// the desktop has no per-application consent.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace pm::shell {

struct NotificationOptions {
  std::string program = "notify-send";  // looked up in PATH, or a path
  std::string app_name = "Pellmora";
  std::chrono::milliseconds timeout{10'000};  // for the sender to hand the notification over
};

struct SentNotification {
  std::string title;
  std::string body;
  bool delivered = false;  // handed to the sender program
};

// The notifications the page sent, most recent last (at most 100), managed in the app.
class NotificationLog {
 public:
  void add(SentNotification n);
  std::vector<SentNotification> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<SentNotification> entries_;
};

// Commands: is_permission_granted, request_permission, permission_state, check_permissions,
// notify / show {options: {title, body}}, batch {notifications}; the channel and listener
// commands answer empty results.
void register_notification_plugin(PluginRegistry& registry, App& app, NotificationOptions options = {});

}  // namespace pm::shell
