/*
 * Holds the service origin for the process and compares addresses with it. Reads return the
 * replacement if one is set and the build setting otherwise. An origin taken from the environment
 * is cleaned, validated, then stored both as the replacement and as the separately readable
 * override. One mutex guards both values, and readers get copies.
 */
#include "core/net/service_origin.hpp"

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "core/log/log.hpp"

#ifndef PELLMORA_SERVICE_ORIGIN
#define PELLMORA_SERVICE_ORIGIN ""
#endif

namespace pm::net {
namespace {

std::mutex g_origin_mutex;
std::optional<std::string> g_origin;
std::optional<std::string> g_override;

}  // namespace

std::string cleaned_service_url(std::string_view url) {
  // Text made only of blanks has no first character to keep and gives an empty string.
  const auto first = url.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  url = url.substr(first, url.find_last_not_of(" \t\r\n\f\v") - first + 1);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

std::string service_origin() {
  std::lock_guard lock(g_origin_mutex);
  return g_origin ? *g_origin : std::string(PELLMORA_SERVICE_ORIGIN);
}

void use_service_origin(std::optional<std::string> origin) {
  std::lock_guard lock(g_origin_mutex);
  // Only withdrawal clears the override; setting a new origin leaves it as it was.
  if (!origin) g_override.reset();
  g_origin = std::move(origin);
}

// Checks the form by hand, and the scheme must be lower case. A trailing slash fails, so callers
// clean the text first.
bool is_bare_origin(std::string_view origin) {
  std::string_view rest = origin;
  if (rest.starts_with("https://")) rest.remove_prefix(8);
  else if (rest.starts_with("http://")) rest.remove_prefix(7);
  else return false;
  std::string_view host = rest;
  std::string_view port;
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    // Position 1 means empty brackets.
    if (close == std::string_view::npos || close == 1) return false;
    for (const char c : rest.substr(1, close - 1))
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    host = rest.substr(0, close + 1);
    rest.remove_prefix(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    port = rest.empty() ? rest : rest.substr(1);
    // Refuses a colon with no port after it, as the branch for plain hosts does.
    if (!rest.empty() && port.empty()) return false;
  } else {
    const auto colon = rest.find(':');
    host = rest.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = rest.substr(colon + 1);
      if (port.empty()) return false;
    }
    if (host.empty()) return false;
    for (const char c : host)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  }
  if (port.size() > 5) return false;
  for (const char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

void apply_service_origin_from_environment() {
#ifndef PELLMORA_RELEASE_BUILD
  const char* origin = std::getenv("PELLMORA_TEST_SERVICE_ORIGIN");
  if (!origin || !*origin) return;
  const std::string cleaned = cleaned_service_url(origin);
  if (!is_bare_origin(cleaned)) {
    log::warn("app_lib::cloud", "⚠️ PELLMORA_TEST_SERVICE_ORIGIN ignorée (pas une origine http(s) nue)");
    return;
  }
  // Must come before the lock below: use_service_origin takes the same non-recursive mutex.
  use_service_origin(cleaned);
  std::lock_guard lock(g_origin_mutex);
  g_override = cleaned;
#endif
}

std::optional<std::string> service_origin_override() {
  std::lock_guard lock(g_origin_mutex);
  return g_override;
}

bool is_service_origin(std::string_view base, std::string_view origin) {
  const std::string cleaned = cleaned_service_url(base);
  // Both sides are cleaned, so a trailing slash on either makes no difference. The comparison is
  // case-sensitive.
  return !cleaned.empty() && cleaned == cleaned_service_url(origin);
}

bool is_service_origin(std::string_view base) { return is_service_origin(base, service_origin()); }

}  // namespace pm::net
