/*
 * Works out which monitor matters for the game and turns the colour source's answers about it into
 * an HdrState. read_hdr_state goes from window to point, from point to monitor and from monitor to
 * targets; a request that fails leaves its field empty, which to_json writes as null.
 */
#include "system/hdr_state.hpp"

#include <algorithm>

#include "core/text/unicode.hpp"

namespace pm::system {

json::Value to_json(const HdrState& s) {
  json::Value v = json::Value::object();
  v["active"] = s.active ? json::Value(*s.active) : json::Value(nullptr);
  v["sdrWhiteGain"] = s.sdrWhiteGain ? json::Value(*s.sdrWhiteGain) : json::Value(nullptr);
  v["autoHdr"] = s.autoHdr ? json::Value(*s.autoHdr) : json::Value(nullptr);
  v["edrPotential"] = nullptr;
  return v;
}

// Compares whole trimmed pieces: "A=1; AutoHDREnable=1 ;" matches, "AutoHDREnable=10" does not.
bool auto_hdr_enabled(std::string_view settings) {
  while (true) {
    const auto cut = settings.find(';');
    if (text::trim_white_space(settings.substr(0, cut)) == "AutoHDREnable=1") return true;
    if (cut == std::string_view::npos) return false;
    settings.remove_prefix(cut + 1);
  }
}

HdrState read_hdr_state(const platform::DisplaySnapshot& display, const std::vector<std::uint32_t>& game_pids,
                        const ColourSource& source) {
  // Without a game window the point stays at the origin, so the monitor covering (0, 0) is tried
  // before the primary.
  int x = 0, y = 0;
  if (!game_pids.empty()) {
    for (const auto& w : display.windows) {
      if (!w.viewable || !w.pid || !w.rect || w.rect->empty()) continue;
      if (std::find(game_pids.begin(), game_pids.end(), *w.pid) == game_pids.end()) continue;
      x = (w.rect->left + w.rect->right) / 2;
      y = (w.rect->top + w.rect->bottom) / 2;
      break;
    }
  }
  const platform::MonitorInfo* monitor = nullptr;
  for (const auto& m : display.monitors)
    if (m.rect.contains(x, y)) {
      monitor = &m;
      break;
    }
  if (!monitor)
    for (const auto& m : display.monitors)
      if (m.primary) {
        monitor = &m;
        break;
      }
  if (!monitor && !display.monitors.empty()) monitor = &display.monitors.front();  // no primary set

  HdrState state;
  const auto targets = monitor ? source.targets(*monitor) : std::vector<DisplayTarget>{};
  for (const auto& t : targets) {
    if (auto flags = source.advanced_colour_flags(t)) {
      // Flags 0x2 count as on, 0x6 as off, because enforced wide colour is not HDR.
      const bool on = (*flags & 0x2u) && !(*flags & 0x4u);
      // Stays empty unless a target answers; one target that is on is enough.
      state.active = state.active.value_or(false) || on;
    }
  }
  for (const auto& t : targets)
    if (auto level = source.sdr_white_level(t)) {
      // The first answer wins: a level of 2500 gives a gain of 2.5.
      state.sdrWhiteGain = static_cast<double>(*level) / 1000.0;
      break;
    }
  // An absent setting means false; an error leaves the field empty.
  if (auto setting = source.auto_hdr_setting(); setting.ok())
    state.autoHdr = setting.value() ? auto_hdr_enabled(*setting.value()) : false;
  return state;
}

}  // namespace pm::system
