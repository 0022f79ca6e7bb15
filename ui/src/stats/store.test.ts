import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { CACHE_SESSIONS, PAGE_IDS, SessionCache, wantedSessions } from "./loading";
import { sortNewestFirst, visibleSessions, type SessionRow } from "./sessions";
import { caches, useStatsStore } from "./store";

type Args = Record<string, unknown>;
let calls: { cmd: string; args: Args }[];
let history: SessionRow[];
let fail: Set<string>;

const p = (n: number) => String(n).padStart(2, "0");
const local = (ms: number) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
};
const runs = (count: number): SessionRow[] => Array.from({ length: count }, (_, i) => ({ id: `r${String(i).padStart(5, "0")}`, started_at: local(Date.now() - i * 3_600_000), status: "completed", harvest_count: 1, played_s: 600 }));

beforeEach(() => {
  calls = [];
  fail = new Set();
  history = runs(45);
  setInvoke(async (cmd, a) => {
    const args = (a ?? {}) as Args;
    calls.push({ cmd, args });
    if (fail.has(cmd)) throw new Error(`❌ ${cmd} en échec`);
    switch (cmd) {
      case "get_session_history": {
        const cursor = args.cursor as { id: string } | null;
        const from = cursor ? history.findIndex((r) => r.id === cursor.id) + 1 : 0;
        return history.slice(from, from + Number(args.limit)) as never;
      }
      case "get_session_summary":
        return { harvest_count: 1 } as never;
      case "get_harvest_totals_by_resource":
        return { frêne: 690 } as never;
      case "get_harvest_values_by_resource":
        return { frêne: 1200 } as never;
      case "get_sessions_activity": {
        const ids = args.sessionIds as string[];
        return { loops: [], timeBuckets: [], mapPressure: [], events: [], harvests: ids.slice(0, 1).map((sessionId) => ({ sessionId, resourceType: "frêne", displayed: 3 })), loot: [], combatTotals: [], gainSamples: [], sales: [] } as never;
      }
      case "delete_session":
        return null as never;
      default:
        return null as never;
    }
  });
});
afterEach(() => useStatsStore.getState().close());

const opened = async () => {
  useStatsStore.getState().open({ sourceFile: null, name: "Toutes les sessions", type: "global" });
  await vi.waitFor(() => expect(useStatsStore.getState().data).not.toBeNull());
  return useStatsStore.getState().data!;
};
const activityCalls = () => calls.filter((c) => c.cmd === "get_sessions_activity").map((c) => (c.args.sessionIds as string[]).length);

describe("base loads", () => {
  it("read the whole history in pages and stand alone: a failed summary or total keeps the sessions", async () => {
    fail = new Set(["get_session_summary", "get_harvest_totals_by_resource"]);
    const data = await opened();
    expect(data.sessions).toHaveLength(45);
    expect(data.summary).toBeNull();
    expect(data.dbTotals).toBeNull();
    expect(data.dbValues).toEqual({ frêne: 1200 });
  });

  it("an unreadable history shows no sessions, and leaves shown data in place", async () => {
    await opened();
    fail = new Set(["get_session_history"]);
    await useStatsStore.getState().reload();
    expect(useStatsStore.getState().data!.sessions).toHaveLength(45);
    useStatsStore.getState().close();
    useStatsStore.getState().open({ sourceFile: null, name: "x", type: "global" });
    await vi.waitFor(() => expect(useStatsStore.getState().historyFailed).toBe(true));
    expect(useStatsStore.getState().data!.sessions).toEqual([]);
  });

  it("the reload after a stop reads the newest 20 runs and merges them by id", async () => {
    await opened();
    history = [{ ...history[0]!, id: "fresh", started_at: local(Date.now() + 1000) }, { ...history[0]!, status: "aborted" }, ...history.slice(1)];
    calls = [];
    await useStatsStore.getState().reloadAfterStop();
    const reads = calls.filter((c) => c.cmd === "get_session_history");
    expect(reads.map((c) => c.args.limit)).toEqual([20]);
    const rows = useStatsStore.getState().data!.sessions;
    expect(rows).toHaveLength(46);
    expect(rows[0]!.id).toBe("fresh");
    expect(rows[1]!.status).toBe("aborted");
  });
});

describe("the loading plan", () => {
  it("6,668 runs on 'all': pages of at most 200 ids, three for the window, then the list's rows", async () => {
    history = runs(6668);
    const data = await opened();
    const visible = sortNewestFirst(visibleSessions(data.sessions, { period: "all", errorsOnly: false, hideNoGain: true }, Date.now()));
    const listRows = visible.slice(0, 20);
    await useStatsStore.getState().ensureSessions(wantedSessions({ selected: null, listRows, visibleNewestFirst: visible, setView: true }));
    expect(activityCalls()).toEqual([200, 200, 100]);
    // a list scrolled far down adds only its rows in view
    await useStatsStore.getState().ensureSessions(wantedSessions({ selected: null, listRows: visible.slice(3000, 3030), visibleNewestFirst: visible, setView: true }));
    expect(activityCalls()).toEqual([200, 200, 100, 30]);
    expect(Math.max(...activityCalls())).toBeLessThanOrEqual(PAGE_IDS);
    // the history itself came in pages of 1,000, ended by an empty one
    expect(calls.filter((c) => c.cmd === "get_session_history").map((c) => c.args.limit)).toEqual(Array(8).fill(1000));
  });

  it("does not load an unchanged session twice; a failed page gives empty entries", async () => {
    const data = await opened();
    await useStatsStore.getState().ensureSessions(data.sessions.slice(0, 5));
    await useStatsStore.getState().ensureSessions(data.sessions.slice(0, 5));
    expect(activityCalls()).toEqual([5]);
    fail = new Set(["get_sessions_activity"]);
    await useStatsStore.getState().ensureSessions(data.sessions.slice(5, 8));
    expect(caches.activity.peek(data.sessions[6]!.id)?.harvests).toEqual([]);
  });

  it("drops answers that arrive after a reset", async () => {
    const data = await opened();
    const loading = useStatsStore.getState().ensureSessions(data.sessions.slice(0, 5));
    useStatsStore.getState().close();
    await loading;
    expect(caches.activity.size).toBe(0);
  });
});

describe("the session cache", () => {
  it("keeps at most 1,000 sessions, the least recently used leave", () => {
    const cache = new SessionCache<number>();
    const rows = runs(CACHE_SESSIONS + 1);
    rows.slice(0, CACHE_SESSIONS).forEach((r, i) => cache.set(r, i));
    cache.get(rows[0]!.id);
    cache.set(rows[CACHE_SESSIONS]!, 0);
    expect(cache.size).toBe(CACHE_SESSIONS);
    expect(cache.has(rows[0]!.id)).toBe(true);
    expect(cache.has(rows[1]!.id)).toBe(false);
  });

  it("loads a running session again, and a session whose row changed", () => {
    const cache = new SessionCache<number>();
    const [r] = runs(1);
    cache.set(r!, 1);
    expect(cache.needs(r!)).toBe(false);
    expect(cache.needs({ ...r!, played_s: 700 })).toBe(true);
    cache.set({ ...r!, status: "running" }, 1);
    expect(cache.needs({ ...r!, status: "running" })).toBe(true);
  });
});

describe("deletion", () => {
  it("removes the row and its cache entries, and clears the selection", async () => {
    const data = await opened();
    const id = data.sessions[0]!.id;
    await useStatsStore.getState().ensureSessions([data.sessions[0]!]);
    useStatsStore.getState().select(id);
    expect(await useStatsStore.getState().deleteSession(id)).toBe(true);
    const s = useStatsStore.getState();
    expect(s.data!.sessions.some((r) => r.id === id)).toBe(false);
    expect(s.selectedId).toBeNull();
    expect(caches.activity.has(id)).toBe(false);
  });

  it("a failed deletion leaves everything as it was", async () => {
    const data = await opened();
    fail = new Set(["delete_session"]);
    expect(await useStatsStore.getState().deleteSession(data.sessions[0]!.id)).toBe(false);
    expect(useStatsStore.getState().data!.sessions).toHaveLength(45);
  });
});
