#include "core/json/compact_form.hpp"

#include <algorithm>
#include <vector>

#include "core/json/text_writer.hpp"
#include "core/text/utf8.hpp"

namespace pm::json {

namespace {

class Checker {
 public:
  // Objects with more keys are left to the parser (the search for repeats is linear).
  static constexpr std::size_t kMaxKeys = 64;

  // `keys` is scratch space kept between checks (emptied here), so a check allocates nothing.
  Checker(std::string_view text, std::size_t max_depth, std::vector<std::string_view>& keys)
      : s_(text), max_depth_(max_depth), keys_(keys) {
    keys_.clear();
  }

  bool document() { return value(0) && at_ == s_.size(); }

 private:
  bool value(std::size_t depth) {
    if (at_ >= s_.size()) return false;
    switch (s_[at_]) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return string().size() > 0;
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: return integer();
    }
  }

  bool literal(std::string_view word) {
    if (s_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // -?(0|[1-9][0-9]*), short enough to be read as an integer whatever its sign; "-0" is read as
  // the float -0.0.
  bool integer() {
    const std::size_t start = at_;
    if (s_[at_] == '-') ++at_;
    const std::size_t digits = at_;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
    const std::size_t n = at_ - digits;
    if (n == 0 || n > 18) return false;
    if (s_[digits] == '0' && (n > 1 || digits > start)) return false;
    return true;
  }

  // The string at at_ with its quotes, or empty when it is not in the writer's form.
  std::string_view string() {
    const std::size_t start = at_++;
    unsigned char seen = 0;  // the bits of every byte read: an ASCII string needs no UTF-8 check
    while (at_ < s_.size()) {
      at_ = plain_run(s_, at_);
      if (at_ >= s_.size()) break;
      const auto c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') {
        ++at_;
        const std::string_view whole = s_.substr(start, at_ - start);
        return (seen & 0x80) == 0 || text::is_valid_utf8(whole) ? whole : std::string_view();
      }
      if (c < 0x20) return {};
      if (c == '\\') {
        if (!escape()) return {};
      } else {
        seen |= c;
        ++at_;
      }
    }
    return {};
  }

  bool escape() {
    if (at_ + 1 >= s_.size()) return false;
    switch (s_[at_ + 1]) {
      case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't': at_ += 2; return true;
      case 'u': break;
      default: return false;
    }
    // \u00xx for a control character the writer has no short form for.
    if (at_ + 6 > s_.size() || s_.substr(at_ + 2, 2) != "00") return false;
    const auto hex = [](char c) { return (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1; };
    const int hi = hex(s_[at_ + 4]), lo = hex(s_[at_ + 5]);
    if (hi < 0 || hi > 1 || lo < 0) return false;
    const int code = hi * 16 + lo;
    if (code == '\b' || code == '\f' || code == '\n' || code == '\r' || code == '\t') return false;
    at_ += 6;
    return true;
  }

  bool array(std::size_t depth) {
    if (depth > max_depth_) return false;
    ++at_;
    if (at_ < s_.size() && s_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      if (!value(depth)) return false;
      if (at_ >= s_.size()) return false;
      if (s_[at_] == ']') {
        ++at_;
        return true;
      }
      if (s_[at_++] != ',') return false;
    }
  }

  bool object(std::size_t depth) {
    if (depth > max_depth_) return false;
    ++at_;
    if (at_ < s_.size() && s_[at_] == '}') {
      ++at_;
      return true;
    }
    // The keys of this object as written: a text has one written form, so only equal bytes
    // repeat a key. They sit on top of the outer objects' keys, and go when the object ends.
    const std::size_t base = keys_.size();
    for (;;) {
      if (at_ >= s_.size() || s_[at_] != '"') return false;
      const std::string_view key = string();
      if (key.empty()) return false;
      const auto own = keys_.begin() + static_cast<std::ptrdiff_t>(base);
      if (keys_.size() - base >= kMaxKeys || std::find(own, keys_.end(), key) != keys_.end()) return false;
      keys_.push_back(key);
      if (at_ >= s_.size() || s_[at_++] != ':') return false;
      if (!value(depth)) return false;
      if (at_ >= s_.size()) return false;
      if (s_[at_] == '}') {
        ++at_;
        keys_.resize(base);
        return true;
      }
      if (s_[at_++] != ',') return false;
    }
  }

  std::string_view s_;
  std::size_t max_depth_;
  std::size_t at_ = 0;
  std::vector<std::string_view>& keys_;  // the open objects' keys, outermost first
};

}  // namespace

bool is_compact_form(std::string_view text, std::size_t max_depth) {
  thread_local std::vector<std::string_view> keys;
  const bool ok = Checker(text, max_depth, keys).document();
  keys.clear();  // no views into `text` outlive the call
  return ok;
}

}  // namespace pm::json
