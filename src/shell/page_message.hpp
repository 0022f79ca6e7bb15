#pragma once
// How the front ends read what the page sends. Both read the arguments of an invocation with
// the strict JSON reader, keeping every member (duplicates too, for the argument readers to
// refuse), so a page gets the same answer whichever front end carries it.
//
// The native window's message is two parts, so that its call can be answered even when its
// arguments cannot be read: a first line {"id": <integer>, "cmd": "<command>"}, then the JSON
// text of the arguments (none: an empty object).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "shell/invocation.hpp"

namespace pm::shell {

// The arguments' JSON text, read strictly; an empty text is an empty object. Throws
// json::ParseError.
json::Value read_invocation_arguments(std::string_view text);

struct PageMessage {
  std::int64_t id = 0;
  std::string command;
  std::string_view arguments;  // the rest of the message, not yet read
};

// The header of a native-window message; the Failure says why it cannot be read (then there is
// no call to answer).
Result<PageMessage> read_page_message(std::string_view text);

// What the native window does with one message: a message from a page other than the embedded
// UI is refused, one whose arguments cannot be read is answered with the reader's error, and
// any other goes to `post` as an invocation. `responder_for` makes the responder that answers
// the page's call `id`. False (and nothing answered) when the header cannot be read.
bool route_page_message(std::string_view text, bool from_embedded_ui,
                        const std::function<Responder(std::int64_t id)>& responder_for,
                        const std::function<void(std::string command, Payload payload, Responder responder)>& post);

}  // namespace pm::shell
