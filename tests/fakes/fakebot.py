#!/usr/bin/env python3
"""A stand-in for the bot, speaking its command line, standard-input lines and "@@IPC@@" output.

Installed by the tests as the bot's main.py and run through the real launch path. Options (any
other argument is recorded and ignored):
  --record=PATH     appends one JSON line per fact: the start (argv, cwd, env), every stdin line,
                    and what the script reports ("grandchild" pid, ...)
  --script=JSON     a list of steps run in order (see run_step)
  --ignore-stop     a "stop" line is recorded but not obeyed
  --release-inputs[=PID]  input-reset mode: prints a progress line and {"released": [...]} taken
                    from $FAKEBOT_RELEASED (JSON), exits with $FAKEBOT_RESET_EXIT (default 0)
While the script runs and afterwards, stdin lines are answered: "pause" -> paused, "resume" ->
resumed, "stop" -> exit 0 (unless --ignore-stop). Standard library only.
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
LOCK = threading.Lock()
HEARTBEAT = {"on": False, "every": 0.05, "session_id": None}
SEEN = []
SEEN_CV = threading.Condition()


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
        if line == "pause":
            ipc({"type": "paused", "reason": "user"})
        elif line == "resume":
            ipc({"type": "resumed"})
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
    else:
        raise SystemExit("fakebot: unknown step %r" % kind)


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
    global RECORD, IGNORE_STOP
    script = []
    reset = None
    for a in sys.argv[1:]:
        if a.startswith("--record="):
            RECORD = a[len("--record="):]
        elif a.startswith("--script="):
            script = json.loads(a[len("--script="):])
        elif a == "--ignore-stop":
            IGNORE_STOP = True
        elif a.startswith("--release-inputs"):
            reset = a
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
