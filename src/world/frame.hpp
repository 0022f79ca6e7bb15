#pragma once
// The query frame's shared steps for a command body: open topology.db for the call (its text
// is the answer when that fails), run the body on the connection, close it when the body
// returns. The Worker route of the dispatcher moves the connection to a blocking job instead.
#include <filesystem>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/result.hpp"
#include "core/sqlite/sqlite.hpp"
#include "data/data_paths.hpp"
#include "data/probes.hpp"
#include "data/topology_db.hpp"

namespace pm::world {

// The world's tables come together with the reference data: a file without its map table holds
// none, and is answered as such rather than as an empty world. A failing probe is its text.
inline Result<void> require_reference_data(sql::Database& db) {
  auto maps = data::probe_table_exists(db, "game_maps");
  if (!maps) return fail(maps.error());
  if (!*maps) return fail(std::string(data::kReferenceDataMissing));
  return {};
}

// `body(connection)` on a connection of its own; the opener's text when topology.db cannot be
// opened.
template <class F>
auto with_topology(const data::TopologyDb& db, F&& body) -> std::invoke_result_t<F&, sql::Database&> {
  auto conn = data::open_topology_db(db.path);
  if (!conn) return fail(conn.error());
  if (auto installed = require_reference_data(*conn); !installed) return fail(installed.error());
  return body(*conn);
}

// Opens topology.db now (on the worker) and answers the plain function that runs
// `body(connection)`; the command table runs it as a job on the blocking pool, and the connection
// is closed there when the body returns.
template <class F>
auto topology_job(const data::TopologyDb& db, F body)
    -> Result<std::function<std::invoke_result_t<F&, sql::Database&>()>> {
  auto conn = data::open_topology_db(db.path);
  if (!conn) return fail(conn.error());
  if (auto installed = require_reference_data(*conn); !installed) return fail(installed.error());
  auto held = std::make_shared<sql::Database>(std::move(*conn));
  return std::function<std::invoke_result_t<F&, sql::Database&>()>([held, body = std::move(body)]() mutable {
    sql::Database connection = std::move(*held);
    return body(connection);
  });
}

}  // namespace pm::world
