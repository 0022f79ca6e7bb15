#pragma once
// Turns what a command body returns into the page's answer: a value (or nothing) becomes a
// success, a Failure an error with the same text. Text already written as JSON (json::Text) is
// the answer as it is.
#include <optional>
#include <type_traits>
#include <vector>

#include "core/json/read.hpp"
#include "core/json/text_writer.hpp"
#include "core/json/write.hpp"
#include "core/result.hpp"
#include "shell/invocation.hpp"

namespace pm::app {

template <class T>
struct is_std_optional : std::false_type {};
template <class T>
struct is_std_optional<std::optional<T>> : std::true_type {};

// A row type that writes itself as JSON text (write_text(TextWriter&, const Row&), declared next
// to the type); a list of them is answered as text without building values.
template <class T>
concept TextRow = requires(json::TextWriter& w, const T& row) { write_text(w, row); };

template <class T>
struct is_text_rows : std::false_type {};
template <TextRow T, class A>
struct is_text_rows<std::vector<T, A>> : std::true_type {};

template <class T>
json::Value to_json_value(const T& value) {
  if constexpr (std::is_same_v<T, json::Value>) {
    return value;
  } else if constexpr (json::Writable<T>) {
    return json::write(value);
  } else {
    return json::Value(value);
  }
}

// A value that cannot be written as JSON (text that is not UTF-8) answers "JSON error: …".
shell::Answer success_answer(const json::Value& value);

// The written text, or "JSON error: …" when a string in it was not UTF-8.
inline shell::Answer text_answer(json::TextWriter&& w) {
  auto text = std::move(w).finish();
  return text ? shell::Answer{true, std::move(text->json)} : shell::Answer::error(text.error());
}

template <class T>
shell::Answer to_answer(T&& result) {
  using R = std::decay_t<T>;
  if constexpr (std::is_same_v<R, shell::Answer>) {
    return std::forward<T>(result);
  } else if constexpr (std::is_same_v<R, json::Text>) {
    return shell::Answer{true, std::move(result.json)};
  } else if constexpr (std::is_same_v<R, Failure>) {
    return shell::Answer::error(result.text);
  } else if constexpr (std::is_same_v<R, Result<void>>) {
    return result.ok() ? success_answer(nullptr) : shell::Answer::error(result.error());
  } else if constexpr (requires { result.ok(); result.value(); result.error(); }) {
    return result.ok() ? to_answer(std::move(result.value())) : shell::Answer::error(result.error());
  } else if constexpr (is_std_optional<R>::value) {
    return result ? to_answer(std::move(*result)) : success_answer(nullptr);
  } else if constexpr (TextRow<R>) {
    json::TextWriter w;
    write_text(w, result);
    return text_answer(std::move(w));
  } else if constexpr (is_text_rows<R>::value) {
    json::TextWriter w;
    w.begin_array();
    for (const auto& row : result) write_text(w, row);
    w.end_array();
    return text_answer(std::move(w));
  } else if constexpr (json::Writable<R> && !std::is_same_v<R, json::Value>) {
    // A record (or a list of them) is written as text, not built as a value first.
    json::TextWriter w;
    json::write_into(w, result);
    return text_answer(std::move(w));
  } else {
    return success_answer(to_json_value(result));
  }
}

}  // namespace pm::app
