#pragma once
// The game's four screen preferences, kept as per-user registry values under
// "Software\Ankama\Dofus", and their capture into the player-profile marker once per period.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dofus/paths.hpp"
#include "dofus/writer_state.hpp"
#include "platform/registry.hpp"

namespace pm::dofus {

inline constexpr std::string_view kGameRegistryKey = "Software\\Ankama\\Dofus";
inline constexpr std::array<std::string_view, 4> kScreenPrefNames{
    "Screenmanager Fullscreen mode", "Screenmanager Resolution Width", "Screenmanager Resolution Height",
    "Screenmanager Resolution Use Native"};

// "<name>_h<hash>", the hash being 5381, then (hash × 33) XOR byte, modulo 2^32.
std::string unity_pref_value_name(std::string_view name);

class ScreenPrefsRegistry {
 public:
  virtual ~ScreenPrefsRegistry() = default;
  // None when the value (or the key) does not exist.
  virtual Result<std::optional<std::uint32_t>> read_screen_pref(std::string_view name) const = 0;
  // None deletes the value; a value is written as its low 32 bits.
  virtual Result<void> write_screen_pref(std::string_view name, std::optional<std::int64_t> value) const = 0;
};

// The registry stand-in of this machine.
class RegistryScreenPrefs final : public ScreenPrefsRegistry {
 public:
  explicit RegistryScreenPrefs(platform::RegistryStore store) : store_(std::move(store)) {}
  Result<std::optional<std::uint32_t>> read_screen_pref(std::string_view name) const override;
  Result<void> write_screen_pref(std::string_view name, std::optional<std::int64_t> value) const override;

 private:
  mutable platform::RegistryStore store_;
};

std::optional<std::string> capture_opening_preferences(const DofusPaths& paths, const ScreenPrefsRegistry& registry,
                                                       bool closing);
// Nothing without a settings root.
std::optional<std::string> locked_capture_opening_preferences(DofusWriterState& state,
                                                              const ScreenPrefsRegistry& registry);

}  // namespace pm::dofus
