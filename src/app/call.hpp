#pragma once
// What every command route shares: reading the named arguments, the managed states and the
// application handle of one invocation, in the command's declaration order, with the exact
// messages the page expects. The first parameter that fails throws ArgError; the route answers
// its text and the command body does not run.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/json/read.hpp"
#include "core/json/value.hpp"
#include "shell/app.hpp"
#include "shell/invocation.hpp"

namespace pm::app {

// A parameter could not be read; what() is the whole answer text.
class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The page's channel object, sent as "__CHANNEL__:<id>".
struct ChannelId {
  std::uint32_t id = 0;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

class Call {
 public:
  explicit Call(const shell::Invocation& invocation) : inv_(invocation) {}

  const std::string& command() const { return inv_.command; }
  const shell::AppHandle& app() const { return inv_.app; }

  // A named argument of the page. For std::optional<U>, an absent or null member gives none.
  template <class T>
  T arg(std::string_view key) const {
    const json::Value* member = find(key);
    if constexpr (is_optional<T>::value) {
      if (!member || member->is_null()) return std::nullopt;
      return T(read_member<typename T::value_type>(key, *member));
    } else {
      if (!member) throw ArgError(invalid_args(key, missing_key(key)));
      return read_member<T>(key, *member);
    }
  }

  ChannelId channel(std::string_view key) const;

  // A managed state, looked up by type.
  template <class T>
  std::shared_ptr<T> state(std::string_view key) const {
    auto s = inv_.app ? inv_.app->states().template try_get<T>() : nullptr;
    if (!s) throw ArgError(state_missing(key));
    return s;
  }

  std::string invalid_args(std::string_view key, std::string_view reason) const;

  // For a body that answers later (from a timer or another task): it returns
  // shell::Answer::deferred() and answers through the returned responder, exactly once. An
  // exception thrown by the body is still answered by the route.
  shell::Responder defer_answer() const { return inv_.responder; }

 private:
  // The member named `key`, or null when absent. Throws the bytes-payload error for a raw body.
  const json::Value* find(std::string_view key) const;
  std::string missing_key(std::string_view key) const;
  std::string state_missing(std::string_view key) const;

  template <class T>
  T read_member(std::string_view key, const json::Value& member) const {
    try {
      return json::read<T>(member);
    } catch (const json::ReadError& e) {
      throw ArgError(invalid_args(key, e.what()));
    }
  }

  const shell::Invocation& inv_;
};

}  // namespace pm::app
