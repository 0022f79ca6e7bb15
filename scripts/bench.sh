#!/usr/bin/env bash
# Builds in release mode and runs every benchmark, then prints one table: figure, ours, the bare
# library doing the same work in the same run, and their ratio (the result). Cold start runs
# under Xvfb. The statistics figures have extra columns: the sqlite3 shell and Python's json on
# the same statements (bench/peers.py). Options: --no-coldstart; BENCH_FILTER=regex limits the
# benchmarks; BENCH_BUILD_DIR and BENCH_BUILD_TYPE (default Release) choose the build. The
# browser benchmarks (slot drag, circuit list scroll and block selection) are read from the JSON
# their last run wrote in BENCH_UI_RESULTS (default build/, beside build/ui-screens), when present.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BENCH_BUILD_DIR:-$here/build-bench}"
coldstart=1
for arg in "$@"; do
  case "$arg" in
    --no-coldstart) coldstart=0 ;;
    *) echo "usage: scripts/bench.sh [--no-coldstart]" >&2; exit 2 ;;
  esac
done

"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BENCH_BUILD_TYPE:-Release}" -DPELLMORA_BUILD_TESTS=OFF >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target pellmora pellmora_bench minimal_webview

out="$build_dir/bench-results"
mkdir -p "$out"
rm -rf "$out/statements"
PELLMORA_BENCH_STATEMENTS="$out/statements" "$build_dir/bench/pellmora_bench" --benchmark_filter="${BENCH_FILTER:-.}" \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/benchmarks.json" --benchmark_out_format=json >&2
extra=()
if [ -d "$out/statements" ]; then
  python3 "$here/bench/peers.py" "$out/statements" "$out/peers.json" >&2
  extra+=("$out/peers.json")
fi
if [ "$coldstart" = 1 ]; then
  python3 "$here/bench/coldstart/coldstart.py" "$build_dir" "$out/coldstart.json" >&2
  extra+=("$out/coldstart.json")
fi
# the browser benchmarks' figures, where their last run left them (beside the screenshots)
ui_results="${BENCH_UI_RESULTS:-$here/build}"
for name in planning-drag-bench circuit-list-bench; do
  extra+=("?$ui_results/$name.json")
done
echo
python3 "$here/bench/report.py" "$out/benchmarks.json" "${extra[@]}" | tee "$out/table.txt"
