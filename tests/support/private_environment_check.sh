#!/usr/bin/env bash
# The suites that start the bot, its console and the dispatcher run twice with a HOME, XDG
# folders and a session bus of this check's own: once with a live private bus
# (dbus-run-session), once with an address whose socket does not exist. They must pass both
# times and leave nothing in the folders they were started with: no keyring item, no data root,
# no trace file.
#
#   private_environment_check.sh PELLMORA_TESTS [GTEST_FILTER]
set -euo pipefail
tests="$1"
filter="${2:-BotCommands.*:BotConsole.*:BotLookupWithoutAppdata.*:BotHelperCommands.*:Dispatcher.*}"
root="$(mktemp -d "${TMPDIR:-/tmp}/pellmora-env-check-XXXXXX")"
trap 'rm -rf "$root"' EXIT

run() {
  local label="$1"
  shift
  local env_root="$root/$label"
  mkdir -p "$env_root"/{home,data,config,cache,state,run}
  chmod 700 "$env_root/run"
  echo "— $label"
  # the bus (when there is one) starts first, in the check's own environment; the suites then
  # start with the folders below
  "$@" env HOME="$env_root/home" XDG_DATA_HOME="$env_root/data" XDG_CONFIG_HOME="$env_root/config" \
    XDG_CACHE_HOME="$env_root/cache" XDG_STATE_HOME="$env_root/state" XDG_RUNTIME_DIR="$env_root/run" \
    "$tests" --gtest_filter="$filter" --gtest_brief=1
  local left
  left="$(find "$env_root" -mindepth 2 | sed "s|^$env_root/||")"
  if [ -n "$left" ]; then
    echo "✗ $label: the suites left files in the folders they were started with:"
    echo "$left"
    return 1
  fi
  echo "✓ $label: nothing left in HOME and the XDG folders"
}

run live-bus dbus-run-session --
run missing-bus env DBUS_SESSION_BUS_ADDRESS="unix:path=$root/no-such-bus"
echo "✓ the suites passed with a live private bus and with a missing one, and left nothing behind"
