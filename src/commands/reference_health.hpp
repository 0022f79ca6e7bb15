#pragma once
// The reference queries' watch on a damaged topology.db: an answer carrying SQLite's "malformed"
// text also tells the page, once per run, through `reference:damaged`, so the page can say the
// reference data must be reinstalled instead of showing lists that stop short.
#include <string_view>
#include <utility>

#include "app/answer.hpp"
#include "app/command_table.hpp"
#include "shell/app.hpp"

namespace pm::commands {

// The event, once, when `answer` is a failure that names a damaged file.
void tell_if_damaged(const shell::AppHandle& app, const shell::Answer& answer);

// A command table whose reference queries are watched: rows added through it answer as the
// table's own, and a damaged-file failure tells the page too.
class WatchedReferenceTable {
 public:
  explicit WatchedReferenceTable(app::CommandTable& table) : table_(table) {}

  template <class F>
  void async(std::string_view name, F body) {
    table_.async(name, [body = std::move(body)](app::Call& c) -> shell::Answer {
      shell::Answer answer = app::to_answer(body(c));
      tell_if_damaged(c.app(), answer);
      return answer;
    });
  }

  // For stages that give a Result of a job (a Job or any function whose value a body may give):
  // the opening failure and the job's answer are watched.
  template <class F>
  void worker(std::string_view name, F stage) {
    table_.worker(name, [stage = std::move(stage)](app::Call& c) -> Result<app::Job> {
      auto staged = stage(c);
      if (!staged.ok()) {
        tell_if_damaged(c.app(), shell::Answer::error(staged.error()));
        return fail(staged.error());
      }
      return app::Job([job = std::move(staged.value()), app = c.app()]() mutable {
        shell::Answer answer = app::to_answer(job());
        tell_if_damaged(app, answer);
        return answer;
      });
    });
  }

 private:
  app::CommandTable& table_;
};

}  // namespace pm::commands
