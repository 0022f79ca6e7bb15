/*
 * Turns the raw text of a page message into either an answer or a posted invocation. The header
 * line is read first, as it gives the id that a responder needs; after that, a refusal or
 * unreadable arguments can still be reported to the page. The arguments stay an unread view until
 * the origin check has passed.
 */
#include "shell/page_message.hpp"

#include "core/json/parse.hpp"
#include "core/log/log.hpp"

namespace pm::shell {

namespace {
constexpr std::string_view kLogTarget = "app_lib::shell::native";
}  // namespace

json::Value read_invocation_arguments(std::string_view text) {
  if (text.empty()) return json::Value::object();
  return json::parse(text, {.duplicates = json::Duplicates::Keep});
}

Result<PageMessage> read_page_message(std::string_view text) {
  // For {"id":-1,"cmd":"x"}, a newline and {}, end is 19 and the arguments start at 20. Without a
  // newline the whole text is the header.
  const std::size_t end = text.find('\n');
  const std::string_view header = text.substr(0, end);
  std::string error;
  const auto head = json::try_parse(header, &error);
  if (!head) return fail("unreadable page message: " + error);
  const auto id = head->is_object() ? head->find("id") : json::Value::const_iterator{};
  const auto cmd = head->is_object() ? head->find("cmd") : json::Value::const_iterator{};
  // The object test comes first, so the empty iterators made for a non-object are never compared.
  if (!head->is_object() || id == head->end() || !id->is_number_integer() || cmd == head->end() || !cmd->is_string())
    return fail("page message without an integer id and a command name");
  PageMessage message;
  message.id = id->get<std::int64_t>();
  message.command = cmd->get<std::string>();
  // A view into the caller's text, which must outlive the returned message.
  message.arguments = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  return message;
}

bool route_page_message(std::string_view text, bool from_embedded_ui,
                        const std::function<Responder(std::int64_t id)>& responder_for,
                        const std::function<void(std::string command, Payload payload, Responder responder)>& post) {
  auto message = read_page_message(text);
  if (!message) {
    log::warn(kLogTarget, "⚠️ Message de la page ignoré : {}", message.error());
    return false;
  }
  // Made before the checks below, since both of their failures answer through it.
  Responder responder = responder_for(message->id);
  // Only the embedded UI may call the application.
  if (!from_embedded_ui) {
    responder.respond(Answer::error(message->command + " not allowed by ACL"));
    return true;
  }
  json::Value arguments;
  try {
    arguments = read_invocation_arguments(message->arguments);
  } catch (const json::ParseError& e) {
    responder.respond(Answer::error(e.what()));
    return true;
  }
  // From here the receiver of post holds the responder and has to answer.
  post(std::move(message->command), std::move(arguments), std::move(responder));
  return true;
}

}  // namespace pm::shell
