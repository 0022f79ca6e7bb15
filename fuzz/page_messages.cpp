// The native window's messages from the page: a header line {"id","cmd"} and the arguments'
// JSON text, from the embedded UI or from another page.
//
// Input: one byte (odd: the message comes from the embedded UI), then the message. Beyond not
// crashing: a message is routed exactly when its header reads; a routed message gets exactly
// one outcome, an answer to its own id or an invocation of its own command; another page's
// message is never invoked; arguments that read strictly are invoked as read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/parse.hpp"
#include "core/json/write.hpp"
#include "fuzz_support.hpp"
#include "shell/page_message.hpp"

namespace {

using pm::fuzz::require;

void seeds(const pm::fuzz::SeedSink& seed) {
  const auto with = [&](bool embedded, std::string_view name, std::string_view text) {
    seed(name, std::string(1, embedded ? '\1' : '\0') + std::string(text));
  };
  with(true, "call", "{\"id\":1,\"cmd\":\"bot_status\"}\n{}");
  with(true, "call-args", "{\"id\":42,\"cmd\":\"plugin:shell|open\"}\n{\"path\":\"https://pellmora.app\",\"with\":null}");
  with(true, "call-none", "{\"id\":-7,\"cmd\":\"get_settings\"}");
  with(true, "call-duplicate", "{\"id\":3,\"cmd\":\"save\"}\n{\"a\":1,\"a\":2}");
  with(true, "call-bad-args", "{\"id\":4,\"cmd\":\"save\"}\n{\"a\":");
  with(true, "header-bad", "{\"id\":1.5,\"cmd\":\"x\"}\n{}");
  with(true, "header-big", "{\"id\":18446744073709551615,\"cmd\":\"x\"}\n[]");
  with(false, "foreign", "{\"id\":9,\"cmd\":\"bot_start\"}\n{\"script\":\"x\"}");
  with(true, "crlf", "{\"id\":5,\"cmd\":\"a\"}\r\n\"\\u0000\"");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  pm::fuzz::write_seeds_if_asked(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 256 * 1024) return -1;
  const bool embedded = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto header = pm::shell::read_page_message(text);
  int answers = 0, posts = 0;
  std::optional<std::int64_t> answered_id;
  const bool routed = pm::shell::route_page_message(
      text, embedded,
      [&](std::int64_t id) {
        answered_id = id;
        return pm::shell::Responder([&](pm::shell::Answer) { ++answers; });
      },
      [&](std::string command, pm::shell::Payload payload, pm::shell::Responder) {
        ++posts;
        require(header && command == header->command, "the invocation is the message's own command");
        const auto* arguments = std::get_if<pm::json::Value>(&payload);
        require(arguments != nullptr, "the page's arguments are JSON");
        (void)pm::json::to_compact(*arguments);
        require(*arguments == pm::shell::read_invocation_arguments(header->arguments), "the arguments are invoked as read");
      });
  require(routed == header.ok(), "a message is routed exactly when its header reads");
  if (!routed) {
    require(answers == 0 && posts == 0, "an unreadable header has no outcome");
    return 0;
  }
  require(answers + posts == 1, "a routed message has exactly one outcome");
  require(answered_id == header->id, "the outcome goes to the message's own id");
  if (!embedded) require(posts == 0, "another page's message is never invoked");
  return 0;
}
