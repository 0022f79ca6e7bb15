#include "shell/plugins/notification.hpp"

#include <cstdlib>

#include "core/log/log.hpp"
#include "core/proc/proc.hpp"
#include "core/runtime/runtime.hpp"
#include "shell/plugins/support.hpp"

namespace pm::shell {

void NotificationLog::add(SentNotification n) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(n));
  if (entries_.size() > 100) entries_.erase(entries_.begin());
}

std::vector<SentNotification> NotificationLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

namespace {

using plugin_support::args;
using plugin_support::string_arg;

void send(const NotificationOptions& options, const std::shared_ptr<NotificationLog>& sent, const json::Value& n) {
  SentNotification entry{string_arg(n, "title").value_or(""), string_arg(n, "body").value_or(""), false};
  auto program = plugin_support::locate_program(options.program);
  if (!program) {
    sent->add(std::move(entry));
    return;
  }
  entry.delivered = true;
  proc::Command cmd(program->string());
  cmd.arg("--app-name=" + options.app_name).arg("--").arg(entry.title);
  if (!entry.body.empty()) cmd.arg(entry.body);
  sent->add(entry);
  const auto timeout = options.timeout;
  try {
    (void)runtime::runtime().spawn_blocking([cmd = std::move(cmd), timeout] {
      try {
        auto out = proc::run_capture(cmd, timeout);
        if (!out.status.success() || out.timed_out)
          log::warn("app_lib", "⚠️ Notification non affichée : {}", out.err.empty() ? out.status.describe() : out.err);
      } catch (const std::exception& e) {
        log::warn("app_lib", "⚠️ Notification non affichée : {}", e.what());
      }
    });
  } catch (const std::exception& e) {
    log::warn("app_lib", "⚠️ Notification non affichée : {}", e.what());
  }
}

}  // namespace

void register_notification_plugin(PluginRegistry& registry, App& app, NotificationOptions options) {
  auto sent = std::make_shared<NotificationLog>();
  app.states().manage(sent);
  Plugin p{"notification", {}};
  auto constant = [](json::Value v) {
    return [answer = Answer::success(v)](Invocation inv) { inv.responder.respond(answer); };
  };
  p.commands["is_permission_granted"] = constant(true);
  p.commands["request_permission"] = constant("granted");
  p.commands["permission_state"] = constant("granted");
  p.commands["check_permissions"] = constant(json::Value{{"display", "granted"}});
  auto notify = [options, sent](Invocation inv) {
    const auto& a = args(inv);
    auto it = a.find("options");
    if (it == a.end() || !it->is_object() || !string_arg(*it, "title")) {
      inv.responder.respond(Answer::error("invalid args `options` for command `notify`: missing field `title`"));
      return;
    }
    send(options, sent, *it);
    inv.responder.respond(Answer::success(nullptr));
  };
  p.commands["notify"] = notify;
  p.commands["show"] = notify;
  p.commands["batch"] = [options, sent](Invocation inv) {
    const auto& a = args(inv);
    auto it = a.find("notifications");
    if (it == a.end() || !it->is_array()) {
      inv.responder.respond(Answer::error("invalid args `notifications` for command `batch`: expected a sequence"));
      return;
    }
    for (const auto& n : *it)
      if (n.is_object()) send(options, sent, n);
    inv.responder.respond(Answer::success(nullptr));
  };
  for (const char* empty_list : {"get_active", "get_pending", "list_channels"})
    p.commands[empty_list] = constant(json::Value::array());
  for (const char* nothing : {"cancel", "create_channel", "delete_channel", "register_action_types",
                              "register_listener", "remove_active"})
    p.commands[nothing] = constant(nullptr);
  registry.add(std::move(p));
}

}  // namespace pm::shell
