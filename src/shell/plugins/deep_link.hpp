#pragma once
// The "deep-link" plug-in: links of the application's own schemes (pellmora://…) handed to the
// program on its command line, at first start or through a second start.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app.hpp"
#include "shell/plugins.hpp"

namespace pm::shell {

inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

// A URL: a scheme (a letter, then letters, digits, "+", "-" or "."), ":", then text without
// white space or control characters. Answers the URL with its scheme in lower case.
std::optional<std::string> parse_url(std::string_view text);

class DeepLinks {
 public:
  explicit DeepLinks(std::vector<std::string> schemes) : schemes_(std::move(schemes)) {}

  // The link of a command line: exactly the program and one URL of a configured scheme.
  std::optional<std::string> link_of(const std::vector<std::string>& argv) const;

  // Applies the rule to a command line: a link becomes the current one and is announced as
  // kDeepLinkEvent with a one-element array. Answers whether it was a link.
  bool handle(App& app, const std::vector<std::string>& argv);

  std::optional<std::vector<std::string>> current() const;
  const std::vector<std::string>& schemes() const { return schemes_; }

 private:
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::optional<std::vector<std::string>> current_;
};

// Manages a DeepLinks for `schemes` in `app`. Command: get_current (closed to the page).
void register_deep_link_plugin(PluginRegistry& registry, App& app, std::vector<std::string> schemes);

}  // namespace pm::shell
