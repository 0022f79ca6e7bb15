#include "cloud/remote_farewell.hpp"

#include <pthread.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>
#include <mutex>
#include <thread>

#include "cloud/credentials.hpp"
#include "core/log/log.hpp"
#include "shell/http_client.hpp"

#ifndef PELLMORA_SERVICE_ORIGIN
#define PELLMORA_SERVICE_ORIGIN ""
#endif

namespace pm::cloud {

namespace {

std::mutex g_origin_mutex;
std::optional<std::string> g_origin;

std::string cleaned(std::string_view url) {
  const auto first = url.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  url = url.substr(first, url.find_last_not_of(" \t\r\n\f\v") - first + 1);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

bool address_allowed(const std::string& base) {
  if (base.empty() || base != cleaned(service_origin())) return false;
  if (base.size() > 8 && base.rfind("https://", 0) == 0) return true;
#ifndef PELLMORA_RELEASE_BUILD
  if (base.rfind("http://", 0) == 0) {
    auto parts = http::parse_url(base);
    return parts && http::is_loopback_host(parts->host);
  }
#endif
  return false;
}

}  // namespace

std::string service_origin() {
  std::lock_guard lock(g_origin_mutex);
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

FarewellOutcome post_remote_leaving(std::string_view base_url, const std::optional<std::string>& token,
                                    const std::optional<std::string>& device_id, std::chrono::milliseconds limit) {
  if (!token || token->empty()) return FarewellRefused{"pas de jeton"};
  if (!device_id || device_id->empty()) return FarewellRefused{"pas d'identifiant de poste"};
  const std::string base = cleaned(base_url);
  if (!address_allowed(base)) return FarewellRefused{"adresse refusée"};
  http::Request request;
  request.method = "POST";
  request.url = base + "/api/user/remote-leaving";
  request.headers = {{"Authorization", "Bearer " + *token}, {"x-device-id", *device_id}};
  request.follow_redirects = false;
  request.connect_timeout = limit;
  request.timeout = limit;
  request.max_body_bytes = 1 << 16;
  auto response = http::perform(request);
  if (!response) return FarewellFailed{response.error()};
  return FarewellSent{static_cast<std::uint16_t>(response->status)};
}

void start_detached_thread(const char* name, std::function<void()> body) {
  std::thread([name, body = std::move(body)] {
    pthread_setname_np(pthread_self(), name);
    body();
  }).detach();
}

void send_remote_farewell(app::RemoteFarewellState& state, const time::Timings& timings, const ThreadStarter& start) {
  std::optional<std::string> base;
  {
    std::lock_guard lock(state.mutex);
    base = state.api_base_url;
  }
  if (!base) {
    log::info(kFarewellLogTarget, "[RemoteFarewell] Contrôle à distance éteint : aucun adieu au relais");
    return;
  }
  auto promise = std::make_shared<std::promise<FarewellOutcome>>();
  auto outcome = promise->get_future();
  const auto limit = timings.remote_farewell_request;
  try {
    start("remote-farewell", [promise, base = *base, limit] {
      try {
        std::optional<std::string> token;
        {
          std::lock_guard lock(credentials_lock());
          token = load_credentials().auth_token;
        }
        const auto device_id = load_device_id();
        promise->set_value(post_remote_leaving(base, token, device_id, limit));
      } catch (const std::exception& e) {
        promise->set_value(FarewellFailed{e.what()});
      }
    });
  } catch (const std::system_error&) {
    log::warn(kFarewellLogTarget, "[RemoteFarewell] Adieu au relais non envoyé : fil non créé");
    return;
  }
  const auto wait = timings.remote_farewell_wait;
  std::optional<FarewellOutcome> received;
  if (outcome.wait_for(wait) == std::future_status::ready) {
    try {
      received = outcome.get();
    } catch (const std::future_error&) {
      // The thread ended without an outcome.
    }
  }
  if (!received) {
    log::warn(kFarewellLogTarget, "[RemoteFarewell] Adieu au relais sans réponse en {} ms : la sortie continue",
              wait.count());
    return;
  }
  const FarewellOutcome& got = *received;
  if (auto* sent = std::get_if<FarewellSent>(&got))
    log::info(kFarewellLogTarget, "[RemoteFarewell] Adieu au relais envoyé (statut {})", sent->status);
  else if (auto* refused = std::get_if<FarewellRefused>(&got))
    log::info(kFarewellLogTarget, "[RemoteFarewell] Adieu au relais non envoyé : {}", refused->reason);
  else
    log::warn(kFarewellLogTarget, "[RemoteFarewell] Adieu au relais en échec : {}", std::get<FarewellFailed>(got).error);
}

}  // namespace pm::cloud
