#!/usr/bin/env python3
"""A stand-in for the bot, speaking its command line, standard-input lines and "@@IPC@@" output.

Installed by the tests as the bot's main.py and run through the real launch path. Options (any
other argument is recorded and ignored):
  --record=PATH     appends one JSON line per fact: the start (argv, cwd, env), every stdin line,
                    and what the script reports ("grandchild" pid, ...)
  --script=JSON     a list of steps run in order (see run_step); without it, the list read from
                    the file named by $FAKEBOT_SCRIPT_FILE, if set
  --ignore-stop     a "stop" line is recorded but not obeyed
  --pause-after=N   only the Nth "pause" line (and later ones) is answered with "paused"
  --transport-worker  transport-worker mode, scripted by the "transport_worker" member of
                    $PM_DATA_ROOT/fakebot-scenario.json (see transport_worker)
  --position-watcher  position-watcher mode, scripted by its "position_watcher" member
Without a script, a run takes the steps of the scenario's "runs" member for its kind ("sync",
"sequence" or "other"). The scenario file is $PM_DATA_ROOT/fakebot-scenario.json, else
demo-scenario.json beside this file.
  --compute-…, --apply-window-size=…, --list-subarea-resources  one-shot computations, scripted
                    per mode by the "oneshot" member (see one_shot)
  --release-inputs[=PID]  input-reset mode: prints a progress line and {"released": [...]} taken
                    from $FAKEBOT_RELEASED (JSON), exits with $FAKEBOT_RESET_EXIT (default 0)
While the script runs and afterwards, stdin lines are answered: "pause" -> paused, "resume" ->
resumed, "give_up" -> resumed, "close_game" -> close_game_done (unless a {"silent": ["close_game"]}
step said otherwise), "finish:PARTS" -> one log line per part, then exit 0, "stop" -> exit 0
(unless --ignore-stop). Standard library only.
"""
import json
import os
import signal
import sqlite3
import subprocess
import sys
import threading
import time

RECORD = os.environ.get("FAKEBOT_RECORD")
IGNORE_STOP = False
PAUSE_AFTER = 1
PAUSES = [0]
LOCK = threading.Lock()
HEARTBEAT = {"on": False, "every": 0.05, "session_id": None}
SEEN = []
SEEN_CV = threading.Condition()
# stdin lines that get no answer ({"silent": [...]} steps)
SILENT = set()


def record(fact):
    if RECORD is None:
        return
    with LOCK:
        with open(RECORD, "a", encoding="utf-8") as f:
            f.write(json.dumps(fact) + "\n")


def out_bytes(data):
    with LOCK:
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()


def ipc(message):
    out_bytes(("@@IPC@@" + json.dumps(message) + "\n").encode("utf-8"))


def err(line):
    with LOCK:
        sys.stderr.buffer.write((line + "\n").encode("utf-8"))
        sys.stderr.buffer.flush()


def heartbeat_loop():
    while True:
        if HEARTBEAT["on"]:
            msg = {"type": "alive"}
            if HEARTBEAT["session_id"]:
                msg["session_id"] = HEARTBEAT["session_id"]
            ipc(msg)
        time.sleep(HEARTBEAT["every"])


def stdin_loop():
    for raw in sys.stdin.buffer:
        line = raw.decode("utf-8", "replace").rstrip("\n")
        record({"stdin": line})
        with SEEN_CV:
            SEEN.append(line)
            SEEN_CV.notify_all()
        if line.split(":", 1)[0] in SILENT:
            continue
        if line == "pause":
            PAUSES[0] += 1
            if PAUSES[0] >= PAUSE_AFTER:
                ipc({"type": "paused", "reason": "user"})
        elif line in ("resume", "give_up"):
            ipc({"type": "resumed"})
        elif line == "close_game":
            err("Fermeture du jeu demandée")
            ipc({"type": "close_game_done"})
        elif line.startswith("finish:"):
            for part in filter(None, line[len("finish:"):].split(",")):
                err("Fin de session : " + part)
            sys.stdout.flush()
            os._exit(0)
        elif line == "stop" and not IGNORE_STOP:
            os._exit(0)
    record({"stdin_closed": True})


def sessions_db():
    return os.path.join(os.environ["PM_DATA_ROOT"], "sessions", "sessions.db")


def run_step(step):
    kind, value = next(iter(step.items()))
    if kind == "out":
        out_bytes((value + "\n").encode("utf-8"))
    elif kind == "out_hex":
        out_bytes(bytes.fromhex(value))
    elif kind == "err_hex":
        with LOCK:
            sys.stderr.buffer.write(bytes.fromhex(value))
            sys.stderr.buffer.flush()
    elif kind == "ipc":
        ipc(value)
    elif kind == "err":
        err(value)
    elif kind == "sleep":
        time.sleep(value)
    elif kind == "heartbeat":
        HEARTBEAT.update(value)
        HEARTBEAT["on"] = True
    elif kind == "silence":
        HEARTBEAT["on"] = False
    elif kind == "wait_stdin":
        with SEEN_CV:
            SEEN_CV.wait_for(lambda: value in SEEN, timeout=30)
    elif kind == "traceback":
        err("Traceback (most recent call last):")
        err('  File "%s", line 3, in <module>' % os.path.join(os.path.expanduser("~"), "bot", "main.py"))
        err(value)
    elif kind == "exit":
        sys.stdout.flush()
        os._exit(value)
    elif kind == "signal":
        os.kill(os.getpid(), getattr(signal, "SIG" + value))
        time.sleep(5)
    elif kind == "grandchild":
        child = subprocess.Popen(["sleep", "60"])
        record({"grandchild": child.pid})
    elif kind == "sql":
        os.makedirs(os.path.dirname(sessions_db()), exist_ok=True)
        db = sqlite3.connect(sessions_db())
        db.executescript(value)
        db.commit()
        db.close()
    elif kind == "session_json":
        path = os.path.join(os.environ["PM_DATA_ROOT"], "sessions", value["folder"], "session.json")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(value["content"], f)
    elif kind == "close_stdout":
        sys.stdout.flush()
        os.close(1)
    elif kind == "mark":
        record({"mark": value})
    elif kind == "flood":
        flood(value)
    elif kind == "silent":
        SILENT.update(value)
    else:
        raise SystemExit("fakebot: unknown step %r" % kind)


def scenario(mode):
    """The member `mode` of $PM_DATA_ROOT/fakebot-scenario.json, else of demo-scenario.json beside
    this file (the demo world's bot component ships one), else {}."""
    for path in (os.path.join(os.environ["PM_DATA_ROOT"], "fakebot-scenario.json"),
                 os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo-scenario.json")):
        try:
            with open(path, encoding="utf-8") as f:
                return json.load(f).get(mode, {})
        except FileNotFoundError:
            continue
    return {}


def helper_start(mode):
    """Points the record at <data root>/<mode>.record.jsonl and records this start."""
    global RECORD
    RECORD = os.path.join(os.environ["PM_DATA_ROOT"], mode + ".record.jsonl")
    record({"argv": sys.argv, "env": dict(os.environ), "pid": os.getpid()})


def starts_so_far(mode):
    with open(os.path.join(os.environ["PM_DATA_ROOT"], mode + ".record.jsonl"), encoding="utf-8") as f:
        return sum(1 for line in f if '"argv"' in line)


def stdin_lines():
    """Each line of stdin, recorded byte for byte before it is handed over."""
    for raw in sys.stdin.buffer:
        record({"stdin_hex": raw.hex(), "stdin": raw.decode("utf-8", "replace").rstrip("\n")})
        yield raw.decode("utf-8", "replace").rstrip("\n")
    record({"stdin_closed": True})


def transport_worker():
    """Scenario keys: "stderr" (lines written at start), "exit_at_start" (code), "before_ready"
    (raw stdout lines), "ready" (default true), "ready_delay" (s), "fingerprint", "ignore_stop",
    "stop_exit" (code on stop, default 0), "ops": {op: {"delay", "pairs", "final", "silent",
    "exit", "raw", "big_line" (a line of that many bytes)}}, "runs" (per start, keys that
    override the others). Each request is answered on its own thread: pairs, then the final reply with
    "id" and "done" added unless "silent"."""
    sc = scenario("transport_worker")
    runs = sc.get("runs", [])
    helper_start("transport-worker")
    start = starts_so_far("transport-worker") - 1
    if start < len(runs):
        sc = dict(sc, **runs[start])
    for line in sc.get("stderr", []):
        err(line)
    if "exit_at_start" in sc:
        os._exit(sc["exit_at_start"])
    for line in sc.get("before_ready", []):
        out_bytes((line + "\n").encode("utf-8"))

    def announce():
        time.sleep(sc.get("ready_delay", 0))
        out_bytes((json.dumps({"ready": True, "empreinte": sc.get("fingerprint", "0123456789abcdef")}) + "\n").encode("utf-8"))

    if sc.get("ready", True):
        threading.Thread(target=announce, daemon=True).start()

    def answer(request, plan):
        time.sleep(plan.get("delay", 0))
        if "raw" in plan:
            out_bytes(plan["raw"].encode("utf-8"))
        if "big_line" in plan:
            out_bytes(b"{" + b"x" * plan["big_line"] + b"\n")
        for pair in plan.get("pairs", []):
            out_bytes((json.dumps(dict(pair, id=request["id"])) + "\n").encode("utf-8"))
        if "exit" in plan:
            os._exit(plan["exit"])
        if not plan.get("silent", False):
            final = dict(plan.get("final", {}))
            final.update({"id": request["id"], "done": True})
            out_bytes((json.dumps(final) + "\n").encode("utf-8"))

    for line in stdin_lines():
        try:
            request = json.loads(line)
        except ValueError:
            continue
        op = request.get("op")
        if op == "stop":
            if not sc.get("ignore_stop", False):
                os._exit(sc.get("stop_exit", 0))
        elif op != "cancel":
            plan = sc.get("ops", {}).get(op, {})
            threading.Thread(target=answer, args=(request, plan), daemon=True).start()
    while True:
        time.sleep(3600)


def position_watcher():
    """Scenario keys: "lines" (raw stdout lines), "delay" (s before them), "exit" (code after
    them; absent: stay), "ignore_stop". A "stop" line ends it with 0."""
    sc = scenario("position_watcher")
    helper_start("position-watcher")
    time.sleep(sc.get("delay", 0))
    for line in sc.get("lines", []):
        out_bytes((line + "\n").encode("utf-8"))
    if "exit" in sc:
        os._exit(sc["exit"])
    for line in stdin_lines():
        if line == "stop" and not sc.get("ignore_stop", False):
            os._exit(0)
    while True:
        time.sleep(3600)
def flood(spec):
    """Writes `lines` lines of `bytes` bytes of `fill` between `prefix` and `suffix`, each ended by
    `end`, to "out" or "err", in blocks of 1 MiB so that the fake itself stays small."""
    stream = sys.stdout.buffer if spec.get("stream", "out") == "out" else sys.stderr.buffer
    fill = spec.get("fill", "x").encode("utf-8")
    block = fill * max(1, (1 << 20) // len(fill))
    prefix, suffix = spec.get("prefix", "").encode("utf-8"), spec.get("suffix", "").encode("utf-8")
    end = spec.get("end", "\n").encode("utf-8")
    with LOCK:
        for _ in range(spec.get("lines", 1)):
            stream.write(prefix)
            left = spec["bytes"]
            while left > 0:
                part = block[:left]
                stream.write(part)
                left -= len(part)
            stream.write(suffix + end)
        stream.flush()


ONE_SHOT_MODES = ("--compute-display-resolutions", "--compute-dungeon-readiness", "--compute-usable-transports",
                  "--apply-window-size", "--compute-path", "--compute-zone-tour", "--compute-zone-entries",
                  "--list-subarea-resources", "--compute-reachable-transports", "--compute-transport")


def one_shot_mode(arg):
    name = arg.split("=", 1)[0]
    return name[2:] if name in ONE_SHOT_MODES else None


def one_shot(mode):
    """A one-shot computation, scripted by "oneshot": {mode: {...}} of the scenario file: "stdout"
    (text) or "stdout_hex" (raw bytes), "stderr" (text), "stderr_repeat" (that text written so many
    times), "exit" (code, default 0), "silent" (sleeps without answering), "flood" (writes
    without end). Without a plan it prints {"mode": mode}. Every start is recorded with its argv."""
    plan = scenario("oneshot").get(mode)
    helper_start("oneshot")
    if plan is None:
        plan = {"stdout": json.dumps({"mode": mode}) + "\n"}
    if plan.get("silent"):
        while True:
            time.sleep(3600)
    if plan.get("flood"):
        chunk = b"x" * 65536
        while True:
            sys.stdout.buffer.write(chunk)
    if "stdout_hex" in plan:
        out_bytes(bytes.fromhex(plan["stdout_hex"]))
    else:
        out_bytes(plan.get("stdout", "").encode("utf-8"))
    text = plan.get("stderr", "") * plan.get("stderr_repeat", 1)
    sys.stderr.buffer.write(text.encode("utf-8"))
    sys.stderr.buffer.flush()
    os._exit(plan.get("exit", 0))


def release_inputs(arg):
    # First waits $FAKEBOT_RESET_DELAY seconds (default 0), then records
    # {"released": [...], "reset": ARG} before it prints its answer.
    delay = float(os.environ.get("FAKEBOT_RESET_DELAY", "0"))
    if delay > 0:
        time.sleep(delay)
    released = json.loads(os.environ.get("FAKEBOT_RELEASED", "[]"))
    record({"released": released, "reset": arg})
    try:
        print("releasing...", flush=True)
        print(json.dumps({"released": released}), flush=True)
    except BrokenPipeError:
        pass  # the application that started the reset is gone; the release is done anyway
    sys.exit(int(os.environ.get("FAKEBOT_RESET_EXIT", "0")))


def main():
    global RECORD, IGNORE_STOP, PAUSE_AFTER
    script = []
    if os.environ.get("FAKEBOT_SCRIPT_FILE"):
        with open(os.environ["FAKEBOT_SCRIPT_FILE"], encoding="utf-8") as f:
            script = json.load(f)
    reset = None
    for a in sys.argv[1:]:
        if a.startswith("--record="):
            RECORD = a[len("--record="):]
        elif a.startswith("--script="):
            script = json.loads(a[len("--script="):])
        elif a == "--ignore-stop":
            IGNORE_STOP = True
        elif a.startswith("--pause-after="):
            PAUSE_AFTER = int(a[len("--pause-after="):])
        elif a.startswith("--release-inputs"):
            reset = a
        elif a == "--transport-worker":
            transport_worker()
        elif a == "--position-watcher":
            position_watcher()
    for a in sys.argv[1:]:
        if one_shot_mode(a):
            one_shot(one_shot_mode(a))
    if not script and not any(a.startswith("--script=") for a in sys.argv[1:]):
        # Without a script, the scenario's run of this kind: "sync" (--sync-character),
        # "sequence" (--sequence or --circuit) or "other".
        kind = ("sync" if "--sync-character" in sys.argv else
                "sequence" if "--sequence" in sys.argv or "--circuit" in sys.argv else "other")
        script = scenario("runs").get(kind, [])
    record({"argv": sys.argv, "cwd": os.getcwd(), "env": dict(os.environ), "pid": os.getpid()})
    if reset is not None:
        release_inputs(reset)
    threading.Thread(target=heartbeat_loop, daemon=True).start()
    threading.Thread(target=stdin_loop, daemon=True).start()
    for step in script:
        run_step(step)
    record({"script_done": True})
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
