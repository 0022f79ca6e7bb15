#pragma once
// What a report must not carry in the clear: the user's home folder becomes "~",
// "scheme://user:password@" becomes "scheme://***@", "Bearer <token>" becomes "Bearer ***", and
// in the page's meta value the members that name a secret become "***".
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "system/report_crypto.hpp"

namespace pm::system {

// The home folders as a report may spell them: as written, in NFC and NFD, with non-ASCII
// characters as JSON escapes (backslash, u, four hex digits), with each slash escaped by a
// backslash, and percent-encoded.
std::vector<std::string> home_folder_spellings(const std::vector<std::string>& profiles);

std::string mask_report_text(std::string_view text, const std::vector<std::string>& profiles);
json::Value mask_report_meta(const json::Value& meta, const std::vector<std::string>& profiles);

// Masks a source as it is read, line by line (a very long line in bounded pieces).
class MaskingSource final : public ByteSource {
 public:
  MaskingSource(ByteSource& inner, std::vector<std::string> profiles)
      : inner_(inner), profiles_(std::move(profiles)) {}
  Result<std::size_t> read(char* buffer, std::size_t capacity) override;

 private:
  ByteSource& inner_;
  std::vector<std::string> profiles_;
  std::string held_;   // read, not yet masked
  std::string ready_;  // masked, not yet handed out
  std::size_t ready_at_ = 0;
  bool at_end_ = false;
};

}  // namespace pm::system
