#pragma once
// How every circuit, sequence and schedule command starts: its own topology.db connection
// (closed when the command answers) and the signed-in account, read once.
#include <memory>
#include <type_traits>
#include <utility>

#include "app/call.hpp"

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

// The two states every route command takes first, in their declaration order (db, ctx).
struct RouteStates {
  std::shared_ptr<data::TopologyDb> db;
  std::shared_ptr<data::UserContext> ctx;

  template <class F>
  auto run(F&& body) const {
    return with_topology(*db, *ctx, std::forward<F>(body));
  }
};

inline RouteStates route_states(app::Call& c) {
  auto db = c.state<data::TopologyDb>("db");
  auto ctx = c.state<data::UserContext>("ctx");
  return {std::move(db), std::move(ctx)};
}

}  // namespace pm::commands
