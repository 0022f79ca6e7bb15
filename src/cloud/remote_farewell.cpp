/*
 * Tells the relay, with one POST, that this device's remote control is leaving, and holds the
 * caller up for a bounded time only. The address is copied out of the shared state; without one
 * nothing is sent. A separate thread then reads the credentials and performs the request, handing
 * its outcome back through a promise. The outcome, a refusal or a timeout is only logged, and the
 * caller goes on in each case.
 */
#include "cloud/remote_farewell.hpp"

#include <pthread.h>

#include <future>
#include <memory>
#include <system_error>
#include <mutex>
#include <thread>

#include "cloud/credentials.hpp"
#include "core/net/service_origin.hpp"
#include "core/log/log.hpp"
#include "core/net/http_client.hpp"

namespace pm::cloud {

namespace {

bool address_allowed(const std::string& base) {
  if (!net::is_service_origin(base)) return false;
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

FarewellOutcome post_remote_leaving(std::string_view base_url, const std::optional<std::string>& token,
                                    const std::optional<std::string>& device_id, std::chrono::milliseconds limit) {
  if (!token || token->empty()) return FarewellRefused{"pas de jeton"};
  if (!device_id || device_id->empty()) return FarewellRefused{"pas d'identifiant de poste"};
  // The check and the request use the same cleaned text, so what was allowed is what gets called.
  const std::string base = net::cleaned_service_url(base_url);
  if (!address_allowed(base)) return FarewellRefused{"adresse refusée"};
  http::Request request;
  request.method = "POST";
  request.url = base + "/api/user/remote-leaving";
  request.headers = {{"Authorization", "Bearer " + *token}, {"x-device-id", *device_id}};
  // The request carries the bearer token, and with redirects off a reply cannot send it on to
  // another address.
  request.follow_redirects = false;
  request.connect_timeout = limit;
  request.timeout = limit;
  request.max_body_bytes = 1 << 16;
  auto response = http::perform(request);
  if (!response) return FarewellFailed{response.error()};
  // Any HTTP status counts as sent, a 500 included; FarewellFailed means that no response came
  // back.
  return FarewellSent{static_cast<std::uint16_t>(response->status)};
}

// The name is captured as a bare pointer and must outlive the thread's start, as a string literal
// does. Linux accepts at most 15 characters here, which "remote-farewell" uses up exactly.
void start_detached_thread(const char* name, std::function<void()> body) {
  std::thread([name, body = std::move(body)] {
    pthread_setname_np(pthread_self(), name);
    body();
  }).detach();
}

void send_remote_farewell(RemoteFarewellState& state, const time::Timings& timings, const ThreadStarter& start) {
  std::optional<std::string> base;
  {
    std::lock_guard lock(state.mutex);
    base = state.api_base_url;
  }
  if (!base) {
    log::info(kFarewellLogTarget, "[RemoteFarewell] Contrôle à distance éteint : aucun adieu au relais");
    return;
  }
  // Shared because the thread may outlive this call after a timeout. For the same reason its
  // lambda captures copies and no reference to state or timings.
  auto promise = std::make_shared<std::promise<FarewellOutcome>>();
  auto outcome = promise->get_future();
  const auto limit = timings.remote_farewell_request;
  try {
    start("remote-farewell", [promise, base = *base, limit] {
      try {
        std::optional<std::string> token;
        {
          // This scope must close before load_device_id(), which takes the same non-recursive
          // lock.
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
  // This wait also covers the keyring reads, whereas limit bounds just the request. After a
  // timeout the thread runs on and its outcome is not read.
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
