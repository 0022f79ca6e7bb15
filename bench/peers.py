#!/usr/bin/env python3
"""The peers a user could pick instead of our readers, on the very statements our readers ran
(the files the statistics benchmark leaves in the folder PELLMORA_BENCH_STATEMENTS names): the
sqlite3 command-line shell in `.mode json`, process start included, and Python's sqlite3 module
with json.dumps of the rows as objects (what `.mode json` prints). Each is timed best of a few
runs and written as {"<figure>": {"peers": {"sqlite3 CLI": ns, "Python json": ns}}} for
bench/report.py to print beside ours.

usage: peers.py <statements folder> <out.json>"""
import json
import pathlib
import sqlite3
import subprocess
import sys
import time

RUNS = 3


def best_ns(run):
    best = None
    for _ in range(RUNS):
        t0 = time.perf_counter_ns()
        run()
        elapsed = time.perf_counter_ns() - t0
        best = elapsed if best is None else min(best, elapsed)
    return best


def cli(db, statements):
    script = ".mode json\n" + "".join(s.rstrip().rstrip(";") + ";\n" for s in statements)

    def run():
        subprocess.run(["sqlite3", "-readonly", "-batch", db], input=script.encode(), stdout=subprocess.DEVNULL,
                       check=True)
    return run


def python_json(db, statements):
    connection = sqlite3.connect(f"file:{db}?mode=ro", uri=True)

    def run():
        for sql in statements:
            cursor = connection.execute(sql)
            names = [d[0] for d in cursor.description or ()]
            text = json.dumps([dict(zip(names, row)) for row in cursor.fetchall()], ensure_ascii=False,
                              separators=(",", ":"), default=lambda b: b.hex())
            assert text
    return run


def main(argv):
    folder, out = pathlib.Path(argv[1]), argv[2]
    peers = {}
    for path in sorted(folder.glob("*.json")):
        figure = path.stem.replace("_", "/", 1)
        captured = json.loads(path.read_text(encoding="utf-8"))
        db, statements = captured["db"], captured["statements"]
        row = {}
        try:
            row["sqlite3 CLI"] = best_ns(cli(db, statements))
        except (OSError, subprocess.CalledProcessError) as e:
            print(f"peers: sqlite3 CLI on {figure}: {e}", file=sys.stderr)
        try:
            row["Python json"] = best_ns(python_json(db, statements))
        except sqlite3.Error as e:
            print(f"peers: Python on {figure}: {e}", file=sys.stderr)
        peers[figure] = {"peers": row}
    with open(out, "w", encoding="utf-8") as f:
        json.dump(peers, f)


if __name__ == "__main__":
    main(sys.argv)
