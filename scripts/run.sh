#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pellmora. Non-release builds talk to the local
# mock of the web service (ui/e2e/mock-service.mjs on port 3001), started here beside the
# application and stopped with it; PM_NO_MOCK=1 leaves it out (another service at that origin).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build="${BUILD_DIR:-$here/build}"
release="$(grep -E '^PELLMORA_RELEASE_BUILD:BOOL=' "$build/CMakeCache.txt" 2>/dev/null | cut -d= -f2 || true)"
if [ "${release:-OFF}" != "ON" ] && [ "${PM_NO_MOCK:-0}" != "1" ]; then
  node "$here/ui/e2e/mock-service.mjs" &
  mock=$!
  trap 'kill "$mock" 2>/dev/null || true' EXIT
  "$build/pellmora" "$@"
  exit $?
fi
exec "$build/pellmora" "$@"
