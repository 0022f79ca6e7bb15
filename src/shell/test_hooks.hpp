#pragma once
// Hooks that exist only in non-release builds, for end-to-end tests of the real front ends.
#include <optional>
#include <string>

namespace pm::shell {

// False in release builds: no hook below does anything there.
bool test_hooks_enabled();

// $PM_TEST_PAGE_SCRIPT: a script the native window adds to its page (at document end), so a
// test can drive the page's own bridge. None in release builds or when unset.
std::optional<std::string> test_page_script();

}  // namespace pm::shell
