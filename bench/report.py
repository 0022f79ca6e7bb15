#!/usr/bin/env python3
"""Pairs each "<figure>/ours" with its "<figure>/baseline" in Google Benchmark's JSON output
(and the cold-start driver's figures), and the benchmarks that time both sides themselves (the
counters "ours_ms", "bare_ms" and "ratio"), and prints one table: figure, ours, baseline, ratio,
target, "MISS" where a figure misses its target, and the peak memory of one call beside the size
of its answer where a benchmark measured it (counters "peak_mib" and "answer_mib"; a peak past
3× the answer is a miss too). A figure with one side only, or whose benchmark failed, is still
printed, with what is missing. Where bench/peers.py timed the peers a user could pick on the same
statements (the sqlite3 shell, Python's json), they come as extra columns, each with ours over it.
An extra file named with a leading "?" may be absent or unreadable: the table then says so below
(the browser benchmarks, which write their figures beside the screenshots when they are run).
The browser figures (ui:…) compare 500 items against 10 in the same run and carry no target."""
import json
import sys

# Ratio (ours / baseline) each figure should stay within; figures without one are shown bare.
TARGETS = {
    "record:bot_options_object": 1.5,
    "record:bot_options_array": 1.5,
    "record:transport_batch_10k": 1.5,
    "command:sync_round_trip": 2.0,
    "command:async_round_trip": 2.0,
    "spawn:true_and_wait": 2.0,
    "spawn:echo_captured": 2.0,
    "bridge:invoke_keepalive_4x250": 2.0,
    "intake:ipc_lines_100k": 3.0,
    "coldstart:window_first_page": 1.5,
    "BM_ReferenceMerge": 1.5,
    "BM_WorldsRefdata": 0.25,
    "BM_RouteListSequences": 0.25,
    "BM_RouteListCircuits": 0.25,
    "BM_LevelDoors": 1.2,
    "BM_TransportNetwork": 1.2,
    "BM_Dungeons": 1.2,
    "BM_GameTexts": 1.2,
    "BM_ItemsRefdata": 1.2,
}
# Families of figures sharing a target: JSON writers ≤ 1.5×, database-bound answers ≤ 1.2× bare
# SQLite running the same statements (the JSON text included in ours).
PREFIX_TARGETS = (("write:", 1.5), ("Stats/", 1.2))
MAX_PEAK_PER_ANSWER = 3.0


def target_of(figure):
    if figure in TARGETS:
        return TARGETS[figure]
    for prefix, target in PREFIX_TARGETS:
        if figure.startswith(prefix):
            return target
    return None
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
        if b.get("error_occurred"):  # a failed benchmark still shows, with its message
            figure = name.split("/")[0] if not name.endswith(("/ours", "/baseline")) else name.rpartition("/")[0]
            figures.setdefault(figure, {})["error"] = b.get("error_message", "failed")
            continue
        if "ratio" in b or "ours_ms" in b:  # both sides timed inside one benchmark
            # "<figure>/ours" names its figure; other names carry options after the figure
            figure = name.removesuffix("/ours") if name.endswith("/ours") else name.split("/")[0]
            ours_ms = b.get("ours_ms")
            bare_ms = b.get("bare_ms")
            sides = figures.setdefault(figure, {})
            # Both sides timed in one loop: these stand over the separate benchmarks' own times.
            if ours_ms is not None:
                sides["ours"] = {"ns": ours_ms * 1e6, "counted": True}
            if bare_ms is not None:
                sides["baseline"] = {"ns": bare_ms * 1e6, "counted": True}
            if "ratio" in b:
                sides["ratio"] = b["ratio"]
            if "peak_mib" in b:
                sides["memory"] = (b["peak_mib"], b.get("answer_mib", 0))
            continue
        figure, _, side = name.rpartition("/")
        if side not in ("ours", "baseline"):
            continue
        unit = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        sides = figures.setdefault(figure, {})
        if not sides.get(side, {}).get("counted"):
            sides[side] = {"ns": b["real_time"] * unit, "items": b.get("items_per_second")}
        if "peak_mib" in b and side == "ours":
            figures[figure]["memory"] = (b["peak_mib"], b.get("answer_mib", 0))
    return data.get("context", {}), figures


def main(argv):
    context, figures = load_benchmarks(argv[1])
    notes = []
    for extra in argv[2:]:  # {"figure": {"ours": {"ns": …, "spread": …}, "baseline": {…}, "peers": {…}}}
        # "?path": a file that may be absent (the browser benchmarks write theirs when they run)
        optional = extra.startswith("?")
        path = extra[1:] if optional else extra
        try:
            with open(path, encoding="utf-8") as f:
                loaded = json.load(f)
        except FileNotFoundError:
            if not optional:
                raise
            notes.append(f"not run: {path}")
            continue
        except ValueError as err:
            if not optional:
                raise
            notes.append(f"unreadable, left out: {path} ({err})")
            continue
        if optional and not (isinstance(loaded, dict) and all(isinstance(v, dict) for v in loaded.values())):
            notes.append(f"unreadable, left out: {path} (not an object of figures)")
            continue
        if optional:
            notes.append(f"read: {path}")
        for figure, sides in loaded.items():
            figures.setdefault(figure, {}).update(sides)
    peer_names = sorted({name for sides in figures.values() for name in sides.get("peers", {})})
    print(f"machine: {context.get('num_cpus', '?')} cores, {context.get('mhz_per_cpu', '?')} MHz; "
          f"build: {context.get('library_build_type', '?')} benchmark library")
    rows = [("figure", "ours", "baseline", "ratio", "target", "", "peak memory", *peer_names)]
    misses = 0
    for figure in sorted(figures):
        sides = figures[figure]
        ours, base = sides.get("ours"), sides.get("baseline")
        target = target_of(figure)
        cell = lambda s: "—" if s is None else human(s["ns"]) + (f" ({rate(s['items'])})" if s.get("items") else "") + \
            (f" ±{human(s['spread'])}" if s.get("spread") else "")
        if "ratio" in sides:
            ratio = sides["ratio"]
        elif ours and base:
            ratio = ours["ns"] / base["ns"] if base["ns"] else float("inf")
        else:
            ratio = None
        verdicts = []
        if "error" in sides:
            verdicts.append(f"FAILED: {sides['error']}")
        elif ratio is None:
            if ours is None and base is None:
                continue  # counters of their own (statements, bytes) without a figure
            verdicts.append("MISS (no baseline)" if base is None else "MISS (no figure of ours)")
        elif target is not None:
            verdicts.append("ok" if ratio <= target else "MISS")
            floor = MIN_RATE.get(figure)
            if floor and ((ours or {}).get("items") or 0) < floor:
                verdicts[-1] = f"MISS (< {rate(floor)})"
        memory = ""
        if "memory" in sides:
            peak, answer = sides["memory"]
            memory = f"{peak:.3g} MiB for {answer:.3g} MiB"
            if answer > 0 and peak / answer > MAX_PEAK_PER_ANSWER:
                memory += f" MISS (> {MAX_PEAK_PER_ANSWER:g}×)"
        verdict = ", ".join(verdicts)
        misses += ("MISS" in verdict or "FAILED" in verdict or "MISS" in memory)
        peers = sides.get("peers", {})
        peer_cells = [("—" if name not in peers else human(peers[name]) +
                       (f" (ours {ours['ns'] / peers[name]:.2f}×)" if ours and peers[name] else "")) if peers else ""
                      for name in peer_names]
        rows.append((figure, cell(ours), cell(base), "—" if ratio is None else f"{ratio:.2f}×",
                     f"≤ {target}×" if target else "—", verdict, memory, *peer_cells))
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    for i, r in enumerate(rows):
        print("  ".join(c.ljust(widths[k]) for k, c in enumerate(r)).rstrip())
        if i == 0:
            print("  ".join("-" * w for w in widths))
    print(f"\n{len(rows) - 1} figures, {misses} missing their target (peak memory target: ≤ {MAX_PEAK_PER_ANSWER:g}× the answer)")
    for note in notes:
        print(f"browser benchmark {note}")


if __name__ == "__main__":
    main(sys.argv)
