#pragma once
// The data root and the database paths derived from it, as the managed states `DataPaths`,
// `TopologyDb` and `SessionsDb` hand them to commands. Read without a lock (never changed once
// registered). Only the statistics readers keep connections between calls (SessionsDb's pool,
// closed with the state); every other user opens its own per call.
#include <filesystem>
#include <memory>

#include "core/sqlite/reader_pool.hpp"

namespace pm::data {

struct DataPaths {
  std::filesystem::path root;

  std::filesystem::path settings_dir() const { return root / "settings"; }
  std::filesystem::path topology_db() const { return root / "topology" / "topology.db"; }
  std::filesystem::path sessions_db() const { return root / "sessions" / "sessions.db"; }
  std::filesystem::path characters_file() const { return root / "characters.json"; }
  std::filesystem::path components_dir() const { return root / "components"; }
};

// <data root>/topology/topology.db
struct TopologyDb {
  std::filesystem::path path;
};

// <data root>/sessions/sessions.db (created by the bot, never by the application)
struct SessionsDb {
  std::filesystem::path path;
  std::shared_ptr<sql::ReaderPool> readers = sql::ReaderPool::make();
};

}  // namespace pm::data
