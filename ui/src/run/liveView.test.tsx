import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { i18n } from "../i18n";
import { intakeHandlers } from "../bot/intake";
import { runViewHooks, useRunViewStore, type ExecutionContext } from "../bot/runView";
import { resetBotStore, useBotStore } from "../bot/store";
import { useAccountStore } from "../stores/account";
import { closeBugReport, useBugReportStore } from "./BugReport";
import { LiveView } from "./LiveView";
import { monitoringCharts } from "./MonitoringCharts";
import { zaapTourLive } from "./zaapTiles";

let calls: string[];
beforeEach(() => {
  vi.useFakeTimers();
  calls = [];
  setInvoke(async (cmd) => {
    calls.push(cmd);
    return null as never;
  });
  resetBotStore();
  useAccountStore.setState({ isAdmin: true });
  useBugReportStore.setState({ open: false, release: null });
});
afterEach(() => {
  cleanup();
  useRunViewStore.getState().close();
  runViewHooks.openEntityPanel = () => false;
  vi.useRealTimers();
});

const wrap = (node: React.ReactNode) => render(<I18nextProvider i18n={i18n()}>{node}</I18nextProvider>);
const handlers = () => intakeHandlers({ stateSeen: false, livenessSeen: false });
const count = (cmd: string) => calls.filter((c) => c === cmd).length;

function runningView(context: ExecutionContext = { name: "Forêt", mode: "sequence", id: "1" }) {
  const h = handlers();
  useRunViewStore.getState().show(context);
  useBotStore.getState().initExecution();
  h["bot:state-changed"]!("running");
  h["bot:launch_step"]!({ step: "route", done: true });
  h["bot:loop_start"]!({ loop: 1 });
  return h;
}
// the report form is loaded when first opened
const formLoaded = () => act(async () => void (await import("../reports/BugReportDialog"), await vi.advanceTimersByTimeAsync(50)));
const frames = () => act(async () => void (await vi.advanceTimersByTimeAsync(50)));

describe("bug report", () => {
  it.each<[string, (h: ReturnType<typeof handlers>) => void, number]>([
    ["resumes once the pause took effect", (h) => h["bot:state-changed"]!("paused"), 1],
    ["does not resume when a stop was asked meanwhile", (h) => {
      h["bot:state-changed"]!("paused");
      useBotStore.getState().set({ stopIntent: true });
    }, 0],
    ["does not resume when the pause never took effect", () => {}, 0],
  ])("pauses a running bot while its dialog is open and %s", async (_name, meanwhile, resumes) => {
    const h = runningView();
    wrap(<LiveView />);
    fireEvent.click(screen.getByTestId("run-bug-report"));
    await formLoaded();
    expect(screen.getByTestId("bug-report-dialog")).toBeTruthy();
    expect(count("bot_pause")).toBe(1);
    act(() => meanwhile(h));
    fireEvent.click(screen.getByTestId("bug-report-cancel"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(9_000)));
    expect(screen.queryByTestId("bug-report-dialog")).toBeNull();
    expect(count("bot_resume")).toBe(resumes);
  });

  it("leaves a stopped bot alone", async () => {
    useRunViewStore.getState().show({ name: "Forêt", mode: "sequence", id: "1" });
    wrap(<LiveView />);
    fireEvent.click(screen.getByTestId("run-bug-report"));
    await act(() => closeBugReport());
    expect(calls.filter((c) => c.startsWith("bot_"))).toEqual([]);
  });
});

describe("header and figures", () => {
  it("shows the planning badge instead of the kind's icon for a planned run", () => {
    runningView({ name: "Forêt", mode: "circuit", id: "1", planned: true });
    wrap(<LiveView />);
    expect(screen.getByTestId("run-planned-badge").textContent).toContain("Planifié");
    expect(screen.queryByTestId("run-kind-icon")).toBeNull();
    expect(screen.getByTestId("run-header-planned").textContent).toBe("Planifié");
  });

  it("tells the loop and the share of the route, with one tile per block of the circuit", async () => {
    const blocks = [
      { name: "Forêt", mapCount: 1 },
      { name: "Plaine", mapCount: 8 },
    ];
    const h = runningView({ name: "Tournée", mode: "circuit", id: "c", blocks });
    wrap(<LiveView />);
    expect(screen.getByTestId("run-progress").textContent).toBe("Boucle 1");
    act(() => {
      h["bot:block_start"]!({ block_type: "sequence", block_index: 1, block_name: "Forêt" });
      h["bot:block_complete"]!({ block_index: 1, duration_s: 4 });
      h["bot:block_start"]!({ block_type: "sequence", block_index: 2, block_name: "Plaine" });
      h["bot:stats"]!({ step_index: 2, step_count: 8 });
    });
    await frames();
    expect(screen.getByTestId("run-progress").textContent).toBe("Boucle 1 · 63\u00a0% du parcours");
    expect(screen.getByTestId("run-sequence-of").textContent).toBe(" séquence 2 sur 2");
    expect(screen.getAllByTestId("route-tile").map((t) => [t.dataset.state, t.querySelector("small")!.textContent])).toEqual([
      ["done", "1 carte"],
      ["current", "8 cartes"],
    ]);
  });

  it("floats a +N mark beside the kamas when they rise, then lets it go", async () => {
    const h = runningView();
    wrap(<LiveView />);
    act(() => h["bot:session_stats"]!({ kamas_value: 1200 }));
    await frames();
    expect(screen.getByTestId("fig-kamas-rise").textContent).toBe("+1\u202f200");
    act(() => h["bot:session_stats"]!({ kamas_value: 1500 }));
    await frames();
    expect(screen.getByTestId("fig-kamas-rise").textContent).toBe("+300");
    await act(async () => void (await vi.advanceTimersByTimeAsync(2_000)));
    expect(screen.queryByTestId("fig-kamas-rise")).toBeNull();
  });

  it("gives an administrator the four monitoring charts above the log", async () => {
    const h = runningView();
    act(() => h["bot:perf_sample"]!({ t: 1, bot_ram_mb: 310.4, bot_cpu: 12.25, dofus_ram_mb: 1800, dofus_cpu: 40 }));
    await frames();
    wrap(<LiveView />);
    const rail = screen.getByTestId("live-rail");
    await act(async () => void (await import("./MonitoringCharts"))); // the chart library loads with the rail
    await frames();
    expect([...rail.querySelectorAll("figure")].map((f) => f.dataset.testid)).toEqual(["monitoring-botRamMb", "monitoring-dofusRamMb", "monitoring-botCpu", "monitoring-dofusCpu"]);
    expect(screen.getByTestId("monitoring-botCpu").querySelector("figcaption")!.textContent).toBe("Processeur12.3 %");
    expect(screen.getByTestId("monitoring-dofusRamMb").querySelector("figcaption")!.textContent).toBe("Mémoire1\u202f800 Mo");
    act(() => useAccountStore.setState({ isAdmin: false }));
    expect(screen.queryByTestId("run-monitoring")).toBeNull();
  });

  it("shows one tile per target zaap of a zaap tour", async () => {
    const h = runningView({ name: "Tour", mode: "zaapTour", id: "7" });
    wrap(<LiveView />);
    act(() =>
      h["bot:zaap_tour_state"]!({
        targets: [
          { map: 11, state: "reached" },
          { map: 12, state: "missed", reason: "purse" },
          { map: 13, state: "current" },
          { map: 14, state: "pending" },
        ],
        discovered: [11],
        active: [11, 12],
      }),
    );
    await frames();
    const tiles = screen.getAllByTestId("zaap-tile").map((t) => [t.dataset.state, t.querySelector("small")!.textContent]);
    expect(tiles).toEqual([
      ["reached", "Découvert"],
      ["missed", "Trop cher"],
      ["current", "En route"],
      ["pending", "À venir"],
    ]);
    expect(screen.getByTestId("run-progress").textContent).toBe("Zaap 3 sur 4");
  });
});

describe("zaap tour state", () => {
  it.each<[string, unknown, [string, string][] | null, number?]>([
    ["missed without a reason reads as missed", { targets: [{ map: 1, state: "missed" }] }, [["missed", "execution.zaapTour.state.missed"]], 1],
    ["a reason outside the four drops the whole state", { targets: [{ map: 1, state: "reached" }, { map: 2, state: "missed", reason: "weather" }] }, null],
    ["a target that is not a positive map drops the state", { targets: [{ map: 0, state: "pending" }] }, null],
    ["an unknown target state drops the state", { targets: [{ map: 3, state: "skipped" }] }, null],
    ["no current: the first pending one is aimed", { targets: [{ map: 1, state: "reached" }, { map: 2, state: "pending" }, { map: 3, state: "pending" }] }, [["reached", "execution.zaapTour.state.reached"], ["pending", "execution.zaapTour.state.pending"], ["pending", "execution.zaapTour.state.pending"]], 2],
    ["not a record", "targets", null],
  ])("%s", (_name, state, tiles, aimed) => {
    const live = zaapTourLive(state);
    if (tiles === null) return expect(live).toBeNull();
    expect(live!.tiles.map((t) => [t.state, t.labelKey])).toEqual(tiles);
    expect(live!.aimed).toBe(aimed);
  });
});

it("the monitoring charts carry the newest sample's values, none before any sample", () => {
  expect(monitoringCharts([]).map((c) => c.latest)).toEqual([null, null, null, null]);
  const charts = monitoringCharts([
    { t: 1, botRamMb: 100, botCpu: 1, dofusRamMb: 900, dofusCpu: 20 },
    { t: 2, botRamMb: 120, botCpu: 3, dofusRamMb: 950, dofusCpu: 25 },
  ]);
  expect(charts.map((c) => [c.process, c.kind, c.latest])).toEqual([
    ["PMBot", "memory", 120],
    ["Dofus", "memory", 950],
    ["PMBot", "cpu", 3],
    ["Dofus", "cpu", 25],
  ]);
});

describe("a run that ends on its own", () => {
  it.each<[string, (h: ReturnType<typeof handlers>) => void, boolean]>([
    ["returns to the entity's panel", () => {}, true],
    ["stays after a stop the user asked for", () => useBotStore.getState().set({ stopRequested: true }), false],
    ["stays while a failure is explained", () => useBotStore.getState().setLauncherError({ category: "game_not_running", message: "no game" }), false],
    ["stays on an interruption", (h) => h["bot:interrupted"]!({ reason: "error", sessionId: "s1" }), false],
  ])("%s", async (_name, before, returns) => {
    const panels: string[] = [];
    runViewHooks.openEntityPanel = (c) => {
      panels.push(c.id);
      return true;
    };
    const h = runningView({ name: "Forêt", mode: "sequence", id: "42" });
    wrap(<LiveView />);
    act(() => {
      before(h);
      h["bot:state-changed"]!("stopped");
    });
    await act(async () => void (await vi.advanceTimersByTimeAsync(1_000)));
    expect(useRunViewStore.getState().open).toBe(!returns);
    expect(panels).toEqual(returns ? ["42"] : []);
    expect(!!screen.queryByTestId("live-view")).toBe(!returns);
  });
});
