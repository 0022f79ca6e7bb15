import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { I18nextProvider } from "react-i18next";
import { setInvoke } from "../api/backend";
import { resetBotStore, useBotStore } from "../bot/store";
import { createI18n, i18n, setI18n } from "../i18n";
import { ZaapLiveMapCard } from "./LiveMapCard";
import { parseTourReply } from "./tour";

// three zaaps of world 1; the plan walks 100 → 200 → 300
const NETWORK = { items: [100, 200, 300].map((mapId, i) => ({ id: mapId, type: "zaap", coords: [i * 4, i], mapId })) };
const step = (from: number[], to: number[]) => ({ type: "autopilot", from, to, world_map: 1, to_world_map: 1 });
const PLAN = parseTourReply({
  zaaps: [
    { map: 100, status: "to_discover", order: 1 },
    { map: 200, status: "to_discover", order: 2 },
    { map: 300, status: "to_discover", order: 3 },
  ],
  legs: [{ from: [0, 0], to: [0, 0], steps: [] }, { from: [0, 0], to: [4, 1], steps: [step([0, 0], [4, 1])] }, { from: [4, 1], to: [8, 2], steps: [step([4, 1], [8, 2])] }],
  total_time_s: 10,
  total_kamas: 0,
  danger_known: true,
  purse_known: true,
})!;

beforeEach(() => {
  setI18n(createI18n("fr"));
  resetBotStore();
  setInvoke(async (cmd) => (cmd === "get_transport_network" ? NETWORK : null) as never);
});
afterEach(cleanup);

const runWith = (zaapTour: unknown, position: { x: number; y: number } | null = null) =>
  act(() => useBotStore.setState({ execution: { ...(useBotStore.getState().execution ?? {}), zaapTour } as never, zaapTourPlan: PLAN, playerPosition: position ? { ...position, mapId: null } : null }));
const looks = () => screen.getAllByTestId("zaap-live-mark").map((g) => [g.dataset.map, g.dataset.look]);

describe("the zaap tour's live map card", () => {
  it("shows the plan with each zaap's status from the run, the legs ahead and the player", async () => {
    render(<I18nextProvider i18n={i18n()}><ZaapLiveMapCard /></I18nextProvider>);
    runWith({ targets: [{ map: 100, state: "reached" }, { map: 200, state: "missed", reason: "purse" }, { map: 300, state: "current" }], discovered: [], active: [] }, { x: 1, y: 1 });
    await screen.findByTestId("zaap-live-map");
    expect(looks()).toEqual([["100", "known"], ["200", "out"], ["300", "stop"]]);
    // 200 was missed: a straight walk from the player to 300 rather than the planned leg
    const legs = screen.getAllByTestId("zaap-live-leg");
    expect(legs.map((l) => l.getAttribute("points"))).toEqual(["10.5,7.5 59.5,7.5 59.5,12.5"]);
    expect(screen.getByTestId("zaap-live-player")).toBeTruthy();
  });

  it("shows nothing for a live state that does not read", async () => {
    render(<I18nextProvider i18n={i18n()}><ZaapLiveMapCard /></I18nextProvider>);
    runWith({ targets: [{ map: 100, state: "missed", reason: "weather" }], discovered: [], active: [] });
    await new Promise((r) => setTimeout(r, 20));
    expect(screen.queryByTestId("zaap-live-map")).toBeNull();
  });
});
