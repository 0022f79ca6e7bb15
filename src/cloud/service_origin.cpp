/*
 * Holds one process-wide service address and tells whether a given base URL equals it once both
 * are cleaned; a replacement stored under the mutex wins over the build-time value until it is
 * reset with nullopt.
 */
#include "cloud/service_origin.hpp"

#include <cstdlib>
#include <mutex>

#ifndef PELLMORA_SERVICE_ORIGIN
#define PELLMORA_SERVICE_ORIGIN ""
#endif

namespace pm::cloud {
namespace {

std::mutex g_origin_mutex;
std::optional<std::string> g_origin;

}  // namespace

std::string cleaned_service_url(std::string_view url) {
  const auto first = url.find_first_not_of(" \t\r\n\f\v");
  // Blank-only input has to leave here, as substr would throw std::out_of_range for npos.
  if (first == std::string_view::npos) return {};
  url = url.substr(first, url.find_last_not_of(" \t\r\n\f\v") - first + 1);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

std::string service_origin() {
  std::lock_guard lock(g_origin_mutex);
  // Returns a copy, so the caller holds no reference into the guarded value after the lock is
  // released.
  return g_origin ? *g_origin : std::string(PELLMORA_SERVICE_ORIGIN);
}

void use_service_origin(std::optional<std::string> origin) {
  std::lock_guard lock(g_origin_mutex);
  g_origin = std::move(origin);
}

void apply_service_origin_from_environment() {
#ifndef PELLMORA_RELEASE_BUILD
  if (const char* origin = std::getenv("PELLMORA_TEST_SERVICE_ORIGIN"); origin && *origin) use_service_origin(origin);
#endif
}

bool is_service_origin(std::string_view base, std::string_view origin) {
  const std::string cleaned = cleaned_service_url(base);
  return !cleaned.empty() && cleaned == cleaned_service_url(origin);
}

bool is_service_origin(std::string_view base) { return is_service_origin(base, service_origin()); }

}  // namespace pm::cloud
