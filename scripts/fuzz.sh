#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) into build-fuzz/ and runs them.
#
#   scripts/fuzz.sh [TARGET[,TARGET...]|all] [SECONDS]      default: every target, 60 s each
#
# Each target starts from a seed corpus its own code writes (build-fuzz/corpus/<target>/, kept
# and grown between runs). A crash, hang or leak is kept under build-fuzz/crashes/<target>/ with
# a replay script beside it; the run then fails. FUZZ_JOBS=N runs N targets at a time (default 1).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${FUZZ_BUILD_DIR:-$here/build-fuzz}"
target="${1:-all}"
seconds="${2:-60}"
jobs="${FUZZ_JOBS:-1}"

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELLMORA_FUZZ=ON -DPELLMORA_BUILD_TESTS=OFF -DPELLMORA_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
mapfile -t all_targets < <(cd "$here/fuzz" && ls ./*.cpp | sed 's|^\./||; s|\.cpp$||')
if [ "$target" = "all" ]; then targets=("${all_targets[@]}"); else IFS=, read -r -a targets <<<"$target"; fi
cmake --build "$build_dir" --parallel "${FUZZ_BUILD_JOBS:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

run_one() {
  local t="$1" exe="$build_dir/fuzz/$1" corpus="$build_dir/corpus/$1" crashes="$build_dir/crashes/$1"
  mkdir -p "$corpus" "$crashes"
  PELLMORA_FUZZ_SEEDS="$corpus" "$exe"
  # A target answers each input within a second (-timeout), in bounded memory (-rss_limit_mb).
  # No allocation stacks while fuzzing (a tenth of the database targets' time went to recording
  # them); the replay script below runs without this, so a finding shows them. ASAN_OPTIONS wins.
  local status=0
  (cd "$crashes" && ASAN_OPTIONS="malloc_context_size=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
      "$exe" "$corpus" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 \
      -max_len=262144 -print_final_stats=1 -artifact_prefix="$crashes/" >"$build_dir/$t.log" 2>&1) || status=$?
  for found in "$crashes"/crash-* "$crashes"/timeout-* "$crashes"/leak-* "$crashes"/oom-*; do
    [ -e "$found" ] || continue
    case "$found" in *.replay.sh) continue ;; esac
    printf '#!/bin/sh\n# Replays %s\nexec %q %q\n' "$(basename "$found")" "$exe" "$found" >"$found.replay.sh"
    chmod +x "$found.replay.sh"
  done
  # The figures of the run: inputs executed, and coverage once the corpus is read and at the end.
  local log="$build_dir/$t.log" runs start end
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1 || true)"
  start="$(grep -m 1 -E '^#[0-9]+[[:space:]]+INITED' "$log" | sed -n 's/.* cov: \([0-9]*\).*/\1/p' || true)"
  end="$(grep -E '^#[0-9]+[[:space:]]+(DONE|NEW|REDUCE|pulse|INITED)' "$log" | tail -n 1 | sed -n 's/.* cov: \([0-9]*\).*/\1/p' || true)"
  if [ "$status" -ne 0 ]; then
    echo "✗ $t: failed (status $status) after ${runs:-?} executions, see $log and $crashes/"
    return 1
  fi
  echo "✓ $t: ${runs:-?} executions, coverage ${start:-?} → ${end:-?}"
}

failed=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=("$!")
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit "$failed"
