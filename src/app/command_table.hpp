#pragma once
// The commands the page can invoke, each with exactly one route. Families add their rows from
// their own file (src/commands/<family>.cpp) through register_*_commands; the table is built
// once at start-up and never changes afterwards, so lookups need no lock.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/answer.hpp"
#include "app/call.hpp"

namespace pm::app {

enum class Route {
  Sync,    // on the delivering thread, answered before the dispatcher returns
  Async,   // a detached task on the worker pool, answered later
  Inline,  // answered by the dispatcher itself
  Constant, // a fixed answer, no command function
  Worker    // read on the worker pool, then the body runs as a job on the blocking pool
};

using Body = std::function<shell::Answer(Call&)>;

// The second half of a Worker command: runs on a blocking thread and gives the answer.
using Job = std::function<shell::Answer()>;
// What the first half of a Worker command gives: an answer at once (an argument or opening
// failure), or the job that will answer.
using Staged = std::variant<shell::Answer, Job>;
using StageBody = std::function<Staged(Call&)>;

struct Command {
  std::string name;
  Route route;
  Body body;
  StageBody stage = {};  // Worker only
};

// A worker job made from a function giving anything a body may give (a value, a Result…).
template <class F>
Job job(F f) {
  return [f = std::move(f)]() mutable -> shell::Answer { return to_answer(f()); };
}

// A job whose unexpected failure (an exception, a cancellation) answers `prefix` followed by the
// failure's text instead of the dispatcher's generic one.
template <class F>
Job guarded_job(std::string prefix, F f) {
  return [prefix = std::move(prefix), f = std::move(f)]() mutable -> shell::Answer {
    try {
      return to_answer(f());
    } catch (const std::exception& e) {
      return shell::Answer::error(prefix + e.what());
    } catch (...) {
      return shell::Answer::error(prefix + "la tâche s'est terminée anormalement");
    }
  };
}

class CommandTable {
 public:
  static constexpr std::size_t kMaxNameLength = 63;

  template <class F>
  void sync(std::string_view name, F body) { add(name, Route::Sync, wrap(std::move(body))); }
  template <class F>
  void async(std::string_view name, F body) { add(name, Route::Async, wrap(std::move(body))); }
  template <class F>
  void inline_command(std::string_view name, F body) { add(name, Route::Inline, wrap(std::move(body))); }
  // Answers `value` without a command function (synchronously, or from a task).
  void constant(std::string_view name, json::Value value);
  void async_constant(std::string_view name, json::Value value);
  // A constant command that still reads its parameters first (the first failure is answered).
  template <class F>
  void constant_after(std::string_view name, F body) { add(name, Route::Constant, wrap(std::move(body))); }

  // `stage` reads the states and arguments (and opens what the job needs) on the worker pool;
  // the job it gives runs on the blocking pool and answers, so no worker waits for it.
  template <class F>
  void worker(std::string_view name, F stage) {
    add(name, Route::Worker, {}, [stage = std::move(stage)](Call& call) -> Staged {
      using R = std::invoke_result_t<F&, Call&>;
      if constexpr (std::is_same_v<R, Staged> || std::is_same_v<R, Job>) {
        return stage(call);
      } else if constexpr (std::is_invocable_v<R&>) {
        return job(stage(call));  // any callable: what it gives is answered as a body's value
      } else {
        // Result<Job> or Result<plain function>: a failure is answered at once.
        R r = stage(call);
        if (!r.ok()) return shell::Answer::error(r.error());
        if constexpr (std::is_same_v<std::decay_t<decltype(r.value())>, Job>) {
          return std::move(r.value());
        } else {
          return job(std::move(r.value()));
        }
      }
    });
  }

  // Exact, byte-wise, case-sensitive match; null when no command has this name.
  const Command* find(std::string_view name) const noexcept;

  std::size_t size() const { return commands_.size(); }
  const std::vector<Command>& commands() const { return commands_; }

 private:
  template <class F>
  static Body wrap(F body) {
    return [body = std::move(body)](Call& call) -> shell::Answer {
      using R = std::invoke_result_t<F&, Call&>;
      if constexpr (std::is_void_v<R>) {
        body(call);
        return success_answer(nullptr);
      } else {
        return to_answer(body(call));
      }
    };
  }
  void add(std::string_view name, Route route, Body body, StageBody stage = {});

  std::vector<Command> commands_;
  std::array<std::vector<std::uint16_t>, kMaxNameLength + 1> by_length_{};
};

// The application's table, built on first use from every family. The families fill it from
// above (src/commands/families.cpp): this layer never names them.
const CommandTable& command_table();

}  // namespace pm::app
