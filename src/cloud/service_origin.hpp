#pragma once
// The origin of the maker's web service: the build setting PELLMORA_SERVICE_ORIGIN unless
// replaced (tests; non-release builds through PELLMORA_TEST_SERVICE_ORIGIN). Every call to the
// service — farewell, crash reports, item icons — is checked against this one value.
#include <optional>
#include <string>
#include <string_view>

namespace pm::cloud {

// `url` without surrounding blanks and trailing slashes.
std::string cleaned_service_url(std::string_view url);

std::string service_origin();
void use_service_origin(std::optional<std::string> origin);
// Non-release builds: PELLMORA_TEST_SERVICE_ORIGIN, when set, replaces the origin; release
// builds ignore it.
void apply_service_origin_from_environment();

// Whether `base`, cleaned, is `origin` (cleaned likewise); never for an empty base.
bool is_service_origin(std::string_view base, std::string_view origin);
bool is_service_origin(std::string_view base);

}  // namespace pm::cloud
