#pragma once
// The origin of the maker's web service: the build setting PELLMORA_SERVICE_ORIGIN unless
// replaced (tests; non-release builds through PELLMORA_TEST_SERVICE_ORIGIN). Every call to the
// service — farewell, crash reports, item icons — is checked against this one value.
#include <optional>
#include <string>
#include <string_view>

namespace pm::net {

// `url` without surrounding blanks and trailing slashes.
std::string cleaned_service_url(std::string_view url);

std::string service_origin();
// nullopt withdraws the replacement, and the page's override with it.
void use_service_origin(std::optional<std::string> origin);
// Non-release builds: PELLMORA_TEST_SERVICE_ORIGIN, when set to a bare origin
// ("http://127.0.0.1:41234"), replaces the origin and becomes the page's origin override;
// anything else is refused with a warning. Release builds ignore it.
void apply_service_origin_from_environment();
// The origin given by PELLMORA_TEST_SERVICE_ORIGIN, when one was applied (non-release only).
std::optional<std::string> service_origin_override();
// Whether `origin` is a bare http(s) origin: scheme, a host of letters, digits, dots and dashes
// (or a bracketed IPv6 address), an optional port; no path, query, user or blank.
bool is_bare_origin(std::string_view origin);

// Whether `base`, cleaned, is `origin` (cleaned likewise); never for an empty base.
bool is_service_origin(std::string_view base, std::string_view origin);
bool is_service_origin(std::string_view base);

}  // namespace pm::net
