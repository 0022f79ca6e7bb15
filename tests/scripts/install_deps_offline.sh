#!/usr/bin/env bash
# Once the packages are installed, install-deps.sh needs no registry: run it once as usual, then
# again in a network namespace of its own (no route to any registry), where it must succeed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if ! unshare -n true 2>/dev/null; then
  echo "unshare -n is not permitted here: skipped"
  exit 77
fi
"$here/scripts/install-deps.sh" >/dev/null
unshare -n "$here/scripts/install-deps.sh"
