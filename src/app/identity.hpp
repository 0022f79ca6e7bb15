#pragma once
// The application's identity as the configuration gives it.
#include <string_view>

namespace pm::app {

inline constexpr std::string_view kAppIdentifier = "com.pellmora.app";
inline constexpr std::string_view kProductName = "Pellmora";
inline constexpr std::string_view kVersion = PELLMORA_VERSION;

}  // namespace pm::app
