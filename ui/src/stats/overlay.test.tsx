// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { useBotStore } from "../bot/store";
import { i18n } from "../i18n";
import { useAppStore } from "../stores/app";
import { useStatsStore } from "./store";
import StatsOverlay from "./StatsOverlay";

type Args = Record<string, unknown>;
let reads: Args[];
const rows = [
  { id: "a", name: "Forêt", status: "completed", started_at: "2025-06-11T03:57:00", played_s: 3600, harvest_count: 3, kamas_value: 1000 },
  { id: "b", name: "Plaine", status: "completed", started_at: "2025-06-10 03:57:00", played_s: 1800, harvest_count: 1, kamas_value: 400 },
];

beforeEach(() => {
  reads = [];
  useBotStore.getState().setBotState("stopped");
  setInvoke(async (cmd, a) => {
    const args = (a ?? {}) as Args;
    if (cmd === "get_session_history") {
      reads.push(args);
      return (args.cursor ? [] : rows) as never;
    }
    if (cmd === "get_session_summary") throw new Error("❌ Erreur total des récoltes: Invalid column type Real at index: 0");
    return null as never;
  });
  useStatsStore.getState().open({ sourceFile: null, name: "Toutes les sessions", type: "global" });
  useAppStore.getState().openOverlay("stats");
});
afterEach(() => {
  cleanup();
  useStatsStore.getState().close();
});

const overlay = () =>
  render(
    <I18nextProvider i18n={i18n()}>
      <StatsOverlay />
    </I18nextProvider>,
  );

describe("the statistics overlay", () => {
  // the rail's list is virtualised: it draws rows only with a layout (the browser test covers it)
  it("lists the history although the summary fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    overlay();
    fireEvent.click(await screen.findByTestId("stats-period-all"));
    expect((await screen.findByTestId("stats-scope-all")).textContent).toBe("Toutes les sessions (2)");
    expect(screen.queryByTestId("stats-no-data")).toBeNull();
  });

  it("reads the newest runs again half a second after the bot stops", async () => {
    overlay();
    await screen.findByTestId("stats-scope-all");
    reads = [];
    useBotStore.getState().setBotState("running");
    useBotStore.getState().setBotState("stopped");
    expect(reads).toEqual([]);
    await vi.waitFor(() => expect(reads.map((r) => r.limit)).toEqual([20]), { timeout: 2000 });
  });

  it("Escape leaves the session view first, then closes the overlay", async () => {
    overlay();
    fireEvent.click(await screen.findByTestId("stats-period-all"));
    await screen.findByTestId("stats-scope-all");
    fireEvent.click(screen.getByTestId("stats-scope-session"));
    await screen.findByTestId("stats-view-session");
    fireEvent.keyDown(screen.getByTestId("stats-overlay"), { key: "Escape" });
    await vi.waitFor(() => expect(useStatsStore.getState().selectedId).toBeNull());
    fireEvent.keyDown(screen.getByTestId("stats-overlay"), { key: "Escape" });
    await vi.waitFor(() => expect(useAppStore.getState().activeOverlay).toBeNull());
  });
});
