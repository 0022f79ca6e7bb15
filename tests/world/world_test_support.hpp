#pragma once
// A reference topology.db in a temporary folder with an open connection, and the answer a body
// gives as the page would see it (compact JSON, or "ERROR: " and the text).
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

template <class R>
std::string answer_text(R&& result) {
  const shell::Answer a = app::to_answer(std::forward<R>(result));
  return a.ok ? a.json : "ERROR: " + a.error_text();
}

}  // namespace pm::test
