import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EventHub } from "./events";
import { BackendLiveness } from "./liveness";
import { LoopbackTransport, type EventSourceLike } from "./loopback-transport";

const timings = { graceMs: 2_000, probeMs: 1_000 };
beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("backend liveness", () => {
  // each probe answers in turn: true (answered), false (refused to connect) or "hang"
  const probes = (...answers: (boolean | "hang")[]) =>
    vi.fn(() => {
      const a = answers.length > 1 ? answers.shift()! : answers[0]!;
      return a === "hang" ? new Promise<boolean>(() => {}) : Promise.resolve(a);
    });

  it.each([
    { name: "a probe that fails after the grace marks it lost", answers: [false], after: 2_000, state: "lost" },
    { name: "a probe that hangs past its limit marks it lost", answers: ["hang" as const], after: 3_000, state: "lost" },
    { name: "nothing is said before the grace is over", answers: [false], after: 1_999, state: "live" },
    { name: "a backend that answers the probe stays live", answers: [true], after: 2_000, state: "live" },
    { name: "a later probe that fails marks it lost", answers: [true, false], after: 4_000, state: "lost" },
  ])("$name", async ({ answers, after, state }) => {
    const liveness = new BackendLiveness(probes(...answers), timings);
    liveness.streamLost();
    await vi.advanceTimersByTimeAsync(after);
    expect(liveness.get()).toBe(state);
  });

  it("is live again, and tells its listeners, when the stream is back; a stream back within the grace sends no probe", async () => {
    const probe = probes(false);
    const liveness = new BackendLiveness(probe, timings);
    const seen: string[] = [];
    liveness.subscribe(() => seen.push(liveness.get()));
    liveness.streamLost();
    await vi.advanceTimersByTimeAsync(2_000);
    liveness.streamBack();
    expect(seen).toEqual(["lost", "live"]);
    probe.mockClear();
    liveness.streamLost();
    await vi.advanceTimersByTimeAsync(1_000);
    liveness.streamBack();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(probe).not.toHaveBeenCalled();
    expect(seen).toEqual(["lost", "live"]);
  });
});

describe("loopback transport's event stream", () => {
  function source(): EventSourceLike & { emit(type: string): void; readyState: number; closed: boolean } {
    const listeners = new Map<string, (() => void)[]>();
    return {
      readyState: 1,
      closed: false,
      addEventListener(type, l) {
        listeners.set(type, [...(listeners.get(type) ?? []), l as () => void]);
      },
      close() {
        this.closed = true;
      },
      emit(type) {
        for (const l of listeners.get(type) ?? []) l();
      },
    };
  }

  it("says the backend is lost when the stream breaks and the probe cannot connect, reopens a stream the browser gave up, and is live when it is back", async () => {
    const opened: ReturnType<typeof source>[] = [];
    const fetch = vi.fn(async () => {
      throw new TypeError("Failed to fetch");
    });
    const transport = new LoopbackTransport({ origin: "http://127.0.0.1:9", fetch, openEvents: () => (opened.push(source()), opened.at(-1)!), liveness: timings }, new EventHub());
    const ready = transport.ready();
    opened[0]!.emit("ready");
    await ready;
    // the backend went away: the browser's answer is not a stream, so it gives up on it
    opened[0]!.readyState = 2;
    opened[0]!.emit("error");
    await vi.advanceTimersByTimeAsync(2_000);
    expect(transport.liveness.get()).toBe("lost");
    expect(fetch).toHaveBeenCalledWith("http://127.0.0.1:9/ipc/plugin%3Aapp%7Cversion", expect.objectContaining({ method: "POST" }));
    expect(opened).toHaveLength(2);
    expect(opened[0]!.closed).toBe(true);
    opened[1]!.emit("ready");
    expect(transport.liveness.get()).toBe("live");
    transport.close();
  });
});
