#!/usr/bin/env python3
"""Pairs each "<figure>/ours" with its "<figure>/baseline" in Google Benchmark's JSON output
(and the cold-start driver's figures), and the benchmarks that time both sides themselves (the
counters "ours_ms", "bare_ms" and "ratio"), and prints one table: figure, ours, baseline, ratio,
target, "MISS" where a figure misses its target, and the peak memory of one call beside the size
of its answer where a benchmark measured it (counters "peak_mib" and "answer_mib")."""
import json
import sys

# Ratio (ours / baseline) each figure should stay within; figures without one are shown bare.
TARGETS = {
    "record:bot_options_object": 1.5,
    "record:bot_options_array": 1.5,
    "record:transport_batch_10k": 1.5,
    "command:sync_round_trip": 2.0,
    "bridge:invoke_keepalive_4x250": 2.0,
    "intake:ipc_lines_100k": 3.0,
    "coldstart:window_first_page": 1.5,
    "BM_ReferenceMerge": 1.5,
    "BM_WorldsRefdata": 0.25,
}
MIN_RATE = {"intake:ipc_lines_100k": 100_000}  # items per second ours must reach


def human(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def rate(x):
    return f"{x / 1e6:.3g} M/s" if x >= 1e6 else f"{x / 1e3:.3g} k/s"


def load_benchmarks(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    figures = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"]).removesuffix("/real_time")
        if "ratio" in b or "ours_ms" in b:  # both sides timed inside one benchmark
            # "<figure>/ours" names its figure; other names carry options after the figure
            figure = name.removesuffix("/ours") if name.endswith("/ours") else name.split("/")[0]
            ours_ms = b.get("ours_ms")
            bare_ms = b.get("bare_ms")
            sides = figures.setdefault(figure, {})
            if ours_ms is not None:
                sides["ours"] = {"ns": ours_ms * 1e6}
            if bare_ms is not None:
                sides["baseline"] = {"ns": bare_ms * 1e6}
            if "ratio" in b:
                sides["ratio"] = b["ratio"]
            if "peak_mib" in b:
                sides["memory"] = f"{b['peak_mib']:.3g} MiB for {b.get('answer_mib', 0):.3g} MiB"
            continue
        figure, _, side = name.rpartition("/")
        if side not in ("ours", "baseline"):
            continue
        unit = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        figures.setdefault(figure, {})[side] = {"ns": b["real_time"] * unit, "items": b.get("items_per_second")}
    return data.get("context", {}), figures


def main(argv):
    context, figures = load_benchmarks(argv[1])
    for extra in argv[2:]:  # {"figure": {"ours": {"ns": …, "spread": …}, "baseline": {…}}}
        with open(extra, encoding="utf-8") as f:
            figures.update(json.load(f))
    print(f"machine: {context.get('num_cpus', '?')} cores, {context.get('mhz_per_cpu', '?')} MHz; "
          f"build: {context.get('library_build_type', '?')} benchmark library")
    rows = [("figure", "ours", "baseline", "ratio", "target", "", "peak memory")]
    for figure in sorted(figures):
        sides = figures[figure]
        if "ratio" not in sides and ("ours" not in sides or "baseline" not in sides):
            continue
        ours, base = sides.get("ours"), sides.get("baseline")
        if "ratio" in sides:
            ratio = sides["ratio"]
        else:
            ratio = ours["ns"] / base["ns"] if base["ns"] else float("inf")
        cell = lambda s: "—" if s is None else human(s["ns"]) + (f" ({rate(s['items'])})" if s.get("items") else "") + \
            (f" ±{human(s['spread'])}" if s.get("spread") else "")
        target = TARGETS.get(figure, 1.2 if figure.startswith("Stats/") else None)  # statistics: ≤ 1.2× bare SQLite
        verdict = ""
        if target is not None:
            verdict = "ok" if ratio <= target else "MISS"
            floor = MIN_RATE.get(figure)
            if floor and ((ours or {}).get("items") or 0) < floor:
                verdict = f"MISS (< {rate(floor)})"
        rows.append((figure, cell(ours), cell(base), f"{ratio:.2f}×", f"≤ {target}×" if target else "—", verdict,
                     sides.get("memory", "")))
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    for i, r in enumerate(rows):
        print("  ".join(c.ljust(widths[k]) for k, c in enumerate(r)).rstrip())
        if i == 0:
            print("  ".join("-" * w for w in widths))


if __name__ == "__main__":
    main(sys.argv)
