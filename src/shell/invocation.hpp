#pragma once
// One call from the page: a command name, its payload, and the one-shot responder that carries
// the answer back.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/json/value.hpp"

namespace pm::shell {

class App;
using AppHandle = std::shared_ptr<App>;

// What the page gets back: a success carries the result as compact JSON text, an error the
// error text as a JSON string value.
struct Answer {
  bool ok = true;
  std::string json;  // compact JSON text of the result, or of the error string

  static Answer success(const json::Value& value);
  static Answer error(std::string_view text);
  // What a route hands over when the body answers later itself (see Call::defer_answer): the
  // responder lets it pass without answering.
  static Answer deferred() {
    Answer a;
    a.later = true;
    return a;
  }
  bool later = false;
  // The error text of an error answer (the JSON string decoded).
  std::string error_text() const;
};

// Either the named arguments as a JSON value (normally an object) or a raw byte body.
struct RawBytes {
  std::string bytes;
};
using Payload = std::variant<json::Value, RawBytes>;

// The answer to a name nobody handles: "Command <name> not found", the name as received.
std::string command_not_found(std::string_view name);

// Accepts exactly one answer; later ones are dropped.
class Responder {
 public:
  using Callback = std::function<void(Answer)>;
  Responder() = default;
  explicit Responder(Callback callback) : state_(std::make_shared<State>(std::move(callback))) {}

  // Hands the answer over; false when an answer was already given, or for Answer::deferred()
  // (which leaves the responder open).
  bool respond(Answer answer) const;
  bool answered() const { return state_ && state_->answered.load(); }

 private:
  struct State {
    explicit State(Callback cb) : callback(std::move(cb)) {}
    Callback callback;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string command;
  Payload payload;
  Responder responder;
  AppHandle app;
};

}  // namespace pm::shell
