/*
 * Masks report text in three passes: first the user folders, in each spelling built from the
 * profiles, then the user information of URLs, then bearer tokens. Parsed meta values go through
 * the same passes string by string, and a member whose name marks a secret loses its whole value.
 * MaskingSource applies the text masking to a stream: it gathers raw bytes until it holds a
 * finished line, masks that stretch and hands it out over as many reads as the caller's buffer
 * needs.
 */
#include "system/report_masking.hpp"

#include <algorithm>
#include <cctype>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include "bot/liveness.hpp"

namespace pm::system {
namespace {

constexpr std::size_t kMaxHeldLine = 64 * 1024;
constexpr std::size_t kCarry = 4 * 1024;  // kept back from a cut long line, so no match is split

bool scheme_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// "scheme://userinfo@" → "scheme://***@": the user information ends at the first "@" before any
// "/", "?", "#" or blank.
std::string mask_url_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t sep = text.find("://", i);
    if (sep == std::string_view::npos) break;
    // Walks back over the scheme but never before `i`, so text already copied to `out` is not
    // looked at again.
    std::size_t s = sep;
    while (s > i && scheme_char(text[s - 1])) --s;
    const bool has_scheme = s < sep && std::isalpha(static_cast<unsigned char>(text[s]));
    std::size_t j = sep + 3, at = std::string_view::npos;
    while (j < text.size() && !space(text[j]) && text[j] != '/' && text[j] != '?' && text[j] != '#' && text[j] != '"') {
      if (text[j] == '@') at = j;
      ++j;
    }
    out.append(text.substr(i, sep + 3 - i));
    if (has_scheme && at != std::string_view::npos && at > sep + 3) {
      out += "***";
      i = at;
    } else {
      i = sep + 3;
    }
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

// Copies up to and including "Bearer ", then skips the token, which ends at a blank, a quote, an
// apostrophe or a comma: "Bearer abc, next" gives "Bearer ***, next". With no token after the
// blank no stars are added, and masking a text twice changes nothing more.
std::string mask_bearer(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  for (;;) {
    const std::size_t b = text.find("Bearer ", i);
    if (b == std::string_view::npos) break;
    std::size_t j = b + 7;
    const std::size_t token = j;
    while (j < text.size() && !space(text[j]) && text[j] != '"' && text[j] != '\'' && text[j] != ',') ++j;
    out.append(text.substr(i, token - i));
    if (j > token) out += "***";
    i = j;
  }
  out.append(text.substr(i));
  return out;
}

// A member name that names a secret, whatever its case and separators: "token", "access_token",
// "refreshToken", "pw", "client-secret", "Authorization"…
bool secret_name(std::string_view key) {
  // Comparison is on the lower-case name without separators: "Set-Cookie" becomes "setcookie" and
  // "access_token" becomes "accesstoken".
  std::string k;
  for (unsigned char c : key)
    if (c != '_' && c != '-' && c != '.' && c != ' ') k.push_back(static_cast<char>(std::tolower(c)));
  // Short words must match the whole name, otherwise "compass" would count as a secret because it
  // ends in "pass". The longer endings below may follow any prefix.
  static constexpr std::string_view kExact[] = {"pw", "pwd", "passwd", "pass", "authorization", "auth",
                                                "cookie", "setcookie", "apikey", "credentials"};
  static constexpr std::string_view kEndings[] = {"token", "password", "secret", "passphrase"};
  for (auto e : kExact)
    if (k == e) return true;
  for (auto e : kEndings)
    if (k.ends_with(e)) return true;
  return false;
}

// Falls back to the text as given when ICU reports a failure, so the caller still gets a usable
// spelling, merely a duplicate that is dropped later.
std::string normalized(const std::string& text, bool decomposed) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n =
      decomposed ? icu::Normalizer2::getNFDInstance(status) : icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString out = n->normalize(icu::UnicodeString::fromUTF8(text), status);
  if (U_FAILURE(status)) return text;
  std::string utf8;
  out.toUTF8String(utf8);
  return utf8;
}

// Every non-ASCII character as JSON writes it escaped: "\u00e9" (or "\u00E9"), pairs beyond U+FFFF.
std::string json_escaped(const std::string& text, bool upper) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  std::string out;
  for (int32_t i = 0; i < u.length(); ++i) {
    const char16_t c = u.charAt(i);
    if (c < 0x80) out.push_back(static_cast<char>(c));
    else out += upper ? fmt::format("\\u{:04X}", static_cast<unsigned>(c)) : fmt::format("\\u{:04x}", static_cast<unsigned>(c));
  }
  return out;
}

// Every byte outside the unreserved set as %XX; `slashes` too when asked ("%2F").
std::string percent_encoded(const std::string& text, bool slashes, bool upper) {
  std::string out;
  // Works on UTF-8 bytes, so "é" in NFC becomes "%C3%A9", or "%c3%a9" in lower case.
  for (unsigned char c : text) {
    const bool keep = std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || (c == '/' && !slashes);
    if (keep) out.push_back(static_cast<char>(c));
    else out += upper ? fmt::format("%{:02X}", c) : fmt::format("%{:02x}", c);
  }
  return out;
}

std::string escaped_slashes(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '/') out += "\\/";
    else out.push_back(c);
  }
  return out;
}

}  // namespace

// Each profile gives three Unicode forms, each form its JSON and percent-encoded variants, and
// `add` drops repeats. A plain ASCII "/Users/ab" ends up with four spellings: as written, with
// escaped slashes, and with "%2F" or "%2f" for the slashes.
std::vector<std::string> home_folder_spellings(const std::vector<std::string>& profiles) {
  std::vector<std::string> out;
  auto add = [&out](std::string s) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  };
  for (const auto& profile : profiles) {
    for (const std::string& form : {profile, normalized(profile, false), normalized(profile, true)}) {
      for (const std::string& base : {form, json_escaped(form, false), json_escaped(form, true)}) {
        add(base);
        add(escaped_slashes(base));
      }
      for (bool upper : {true, false}) {
        add(percent_encoded(form, false, upper));
        add(percent_encoded(form, true, upper));
      }
    }
  }
  return out;
}

// The spellings are rebuilt on each call, so the cost grows with the number of strings or
// stretches masked.
std::string mask_report_text(std::string_view text, const std::vector<std::string>& profiles) {
  return mask_bearer(mask_url_credentials(bot::mask_user_folders(text, home_folder_spellings(profiles))));
}

json::Value mask_report_meta(const json::Value& meta, const std::vector<std::string>& profiles) {
  if (meta.is_string()) return mask_report_text(meta.get_ref<const std::string&>(), profiles);
  if (meta.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& e : meta) out.push_back(mask_report_meta(e, profiles));
    return out;
  }
  if (meta.is_object()) {
    json::Value out = json::Value::object();
    // A secret name hides the value whatever its type, nested objects and arrays included. Other
    // values are masked recursively, and numbers, booleans and null come back unchanged.
    for (const auto& [k, v] : meta.items()) out[k] = secret_name(k) ? json::Value("***") : mask_report_meta(v, profiles);
    return out;
  }
  return meta;
}

// Loops until masked bytes are available, because one inner read may not complete a line;
// returning 0 early would tell the caller that the source has ended.
Result<std::size_t> MaskingSource::read(char* buffer, std::size_t capacity) {
  while (ready_at_ == ready_.size()) {
    ready_.clear();
    ready_at_ = 0;
    // The last line may lack a newline, so what is still held is masked once here. The next round
    // finds `held_` empty and reports the end.
    if (at_end_) {
      if (held_.empty()) return std::size_t{0};
      ready_ = mask_report_text(held_, profiles_);
      held_.clear();
      continue;
    }
    char chunk[8192];
    auto n = inner_.read(chunk, sizeof chunk);
    if (!n.ok()) return n;
    if (*n == 0) {
      at_end_ = true;
      continue;
    }
    held_.append(chunk, *n);
    // Cutting after the last newline keeps whole lines together. Without a newline, bytes pile up
    // until the limit is passed, so `held_` stays within 65,536 bytes plus one chunk of 8,192.
    const std::size_t nl = held_.rfind('\n');
    std::size_t cut = nl == std::string::npos ? 0 : nl + 1;
    if (cut == 0 && held_.size() > kMaxHeldLine) cut = held_.size() - kCarry;
    if (cut > 0) {
      ready_ = mask_report_text(std::string_view(held_).substr(0, cut), profiles_);
      held_.erase(0, cut);
    }
  }
  // Hands out at most `capacity` bytes; `ready_at_` remembers the rest, and new input is read only
  // once `ready_` is used up.
  const std::size_t n = std::min(capacity, ready_.size() - ready_at_);
  std::copy_n(ready_.data() + ready_at_, n, buffer);
  ready_at_ += n;
  return n;
}

}  // namespace pm::system
