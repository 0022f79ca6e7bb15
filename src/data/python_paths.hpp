#pragma once
// Repair of the portable Python bundles under <data root>/components/python-portable: a bundle
// whose python/embedded-site-packages folder is reached by no path file gets one,
// embedded-site-packages.pth in its first site-packages folder under the interpreter's prefix.
//
// The line is written directly (the same file the bundle's own interpreter would write), so no
// program found under a user-writable folder is ever run. A bundle that cannot be repaired (no
// interpreter, no site-packages folder, a failed write) is reported once and marked inside its
// own folder, so later starts leave it alone until the component is installed again.
#include <filesystem>
#include <string_view>

namespace pm::data {

// The path-file line: an import line that adds the embedded folder to the module search path.
inline constexpr std::string_view kEmbeddedPthLine =
    "import site, os, sys; site.addsitedir(os.path.join(sys.prefix, 'embedded-site-packages'))";
inline constexpr std::string_view kEmbeddedPthName = "embedded-site-packages.pth";
// Left in <bundle>/python when a repair failed; holds the reason.
inline constexpr std::string_view kPthRepairFailedMarker = ".pellmora-pth-repair-failed";

// Every problem is logged per bundle; start-up always goes on.
void ensure_python_site_packages_pth(const std::filesystem::path& data_root);

}  // namespace pm::data
