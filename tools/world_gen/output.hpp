#pragma once
// Writes the demo world into a folder:
//   manifest.json           {generator, seed, entries [{key, target, sha256, size, version, file}], facts}
//   components/<key>.tar.gz the five component archives
//   gamedb/                 the public game-database answers and pictures
//   tls/                    ca.pem, cert.pem, key.pem (a throwaway CA and a certificate for the hosts)
#include <filesystem>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "world_gen/world.hpp"

namespace pm::worldgen {

inline constexpr std::string_view kGeneratorVersion = "pellmora-gen-world 1";

struct OutputOptions {
  GenOptions world;
  std::vector<std::string> hosts;      // certificate names (the allowed component hosts by default)
  std::filesystem::path fakebot;       // the fake bot shipped as bot/main.py
  std::string target = "linux-x86_64";  // target of the bot and interpreter components
};

// The manifest written (the folder is created; files of an earlier run are replaced).
json::Value write_world(const OutputOptions& options, const std::filesystem::path& dir);

// The demo scenario the fake bot reads beside itself (bot/demo-scenario.json).
json::Value demo_scenario(const World& world);

}  // namespace pm::worldgen
