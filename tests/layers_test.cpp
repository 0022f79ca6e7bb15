// The layers of src/ read one way: a file includes only its own layer or lower ones.
//   core → platform → data, records → world, route_store, stats, refdata, dofus, system, cloud,
//   bot → app, shell → commands; main.cpp and tools/ (the entry points) sit above them all.
// An include that must run upward goes in the table below with its reason (none does today); an
// entry that no longer matches an include fails too, so the table only shrinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

const std::map<std::string, int>& layers() {
  static const std::map<std::string, int> table = {
      {"core", 0},     {"platform", 1}, {"data", 2},    {"records", 2},     {"world", 3},
      {"route_store", 3}, {"stats", 3}, {"refdata", 3}, {"dofus", 3},       {"system", 3},
      {"cloud", 3},    {"bot", 3},      {"app", 4},     {"shell", 4},       {"commands", 5},
      {"tools", 6},
  };
  return table;
}

struct Exception {
  std::string file;      // under src/
  std::string included;  // as written in the include
  std::string reason;
};

// Upward includes that stay, each for a reason of its own: none.
const std::vector<Exception>& exceptions() {
  static const std::vector<Exception> table = {};
  return table;
}

std::optional<int> layer_of(const std::string& top) {
  auto it = layers().find(top);
  if (it == layers().end()) return std::nullopt;
  return it->second;
}

std::string first_segment(const std::string& path) { return path.substr(0, path.find('/')); }

struct Include {
  std::string file;  // under src/
  std::string included;
};

std::vector<Include> upward_includes(const fs::path& src) {
  static const std::regex include_line(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::vector<Include> found;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const std::string file = entry.path().lexically_relative(src).generic_string();
    if (file.find('/') == std::string::npos) continue;  // main.cpp: the entry point includes anything
    const auto own = layer_of(first_segment(file));
    if (!own) continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, m, include_line)) continue;
      const std::string included = m[1];
      const auto target = layer_of(first_segment(included));
      if (target && *target > *own) found.push_back({file, included});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Include& a, const Include& b) { return std::tie(a.file, a.included) < std::tie(b.file, b.included); });
  return found;
}

TEST(Layers, FindsAnUpwardIncludeAndOnlyThat) {
  pm::test::TempDir dir;
  const auto src = dir.path() / "src";
  const auto write = [&](const std::string& file, const std::string& text) {
    fs::create_directories((src / file).parent_path());
    std::ofstream(src / file) << text;
  };
  write("world/frame.hpp", "#pragma once\n#include <vector>\n  #  include \"app/command_table.hpp\"\n#include \"data/probes.hpp\"\n");
  write("data/probes.hpp", "#include \"core/result.hpp\"\n#include \"records/table.hpp\"\n// #include \"commands/x.hpp\"\n");
  write("main.cpp", "#include \"commands/families.hpp\"\n");
  const auto found = upward_includes(src);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].file, "world/frame.hpp");
  EXPECT_EQ(found[0].included, "app/command_table.hpp");
}

TEST(Layers, EveryTopFolderOfSrcHasALayer) {
  for (const auto& entry : fs::directory_iterator(fs::path(PELLMORA_SOURCE_DIR) / "src")) {
    if (!entry.is_directory()) continue;
    EXPECT_TRUE(layer_of(entry.path().filename().string())) << entry.path().filename() << " has no layer";
  }
}

TEST(Layers, IncludesRunOnlyDownwardOutsideTheTable) {
  const auto found = upward_includes(fs::path(PELLMORA_SOURCE_DIR) / "src");
  std::set<std::pair<std::string, std::string>> allowed;
  for (const auto& e : exceptions()) {
    EXPECT_FALSE(e.reason.empty()) << e.file;
    allowed.insert({e.file, e.included});
  }
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& inc : found) {
    seen.insert({inc.file, inc.included});
    EXPECT_TRUE(allowed.count({inc.file, inc.included})) << "src/" << inc.file << " includes " << inc.included
                                                         << ", a higher layer";
  }
  for (const auto& e : exceptions())
    EXPECT_TRUE(seen.count({e.file, e.included})) << "src/" << e.file << " no longer includes " << e.included
                                                  << ": remove its exception";
}

}  // namespace
