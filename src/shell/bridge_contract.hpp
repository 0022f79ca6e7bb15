#pragma once
// The names the page-side shell layer (ui/src/shell/native-contract.ts) and the front ends
// share. Change both files together.
//
// Native window (WebKitGTK script messages):
//   page -> backend  window.webkit.messageHandlers.pellmoraIpc.postMessage(text)
//                    text = JSON {"id": <number>, "cmd": "<command>"}, "\n", then the
//                    JSON text of the args object (read as the bridge reads a POST body:
//                    shell/page_message.hpp); a message whose args cannot be read is
//                    answered with the reader's error
//   backend -> page  window.__pellmoraAnswer(id, ok, value)   one call per message "id";
//                    ok true: value is the result; ok false: value is the error text
//   backend -> page  window.__pellmoraEvent({"event": "<name>", "payload": <json>})
//                    every App::emit, evaluated in the page as it arrives
//   metadata         window.__pellmoraShell = {"transport": "native", "label": "main"}
//                    (injected at document start, before the UI's scripts)
//   assets           embedded files on kNativeAppScheme://localhost/<path>; local files on
//                    kNativeAssetScheme://localhost/<absolute path percent-encoded as one
//                    component> (serve_embedded / serve_scoped_file of shell/assets.hpp)
//
// Loopback browser bridge (HTTP on 127.0.0.1, one origin):
//   GET  /#token=<token>      the address to open: the page reads the token from the fragment,
//                             keeps it in memory and takes it out of the address bar
//   POST /ipc/<command>       header X-Pellmora-Token (and X-Pellmora-Page, the page's id);
//                             command percent-encoded; body = JSON args; 200 + JSON result, or
//                             400 + the error text as a JSON string; 403 when refused, 413 over
//                             the body cap
//   GET  /events?token=&page= server-sent events: "event: ready" once with {"page"}, then one
//                             "data: {"event","payload"}" per App::emit; "event: resync" when
//                             events had to be dropped for a page that did not read them
//   GET  /asset/<encoded>?token=  the asset protocol; any other GET serves the embedded UI
//                             (no token needed)
//
// Channels (both transports): a channel argument is the text "__CHANNEL__:<id>"; the backend
// sends its messages as events named "__channel__:<id>" with payload {"index", "message"} and
// finally {"index", "end": true}; the page orders them by index.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "shell/app.hpp"

namespace pm::shell::contract {

inline constexpr std::string_view kScriptMessageName = "pellmoraIpc";
inline constexpr std::string_view kAnswerFunction = "__pellmoraAnswer";
inline constexpr std::string_view kEventFunction = "__pellmoraEvent";
inline constexpr std::string_view kShellMetadata = "__pellmoraShell";
inline constexpr std::string_view kNativeAppScheme = "pellmora-app";
inline constexpr std::string_view kNativeAssetScheme = "asset";

inline constexpr std::string_view kIpcPath = "/ipc/";
inline constexpr std::string_view kEventsPath = "/events";
inline constexpr std::string_view kAssetPath = "/asset/";
inline constexpr std::string_view kTokenQuery = "token";
inline constexpr std::string_view kTokenFragment = "token";

inline constexpr std::string_view kChannelArgPrefix = "__CHANNEL__:";
inline constexpr std::string_view kChannelEventPrefix = "__channel__:";

inline std::string channel_event_name(std::uint32_t id) { return std::string(kChannelEventPrefix) + std::to_string(id); }

// Sends the messages of one page channel, numbered from 0 in the order they are sent.
class ChannelSender {
 public:
  ChannelSender(AppHandle app, std::uint32_t id) : app_(std::move(app)), id_(id) {}

  void send(json::Value message) { send_at(next_++, std::move(message)); }
  void end() { end_at(next_++); }

  // Explicit indices, for senders that number their messages themselves.
  void send_at(std::uint64_t index, json::Value message) {
    app_->emit(channel_event_name(id_), json::Value{{"index", index}, {"message", std::move(message)}});
  }
  void end_at(std::uint64_t index) {
    app_->emit(channel_event_name(id_), json::Value{{"index", index}, {"end", true}});
  }

 private:
  AppHandle app_;
  std::uint32_t id_;
  std::uint64_t next_ = 0;
};

}  // namespace pm::shell::contract
