#pragma once
// A stable identifier of this installation: SHA-256 of a fixed prefix and the machine id text,
// in lower-case hexadecimal. Read and hashed on every call.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::cloud {

inline constexpr std::string_view kDeviceLogTarget = "app_lib::commands::device";
// 17 characters; every version must keep it to give the same identifiers.
inline constexpr std::string_view kMachineIdPrefix = "pell-mora-device:";

// /etc/machine-id, then /var/lib/dbus/machine-id.
std::vector<std::filesystem::path> default_machine_id_sources();

// 64 lower-case hex digits of SHA-256(prefix + id text).
std::string machine_id_of(std::string_view id_text);

// The identifier from the first source that exists (its trailing newline removed, nothing else
// changed); none, with the warning "Hardware ID unavailable: machine-id not found: <reason>",
// when no source gives a non-empty text.
std::optional<std::string> get_machine_id(const std::vector<std::filesystem::path>& sources);

}  // namespace pm::cloud
