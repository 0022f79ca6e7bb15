// pellmora-gen-world --seed N --out DIR [--small] [--host NAME]... [--fakebot PATH] [--target T]
// Writes the demo world into DIR (see world_gen/output.hpp): the five component archives,
// manifest.json, the game-database answers and pictures, and a throwaway TLS authority.
#include <cstdio>
#include <exception>
#include <string>

#include "world_gen/output.hpp"

namespace {

int usage() {
  std::fputs("usage: pellmora-gen-world --seed N --out DIR [--small] [--host NAME]... [--fakebot PATH] "
             "[--target TARGET]\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  pm::worldgen::OutputOptions options;
  options.fakebot = PELLMORA_FAKEBOT_PY;
  std::string out;
  bool seeded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (flag == "--small") {
      options.world.small = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    try {
      if (flag == "--seed") {
        std::size_t used = 0;
        options.world.seed = std::stoull(value, &used);
        if (used != value.size()) return usage();
        seeded = true;
      } else if (flag == "--out") {
        out = value;
      } else if (flag == "--host") {
        options.hosts.push_back(value);
      } else if (flag == "--fakebot") {
        options.fakebot = value;
      } else if (flag == "--target") {
        options.target = value;
      } else {
        return usage();
      }
    } catch (const std::exception&) {
      return usage();
    }
  }
  if (!seeded || out.empty()) return usage();
  try {
    pm::worldgen::write_world(options, out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pellmora-gen-world: %s\n", e.what());
    return 1;
  }
  return 0;
}
