#!/usr/bin/env bash
# Prints the folder of the demo world of a build folder, generating it first when it is missing or
# older than the generator (pellmora-gen-world of that build). One generation at a time: callers
# started together (run.sh, parallel browser tests) wait for it and share the result.
#   scripts/demo-world.sh [BUILD_DIR] [SEED]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-${BUILD_DIR:-$here/build}}" && pwd)"
seed="${2:-1}"
gen=""
for candidate in "$build/tools/pellmora-gen-world" "$build/pellmora-gen-world"; do
  if [ -x "$candidate" ]; then gen="$candidate"; break; fi
done
if [ -z "$gen" ]; then
  echo "demo-world: no pellmora-gen-world in $build (build the generator first)" >&2
  exit 1
fi
world="$build/demo-world"
exec 9>"$build/demo-world.lock"
flock 9
# the world is kept while the generator that made it is the current one
if [ -f "$world/manifest.json" ] && [ "$world/manifest.json" -nt "$gen" ] && [ "$(cat "$world/.seed" 2>/dev/null)" = "$seed" ]; then
  echo "$world"
  exit 0
fi
fresh="$(mktemp -d "$build/demo-world.XXXXXX")"
trap 'rm -rf "$fresh"' EXIT
"$gen" --seed "$seed" --out "$fresh/world" >&2
echo "$seed" > "$fresh/world/.seed"
rm -rf "$world"
mv "$fresh/world" "$world"
echo "$world"
