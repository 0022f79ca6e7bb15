#pragma once
// The HDR state of the monitor that shows the game window: the game's topmost viewable window
// (a process named exactly "Dofus.exe"), the monitor holding its centre (else the primary), and
// what the colour source says of that monitor's display targets. Every field may be null.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"
#include "platform/x11_windows.hpp"

namespace pm::system {

struct HdrState {
  std::optional<bool> active;
  std::optional<double> sdrWhiteGain;
  std::optional<bool> autoHdr;
};
json::Value to_json(const HdrState& state);  // with "edrPotential": null

// One output of a monitor, in path order.
struct DisplayTarget {
  std::string monitor;
  int index = 0;
};

// Where colour facts come from. Each request may fail (none).
class ColourSource {
 public:
  virtual ~ColourSource() = default;
  virtual std::vector<DisplayTarget> targets(const platform::MonitorInfo& monitor) const = 0;
  // Bit 1: advanced colour enabled; bit 2: wide colour enforced.
  virtual std::optional<std::uint32_t> advanced_colour_flags(const DisplayTarget& target) const = 0;
  // 1000 is the reference white of 80 nits.
  virtual std::optional<std::uint32_t> sdr_white_level(const DisplayTarget& target) const = 0;
  // The automatic-HDR settings text; none when the setting is absent; an error otherwise.
  virtual Result<std::optional<std::string>> auto_hdr_setting() const = 0;
};

// What Linux can tell: no X11 interface reports advanced colour or an SDR white level, and no
// automatic HDR exists, so no target and an absent setting.
class LinuxColourSource final : public ColourSource {
 public:
  std::vector<DisplayTarget> targets(const platform::MonitorInfo&) const override { return {}; }
  std::optional<std::uint32_t> advanced_colour_flags(const DisplayTarget&) const override { return std::nullopt; }
  std::optional<std::uint32_t> sdr_white_level(const DisplayTarget&) const override { return std::nullopt; }
  Result<std::optional<std::string>> auto_hdr_setting() const override { return std::optional<std::string>(); }
};

// The injectable source of the application (the Linux one unless a test sets another).
struct ColourSourceState {
  std::shared_ptr<const ColourSource> source = std::make_shared<LinuxColourSource>();
};

// true when a ";"-separated piece, trimmed, is exactly "AutoHDREnable=1".
bool auto_hdr_enabled(std::string_view settings);

HdrState read_hdr_state(const platform::DisplaySnapshot& display, const std::vector<std::uint32_t>& game_pids,
                        const ColourSource& source);

}  // namespace pm::system
