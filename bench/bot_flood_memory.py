#!/usr/bin/env python3
"""Memory of the real application while a flooding bot runs.

Starts build/pellmora in browser mode in a temporary home, installs the fake bot as the bot
component, and for each scenario starts a run through the page's bridge (bot_start), samples the
application's resident memory until the run has ended, then reads it again after a settling
pause. Each scenario gets an application of its own. Prints one line per scenario: the resident
size before, the peak during the run (sampled, and the kernel's high-water mark) and the size
after, in MB.

  bench/bot_flood_memory.py [BUILD_DIR] [SCENARIO...]
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
MIB = 1 << 20

SCENARIOS = {
    "idle": [{"sleep": 0.5}, {"exit": 0}],
    "stderr 40 x 10 MiB": [{"flood": {"stream": "err", "lines": 40, "bytes": 10 * MIB}}, {"exit": 0}],
    "stdout 50 MiB line, no newline": [{"flood": {"bytes": 50 * MIB, "end": ""}}, {"exit": 0}],
    "stdout 1 GiB endless line": [{"flood": {"bytes": 1024 * MIB, "end": ""}}, {"exit": 0}],
    "one 10 MB @@IPC@@ message": [{"flood": {"bytes": 10 * 1000 * 1000, "prefix": '@@IPC@@{"type":"stats","blob":"',
                                             "suffix": '"}'}}, {"sleep": 0.5}, {"exit": 0}],
    "one 10 MB @@IPC@@ message, array": [{"flood": {"bytes": 10 * 1000 * 1000, "fill": "1,",
                                                    "prefix": '@@IPC@@{"type":"stats","items":[',
                                                    "suffix": '1]}'}}, {"sleep": 0.5}, {"exit": 0}],
    "stdout 40 x 10 MiB log lines": [{"flood": {"lines": 40, "bytes": 10 * MIB}}, {"exit": 0}],
}

START = {"mode": "circuit", "configPath": "12", "options": {
    "loopMode": False, "debug": False, "pauseEvery": 0, "pauseDuration": 0, "combatMode": "auto",
    "inventoryMode": "auto", "disabledMapIds": [], "disabledResourceTypes": [], "harvestEnabled": True,
    "sessionDurationEnabled": False, "sessionDurationMinutes": 0, "loopCount": 0}}


def rss(pid, key="VmRSS"):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    return 0


def start_app(build, tmp):
    env = dict(os.environ)
    for name, sub in (("HOME", "home"), ("APPDATA", "appdata"), ("XDG_RUNTIME_DIR", "run"),
                      ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache")):
        env[name] = os.path.join(tmp, sub)
        os.makedirs(env[name], mode=0o700)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env.update({"PM_LOOPBACK_UI": "1", "SENTRY_DSN": "", "FAKEBOT_SCRIPT_FILE": os.path.join(tmp, "script.json")})
    app = subprocess.Popen([os.path.join(build, "pellmora")], env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, errors="replace")
    url = []
    ready = threading.Event()

    def pump():
        for line in app.stdout:
            m = re.search(r"Interface : (http://\S+)", line)
            if m and not url:
                url.append(m.group(1))
                ready.set()
    threading.Thread(target=pump, daemon=True).start()
    if not ready.wait(60):
        app.kill()
        raise SystemExit("the application did not show its address")
    data_root = [os.path.join(env["APPDATA"], d) for d in os.listdir(env["APPDATA"])][0]
    bot = os.path.join(data_root, "components", "bot-code-v2", "linux-x86_64", "bot")
    os.makedirs(bot, exist_ok=True)
    os.symlink(os.path.join(SOURCE, "tests", "fakes", "fakebot.py"), os.path.join(bot, "main.py"))
    python = os.path.join(data_root, "components", "python-portable", "linux-x86_64", "python", "bin", "python3")
    os.makedirs(os.path.dirname(python), exist_ok=True)
    os.symlink("/usr/bin/python3", python)
    os.makedirs(os.path.join(data_root, "sessions"), exist_ok=True)
    return app, url[0]


def run_scenario(build, name):
    tmp = tempfile.mkdtemp(prefix="pm-flood-")
    with open(os.path.join(tmp, "script.json"), "w") as f:
        json.dump(SCENARIOS[name], f)
    app, url = start_app(build, tmp)
    try:
        base = url.split("?")[0].rstrip("/")
        token = re.search(r"token=([^&]+)", url).group(1)

        def call(command, args=None):
            req = urllib.request.Request(base + "/ipc/" + command, data=json.dumps(args or {}).encode(),
                                         headers={"X-Pellmora-Token": token, "Content-Type": "application/json"})
            try:
                with urllib.request.urlopen(req, timeout=30) as r:
                    return json.loads(r.read() or b"null")
            except urllib.error.HTTPError as e:
                return {"error": e.read().decode()}

        time.sleep(1)
        before = rss(app.pid)
        answer = call("bot_start", START)
        if answer != "Bot started":
            raise SystemExit("bot_start: %r" % answer)
        peak = before
        time.sleep(0.2)
        while call("bot_status").get("state") != "stopped":
            peak = max(peak, rss(app.pid))
            time.sleep(0.02)
        peak = max(peak, rss(app.pid))
        time.sleep(2)
        print("%-34s %9.1f %9.1f %9.1f %9.1f" % (name, before / 1e6, peak / 1e6, rss(app.pid, "VmHWM") / 1e6,
                                                 rss(app.pid) / 1e6), flush=True)
    finally:
        app.terminate()
        app.wait(10)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build")
    print("%-34s %9s %9s %9s %9s" % ("scenario", "before", "peak", "hwm", "after"))
    for name in sys.argv[2:] or list(SCENARIOS):
        run_scenario(build, name)


if __name__ == "__main__":
    main()
