#pragma once
// What the computer is: its host name, its system's long name and whether it is a laptop.
#include <filesystem>
#include <optional>
#include <string>

#include "core/json/value.hpp"

namespace pm::system {

struct ComputerInfo {
  std::optional<std::string> name;
  std::optional<std::string> os;
  std::optional<std::string> kind;  // "laptop" or "desktop"
};
json::Value to_json(const ComputerInfo& info);

// PRETTY_NAME of an os-release file (shell-style quoting undone); none when absent or blank.
std::optional<std::string> os_release_pretty_name(const std::filesystem::path& file);

struct ComputerInfoSources {
  std::filesystem::path os_release = "/etc/os-release";
  std::filesystem::path os_release_fallback = "/usr/lib/os-release";
  std::filesystem::path power_supply_root = "/sys/class/power_supply";
};
ComputerInfo read_computer_info(const ComputerInfoSources& sources = {});

}  // namespace pm::system
