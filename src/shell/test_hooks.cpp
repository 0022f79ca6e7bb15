/*
 * Fixes at compile time whether test hooks exist, and reads the page script from the environment
 * only if they do.
 */
#include "shell/test_hooks.hpp"

#include <cstdlib>

namespace pm::shell {

bool test_hooks_enabled() {
#ifdef PELLMORA_RELEASE_BUILD
  return false;
#else
  return true;
#endif
}

std::optional<std::string> test_page_script() {
  if (!test_hooks_enabled()) return std::nullopt;
  const char* script = std::getenv("PM_TEST_PAGE_SCRIPT");
  if (!script || !*script) return std::nullopt;
  return std::string(script);
}

}  // namespace pm::shell
