#!/usr/bin/env bash
# Installs what is missing, builds, and starts Pellmora. Non-release builds talk to the local
# development service (ui/e2e/mock-service.mjs) on port 3001 of both loopback families, started
# here beside the application with the demo world of the build folder (generated once per
# generator, scripts/demo-world.sh) and stopped with it; the application is pointed at it by the
# non-release test variables. PM_NO_MOCK=1 leaves it out (another service at the built origin).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
build="${BUILD_DIR:-$here/build}"
release="$(grep -E '^PELLMORA_RELEASE_BUILD:BOOL=' "$build/CMakeCache.txt" 2>/dev/null | cut -d= -f2 || true)"
if [ "${release:-OFF}" = "ON" ] || [ "${PM_NO_MOCK:-0}" = "1" ]; then
  exec "$build/pellmora" "$@"
fi
world_args=()
if world="$("$here/scripts/demo-world.sh" "$build")"; then
  world_args=(--world "$world")
else
  echo "run.sh: no demo world; the development service starts without components" >&2
fi
state="$(mktemp -d)"
node "$here/ui/e2e/mock-service.mjs" --port 3001 "${world_args[@]}" --write-env "$state/env" &
mock=$!
trap 'kill "$mock" 2>/dev/null || true; rm -rf "$state"' EXIT
# the service writes its variables once it listens, and refuses to start on a taken port
for _ in $(seq 1 100); do
  [ -s "$state/env" ] && break
  if ! kill -0 "$mock" 2>/dev/null; then
    echo "run.sh: the development service did not start" >&2
    exit 1
  fi
  sleep 0.1
done
[ -s "$state/env" ] || { echo "run.sh: the development service did not answer" >&2; exit 1; }
set -a
# shellcheck disable=SC1091
. "$state/env"
set +a
"$build/pellmora" "$@"
