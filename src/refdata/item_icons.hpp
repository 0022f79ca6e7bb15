#pragma once
// The item-icon cache: <root>/item-icons/<digits>-<12 hex>.webp, fetched once from the web
// service (whose origin must be the configured one) and kept only when its bytes match the
// digest in its name.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/service_origin.hpp"
#include "core/result.hpp"

namespace pm::refdata {

inline constexpr std::size_t kMaxItemIconBytes = 262'144;

// folder / name when the name has the icon form, else none.
std::optional<std::filesystem::path> icon_file_name(const std::filesystem::path& folder, std::string_view name);

struct IconFetchOptions {
  std::string service_origin = net::service_origin();
  std::chrono::milliseconds timeout{15'000};
};

// The icon's path, none when it cannot be obtained or verified (a warning is logged), or an error.
Result<std::optional<std::filesystem::path>> fetch_item_icon_blocking(std::string_view base,
                                                                      const std::filesystem::path& folder,
                                                                      std::string_view name,
                                                                      const IconFetchOptions& options = {});

}  // namespace pm::refdata
