#pragma once
// A reference topology.db in a temporary folder with an open connection, and the answer a body
// gives as the page would see it (compact JSON, or "ERROR: " and the text).
#include <sqlite3.h>

#include <string>
#include <vector>

#include "app/answer.hpp"
#include "core/sqlite/sqlite.hpp"
#include "support/fixtures/reference_topology.hpp"
#include "support/temp_dir.hpp"

namespace pm::test {

struct RefDb {
  explicit RefDb(const std::vector<std::string>& rows = {}, const fixtures::ReferenceLayout& layout = {}) {
    fixtures::reference_topology(path(), rows, layout);
    db = sql::Database::open(path(), {sql::OpenMode::ReadWrite});
  }
  std::filesystem::path path() const { return dir / "topology.db"; }
  void exec(const std::string& sql) { db.exec(sql); }
  // The connection, also of a temporary.
  sql::Database& conn() { return db; }

  TempDir dir;
  sql::Database db = sql::Database::memory();
};

// While it lives, the texts of the statements run on `db` whose text holds `needle`.
class StatementTrace {
 public:
  StatementTrace(sql::Database& db, std::string needle) : db_(db), needle_(std::move(needle)) {
    sqlite3_trace_v2(db_.handle(), SQLITE_TRACE_STMT, &StatementTrace::seen, this);
  }
  ~StatementTrace() { sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr); }
  StatementTrace(const StatementTrace&) = delete;
  StatementTrace& operator=(const StatementTrace&) = delete;
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  static int seen(unsigned, void* self, void* stmt, void*) {
    auto* me = static_cast<StatementTrace*>(self);
    // The statement's own text, placeholders unexpanded.
    const std::string text = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
    if (text.find(me->needle_) != std::string::npos) me->texts_.push_back(text);
    return 0;
  }
  sql::Database& db_;
  std::string needle_;
  std::vector<std::string> texts_;
};

template <class R>
std::string answer_text(R&& result) {
  const shell::Answer a = app::to_answer(std::forward<R>(result));
  return a.ok ? a.json : "ERROR: " + a.error_text();
}

}  // namespace pm::test
