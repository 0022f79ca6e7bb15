#!/usr/bin/env python3
"""Cold start under Xvfb: time from exec to the first page load finished in the native window
of `pellmora`, against the minimal WebKitGTK program loading an empty page. Each runs several
times, alternating; writes the medians and spreads as JSON for report.py and prints them."""
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

PELLMORA_READY = "Première page chargée"
BOUND_S = 60


def timed_start(argv, ready, env):
    """Seconds from exec until a line containing `ready` appears on stdout (stderr merged)."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        deadline = start + BOUND_S
        for raw in proc.stdout:
            if ready in raw.decode("utf-8", "replace"):
                return time.monotonic() - start
            if time.monotonic() > deadline:
                break
        raise RuntimeError(f"{argv[0]} never printed {ready!r}")
    finally:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def main():
    build = sys.argv[1]
    out_path = sys.argv[2]
    runs = int(os.environ.get("PM_COLDSTART_RUNS", "7"))
    display = ":%d" % (90 + os.getpid() % 50)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    work = tempfile.mkdtemp(prefix="pellmora-coldstart-")
    try:
        env = dict(os.environ, DISPLAY=display, SENTRY_DSN="", NO_AT_BRIDGE="1")
        env.pop("PM_LOOPBACK_UI", None)
        ours, base = [], []
        for i in range(runs + 1):  # the first pair warms the caches and is not counted
            root = os.path.join(work, f"run{i}")
            runtime = os.path.join(root, "runtime")
            os.makedirs(runtime, mode=0o700)
            app_env = dict(env, APPDATA=os.path.join(root, "appdata"), HOME=root, XDG_RUNTIME_DIR=runtime,
                           XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_CACHE_HOME=os.path.join(root, "cache"))
            t_ours = timed_start([os.path.join(build, "pellmora")], PELLMORA_READY, app_env)
            t_base = timed_start([os.path.join(build, "bench", "minimal_webview")], "loaded",
                                 dict(app_env, HOME=root))
            if i:
                ours.append(t_ours)
                base.append(t_base)
        figure = {}
        for side, values in (("ours", ours), ("baseline", base)):
            figure[side] = {"ns": statistics.median(values) * 1e9,
                            "spread": (max(values) - min(values)) / 2 * 1e9}
        with open(out_path, "w", encoding="utf-8") as f:
            json.dump({"coldstart:window_first_page": figure}, f)
        print(f"cold start over {runs} runs: pellmora median {statistics.median(ours):.3f} s "
              f"(min {min(ours):.3f}, max {max(ours):.3f}); minimal WebKitGTK median {statistics.median(base):.3f} s "
              f"(min {min(base):.3f}, max {max(base):.3f})")
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
