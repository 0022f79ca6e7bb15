/*
 * Builds the JavaScript that connects a page to the native window, from one template whose
 * placeholders are filled for a given window label. In the script, invoke stores a promise's
 * callbacks under a negative id and posts the call; the answer entry point then settles and
 * forgets it, while ids that are not pending go to the function the page installed. Events reach
 * the script's own listeners first, then the page's function. Links, notifications and dialogs go
 * through the same invoke, so they are set up after the shell object. A flag on window makes a
 * second run in the same page return at once.
 */
#include "shell/native/page_interface.hpp"

#include "core/json/value.hpp"
#include "shell/bridge_contract.hpp"

namespace pm::shell::native {
namespace {

// @LABEL@, @HANDLER@, @ANSWER@, @EVENT@, @SHELL@, @ASSET@ are replaced before injection.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  if (window.__pellmoraAnswerInstalled) return;
  // A first line naming the call, then its arguments: the backend can answer the call even when
  // it cannot read the arguments.
  const post = (id, cmd, payload) => window.webkit.messageHandlers[@HANDLER@].postMessage(
    JSON.stringify({ id, cmd }) + "\n" + (payload === undefined ? "{}" : JSON.stringify(payload)));
  // Calls made by this script use negative ids; the page layer's own ids pass through.
  const pending = new Map();
  let nextId = -1;
  let pageAnswer = null;
  let pageEvent = null;
  const listeners = new Map();

  const shell = {
    transport: "native",
    label: @LABEL@,
    invoke(cmd, payload) {
      return new Promise((resolve, reject) => {
        const id = nextId--;
        pending.set(id, { resolve, reject });
        try {
          post(id, cmd, payload);
        } catch (err) {
          pending.delete(id);
          reject(err instanceof Error ? err.message : String(err));
        }
      });
    },
    on(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event)?.delete(handler);
    },
    convertFileSrc(path, protocol = @ASSET@) {
      return protocol + "://localhost/" + encodeURIComponent(path);
    },
  };

  const answer = (id, ok, value) => {
    const call = pending.get(id);
    if (call) {
      pending.delete(id);
      ok ? call.resolve(value) : call.reject(value);
    } else if (pageAnswer) {
      pageAnswer(id, ok, value);
    }
  };
  const event = (message) => {
    const set = listeners.get(message.event);
    if (set) for (const handler of [...set]) { try { handler(message); } catch (e) { console.error(e); } }
    if (pageEvent) pageEvent(message);
  };
  // The page layer may install its own entry points: they are chained, never replaced.
  Object.defineProperty(window, @ANSWER@, {
    configurable: false, get: () => answer, set: (f) => { pageAnswer = typeof f === "function" ? f : null; },
  });
  Object.defineProperty(window, @EVENT@, {
    configurable: false, get: () => event, set: (f) => { pageEvent = typeof f === "function" ? f : null; },
  });
  Object.defineProperty(window, "__pellmoraAnswerInstalled", { value: true });
  window[@SHELL@] = shell;

  // Links to the web, mail or telephone that open a new tab go to the desktop's handler.
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.composedPath().find((el) => el instanceof Node && el.nodeName.toUpperCase() === "A");
    if (!a || !a.href || a.target !== "_blank") return;
    if (!["http://", "https://", "mailto:", "tel:"].some((p) => a.href.startsWith(p))) return;
    e.preventDefault();
    shell.invoke("plugin:shell|open", { path: a.href }).catch((err) => console.error(err));
  });

  // Notifications through the desktop.
  let permission = "default";
  shell.invoke("plugin:notification|is_permission_granted")
    .then((granted) => { permission = granted ? "granted" : "default"; })
    .catch(() => {});
  class DesktopNotification {
    constructor(title, options = {}) {
      this.title = title;
      Object.assign(this, options);
      shell.invoke("plugin:notification|notify", { options: { ...options, title } }).catch(() => {});
    }
    static get permission() { return permission; }
    static async requestPermission() {
      const answer = await shell.invoke("plugin:notification|request_permission");
      permission = answer === "granted" || answer === "denied" ? answer : "default";
      return permission;
    }
    close() {}
  }
  Object.defineProperty(window, "Notification", { configurable: true, writable: true, value: DesktopNotification });

  // alert and confirm open the desktop's dialogs (confirm answers a promise).
  window.alert = (message) => { shell.invoke("plugin:dialog|message", { message: String(message) }).catch(() => {}); };
  window.confirm = (message) =>
    shell.invoke("plugin:dialog|message", { message: String(message), kind: "info", okButtonLabel: "OK", cancelButtonLabel: "Cancel" });
})();
)JS";

// Edits the string in place, from left to right. The token must not be empty, since an empty one
// would match at every position and the loop would never end.
void replace_all(std::string& s, std::string_view from, const std::string& to) {
  // The search resumes after the inserted text, so a value that contains its own token is not
  // expanded again. With "x@L@y", the token "@L@" and the six-character value "main" in quotes,
  // the match is at 1 and the next search starts at 7, on the "y".
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// Gives a complete JavaScript literal, quotes and escapes included, which is why the placeholders
// stand unquoted in the template. A label such as a"b comes out as "a\"b" and cannot end the
// literal early.
std::string js_string(std::string_view text) { return json::Value(std::string(text)).dump(); }

}  // namespace

// Works on a fresh copy of the template, so calls for different labels do not affect each other. A
// placeholder added to the template needs its own line here, or its raw token stays in the script
// and breaks its syntax.
std::string page_interface_script(std::string_view window_label) {
  std::string s(kScript);
  replace_all(s, "@LABEL@", js_string(window_label));
  // WebKit exposes a message handler under the name it was registered with, so this name must
  // match the native registration for post to reach it.
  replace_all(s, "@HANDLER@", js_string(contract::kScriptMessageName));
  replace_all(s, "@ANSWER@", js_string(contract::kAnswerFunction));
  replace_all(s, "@EVENT@", js_string(contract::kEventFunction));
  replace_all(s, "@SHELL@", js_string(contract::kShellMetadata));
  // Default scheme of convertFileSrc, used when the page passes none. The whole path is encoded as
  // one component, slashes too: "/a b" ends up as "://localhost/%2Fa%20b" after the scheme.
  replace_all(s, "@ASSET@", js_string(contract::kNativeAssetScheme));
  return s;
}

}  // namespace pm::shell::native
