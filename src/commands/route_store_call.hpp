#pragma once
// How every circuit, sequence and schedule command starts: its own topology.db connection
// (closed when the command answers) and the signed-in account, read once.
#include <type_traits>

#include "core/result.hpp"
#include "data/topology_db.hpp"
#include "data/data_paths.hpp"
#include "data/user_context.hpp"
#include "route_store/conventions.hpp"

namespace pm::commands {

// Runs body(connection, account); a connection that cannot be opened is the answer.
template <class F>
auto with_topology(const data::TopologyDb& db, const data::UserContext& ctx, F&& body)
    -> std::invoke_result_t<F&, sql::Database&, const route_store::Account&> {
  auto connection = data::open_topology_db(db.path);
  if (!connection) return fail(connection.error());
  const route_store::Account account = ctx.current_user_id();
  return body(*connection, account);
}

}  // namespace pm::commands
