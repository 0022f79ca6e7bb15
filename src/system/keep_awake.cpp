/*
 * Takes and releases the logind locks that stop the computer from sleeping, and mirrors the lid
 * lock in a marker file. set_keep_awake handles the sleep lock under request_mutex, then passes
 * the same request to the lid part, whose failures are only logged. The lid part works under
 * lid_mutex and stays idle until ensure_keep_awake_at_startup has stored the marker's path.
 */
#include "system/keep_awake.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "core/log/log.hpp"
#include "core/text/unicode.hpp"

namespace pm::system {
namespace {

constexpr const char* kTarget = "app_lib";
constexpr const char* kWho = "Pellmora";
constexpr const char* kWhy = "Pellmora actif";

// lstat looks at the entry itself, so even a dangling link counts as an existing marker.
bool marker_exists(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// O_NOFOLLOW makes the open fail on a link instead of overwriting its target. A failed write is
// logged but does not stop the lid from being held.
void write_marker(const std::filesystem::path& p, unsigned ac, unsigned dc) {
  const std::string text = fmt::format("{} {}", ac, dc);
  proc::Fd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (fd.get() < 0 || ::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    log::warn(kTarget, "⚠️ Capot fermé : témoin non écrit ({})", std::strerror(errno));
}

// The actions are read first, so an unreadable setting leaves nothing to undo. The marker is
// written before the lock is taken, and removed again if logind refuses it.
Result<void> suspend_lid_sleep(KeepAwakeState& s, const std::filesystem::path& marker) {
  const auto action = query_lid_action(s.bus_timeout);
  if (!action) return fail("action du capot illisible");
  write_marker(marker, action->first, action->second);
  auto held = platform::logind_inhibit("handle-lid-switch", kWho, kWhy, "block", s.bus_timeout);
  if (!held.ok()) {
    ::unlink(marker.c_str());
    return fail(held.error());
  }
  s.lid_inhibitor = std::move(held.value());
  return {};
}

// Nothing to write back: the setting was never changed, only held; closing the lock ends it.
void restore_lid_action(KeepAwakeState& s, const std::filesystem::path& marker) {
  // Assigning an empty descriptor closes the held one, and logind ends an inhibition when its
  // descriptor closes.
  s.lid_inhibitor = proc::Fd();
  ::unlink(marker.c_str());
  log::info(kTarget, "✅ Capot fermé : réglage d'origine remis");
}

bool apply_lid_sleep(KeepAwakeState& s, bool on, const std::filesystem::path& marker) {
  const bool existed = marker_exists(marker);
  if (on) {
    // Already held, or not a laptop: nothing to take, and the marker is left as it is.
    if (s.lid_inhibitor.valid() || !s.laptop()) return marker_exists(marker);
    const auto action = query_lid_action(s.bus_timeout);
    // (0, 0) means that closing the lid is ignored on both AC and battery, so no lock is needed.
    if (action && action->first == 0 && action->second == 0) return marker_exists(marker);
    if (auto r = suspend_lid_sleep(s, marker); r.ok())
      log::info(kTarget, "🔄 Capot fermé : veille coupée tant que l'anti-veille est active");
    else
      log::warn(kTarget, "⚠️ Capot fermé : pose refusée ({})", r.error());
  } else if (existed) {
    restore_lid_action(s, marker);
  }
  return marker_exists(marker);
}

}  // namespace

bool KeepAwakeState::laptop() {
  // When the battery check gives no answer, the machine counts as not a laptop and its lid is
  // never held.
  std::call_once(laptop_once_, [this] { laptop_ = platform::has_long_term_battery(power_supply_root).value_or(false); });
  return laptop_;
}

unsigned lid_action_index(std::string_view setting) {
  if (setting == "ignore") return 0;
  if (setting == "hibernate") return 2;
  if (setting == "poweroff" || setting == "halt") return 3;
  return 1;
}

std::optional<std::pair<unsigned, unsigned>> query_lid_action(std::chrono::milliseconds timeout) {
  auto ac = platform::logind_manager_string("HandleLidSwitchExternalPower", timeout);
  if (!ac.ok()) return std::nullopt;
  auto dc = platform::logind_manager_string("HandleLidSwitch", timeout);
  if (!dc.ok()) return std::nullopt;
  return std::pair{lid_action_index(*ac), lid_action_index(*dc)};
}

Result<void> set_keep_awake(KeepAwakeState& s, bool enabled) {
  {
    std::unique_lock lock(s.request_mutex);
    // Repeating a request is harmless: a second enable keeps the existing hold, and a disable
    // without one does nothing here.
    if (enabled && !s.hold) {
      auto held = platform::logind_inhibit("sleep:idle", kWho, kWhy, "block", s.bus_timeout);
      // The sleep lock is essential, so its refusal ends the call before the lid is touched; the
      // screen saver's cookie is optional and may be empty.
      if (!held.ok()) return fail("Échec activation anti-veille : system: " + held.error());
      s.hold = KeepAwakeHold{std::move(held.value()), platform::screensaver_inhibit(kWho, kWhy, s.bus_timeout)};
      log::info(kTarget, "🔄 Anti-veille activé (session, planification ou contrôle à distance)");
    } else if (!enabled && s.hold) {
      // Moved out first, so the state is already free of the hold while the bus call runs; the
      // descriptor closes at the end of this block.
      auto hold = std::move(*s.hold);
      s.hold.reset();
      if (hold.screen) platform::screensaver_uninhibit(*hold.screen, s.bus_timeout);
      log::info(kTarget, "✅ Anti-veille relâché");
    }  // the sleep lock closes with the hold
  }
  (void)set_lid_override(s, enabled);
  return {};
}

bool set_lid_override(KeepAwakeState& s, bool on) {
  std::lock_guard lock(s.lid_mutex);
  // Before start-up has set the path, nothing is held and the answer is false.
  if (!s.lid_marker) return false;
  return apply_lid_sleep(s, on, *s.lid_marker);
}

void ensure_keep_awake_at_startup(KeepAwakeState& s, const std::filesystem::path& data_root) {
  const auto marker = data_root / "lid-sleep-set";
  {
    std::lock_guard lock(s.lid_mutex);
    (void)apply_lid_sleep(s, false, marker);
  }
  // The path is stored only after the old marker is dealt with, so no override can write a new
  // marker that this cleanup would delete.
  std::lock_guard lock(s.lid_mutex);
  s.lid_marker = marker;
}

void forget_lid_marker(KeepAwakeState& s) {
  std::lock_guard lock(s.lid_mutex);
  if (s.lid_marker) ::unlink(s.lid_marker->c_str());
}

}  // namespace pm::system
