#include "shell/plugins/deep_link.hpp"

#include <cctype>

namespace pm::shell {

std::optional<std::string> parse_url(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  std::string url;
  url.reserve(text.size());
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!(std::isalnum(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    url.push_back(static_cast<char>(std::tolower(c)));
  }
  for (std::size_t i = colon; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
  }
  url.append(text.substr(colon));
  return url;
}

std::optional<std::string> DeepLinks::link_of(const std::vector<std::string>& argv) const {
  if (argv.size() != 2) return std::nullopt;
  auto url = parse_url(argv[1]);
  if (!url) return std::nullopt;
  const auto scheme = url->substr(0, url->find(':'));
  for (const auto& s : schemes_)
    if (s == scheme) return url;
  return std::nullopt;
}

bool DeepLinks::handle(App& app, const std::vector<std::string>& argv) {
  auto link = link_of(argv);
  if (!link) return false;
  {
    std::lock_guard lock(mutex_);
    current_ = std::vector<std::string>{*link};
  }
  app.emit(kDeepLinkEvent, json::Value::array({*link}));
  return true;
}

std::optional<std::vector<std::string>> DeepLinks::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void register_deep_link_plugin(PluginRegistry& registry, App& app, std::vector<std::string> schemes) {
  auto links = std::make_shared<DeepLinks>(std::move(schemes));
  app.states().manage(links);
  Plugin p{"deep-link", {}};
  p.commands["get_current"] = [links](Invocation inv) {
    auto current = links->current();
    inv.responder.respond(Answer::success(current ? json::Value(*current) : json::Value(nullptr)));
  };
  registry.add(std::move(p));
}

}  // namespace pm::shell
