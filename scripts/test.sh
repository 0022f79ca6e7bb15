#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#
#   ./scripts/test.sh [CTEST ARGS...]   the normal build (build/) and the whole suite
#   ./scripts/test.sh --sanitize        the suite's unit tests built with ASan + UBSan
#                                       (build-asan/), then the supervision, dispatcher and
#                                       runtime tests built with TSan (build-tsan/)
#   ./scripts/test.sh --ci              what CI runs: the whole suite, the ASan + UBSan unit
#                                       tests, and 30 s of every fuzz target
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

# The suites whose threads the thread sanitizer checks: the bot's supervision, the dispatcher
# and the run time's pools.
readonly TSAN_TESTS='(^|/)(AppBotHost|Bot[A-Za-z]*|HostileBot|OutputParser|WorkQueue|TransportWorker[A-Za-z]*|PositionWatcher|HeartbeatSilence|LeftoverBot|StopChildAfterGrace|SyncRunLine|HelperLines|InputReset[A-Za-z]*|ArgumentReaders|Dispatcher|WorkerRoute|Runtime[A-Za-z]*)\.'
# Unit suites only: the browser tests drive Chromium and the real application, which the
# sanitizers slow past their limits without checking more of our code.
readonly UNIT_ONLY='^Ui\.'

sanitized() {  # NAME SANITIZERS [CTEST ARGS...]
  local dir="$here/build-$1" sanitizers="$2"
  shift 2
  cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLMORA_SANITIZE="$sanitizers" \
    -DPELLMORA_BUILD_BENCH=OFF >/dev/null
  cmake --build "$dir" --parallel "$jobs"
  (cd "$dir" && ctest --output-on-failure --parallel "$jobs" "$@")
}

# Findings stop the test that makes them; leaks are reported at its exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:halt_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

case "${1:-}" in
  --sanitize)
    shift
    "$here/scripts/install-deps.sh"
    sanitized asan address,undefined -E "$UNIT_ONLY" "$@"
    sanitized tsan thread -R "$TSAN_TESTS" "$@"
    ;;
  --ci)
    shift
    "$here/scripts/install-deps.sh"
    "$here/scripts/build.sh"
    (cd "${BUILD_DIR:-$here/build}" && ctest --output-on-failure --parallel "$jobs" "$@")
    sanitized asan address,undefined -E "$UNIT_ONLY"
    FUZZ_JOBS="$jobs" "$here/scripts/fuzz.sh" all 30
    ;;
  *)
    "$here/scripts/install-deps.sh"
    "$here/scripts/build.sh"
    cd "${BUILD_DIR:-$here/build}"
    ctest --output-on-failure --parallel "$jobs" "$@"
    ;;
esac
