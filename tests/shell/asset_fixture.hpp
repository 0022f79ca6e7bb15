/*
 * Builds asset tables in memory for the tests: each content is compressed, then entries, slot
 * index and table are made from the strings the object keeps as members. References from table()
 * and content() are good only while the TestTable lives.
 */
#pragma once
// Embedded-file tables built in the test, compressed the way the build compresses the UI.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell/asset_table.hpp"

namespace pm::test {

inline std::string brotli(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  // size went in as the capacity and came back as the compressed length; without the cut the
  // stream would end in zero bytes.
  out.resize(size);
  return out;
}

// A table from path → content, laid out as the generator lays it out.
class TestTable {
 public:
  explicit TestTable(std::map<std::string, std::string> files) : contents_(std::move(files)) {
    for (const auto& [path, content] : contents_) compressed_.push_back(brotli(content));
    std::size_t i = 0;
    // Both loops walk the same ordered map, so stream i belongs to path i.
    for (const auto& [path, content] : contents_) entries_.push_back({path, compressed_[i++], content.size()});
    slots_ = shell::build_asset_slots(entries_);
    table_ = shell::AssetTable(entries_, slots_);
  }
  TestTable(const TestTable&) = delete;
  TestTable& operator=(const TestTable&) = delete;

  const shell::AssetTable& table() const { return table_; }
  const std::string& content(const std::string& path) const { return contents_.at(path); }

 private:
  std::map<std::string, std::string> contents_;
  std::vector<std::string> compressed_;
  std::vector<shell::EmbeddedAsset> entries_;
  std::vector<std::int32_t> slots_;
  shell::AssetTable table_;
};

}  // namespace pm::test
