// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { useBotStore } from "../bot/store";
import { i18n } from "../i18n";
import { entityActions } from "../mapscreen/slots";
import { useWorldmapData } from "../routes/worldmapData";
import { useAppStore } from "../stores/app";
import type { Translate } from "./format";
import type { SessionRow } from "./sessions";
import { useEntityActivityStore } from "../settings/entityActivity";
import { SessionCard } from "./StatsOverlay";

const started = vi.hoisted(() => vi.fn(async () => true));
vi.mock("../bot/launch", () => ({ guardedStart: started }));

beforeEach(() => {
  setInvoke(async () => null as never);
  started.mockClear();
  useBotStore.getState().setBotState("stopped");
  useWorldmapData.setState({
    sequences: [{ id: "s1", name: "Frênes" }, { id: "s2", name: "Blé" }],
    circuits: [{ id: "c1", name: "Tour" }] as never,
    seasonalSequenceIds: new Set(["s2"]),
    seasonalCircuitIds: new Set(),
    sequencesLoaded: true,
    circuitsLoaded: true,
  });
});
afterEach(() => {
  cleanup();
  useEntityActivityStore.getState().clear();
});

const row = (extra: Record<string, unknown>): SessionRow => ({ id: "r1", name: "Frênes du matin", status: "completed", started_at: "2026-12-27 20:00:00", played_s: 3600, ...extra });
const card = (r: SessionRow) => {
  const t = i18n().t as unknown as Translate;
  return render(
    <I18nextProvider i18n={i18n()}>
      <SessionCard row={r} selected={false} onClick={() => {}} t={t} />
    </I18nextProvider>,
  );
};
const shown = (id: string) => screen.queryByTestId(id) !== null;

describe("a session's card in the statistics list", () => {
  it.each<[string, Record<string, unknown>, "stopped" | "running", { play: boolean; configure: boolean; deleted: boolean; locked: boolean; kind: string }]>([
    ["an existing sequence, bot stopped", { type: "farm", source_file: "db://s1" }, "stopped", { play: true, configure: true, deleted: false, locked: false, kind: "Séquence" }],
    ["an existing sequence while the bot runs", { type: "farm", source_file: "db://s1" }, "running", { play: false, configure: true, deleted: false, locked: false, kind: "Séquence" }],
    ["an out-of-season sequence", { type: "sequence", source_file: "db://s2" }, "stopped", { play: false, configure: true, deleted: false, locked: true, kind: "Séquence" }],
    ["a deleted circuit", { type: "circuit", source_file: "db://gone" }, "stopped", { play: false, configure: false, deleted: true, locked: false, kind: "Circuit" }],
    ["a file route", { type: "farm", source_file: "route_2.json" }, "stopped", { play: false, configure: false, deleted: false, locked: false, kind: "Séquence" }],
    ["a dungeon run", { type: "dungeon", dungeon_id: 4 }, "stopped", { play: false, configure: false, deleted: false, locked: false, kind: "Donjon" }],
  ])("%s", (_, extra, bot, expected) => {
    useBotStore.getState().setBotState(bot);
    card(row(extra));
    expect({
      play: shown("stats-card-play"),
      configure: shown("stats-card-configure"),
      deleted: shown("stats-card-deleted"),
      locked: shown("stats-card-locked"),
      kind: screen.getByTestId("stats-session-row").querySelector(".stats-card-meta")!.textContent!.split(" · ")[0],
    }).toEqual(expected);
  });

  it("launches the route, or closes the statistics to configure it", () => {
    const configure = vi.spyOn(entityActions, "configure").mockImplementation(() => {});
    useAppStore.getState().openOverlay("stats");
    card(row({ type: "circuit", source_file: "db://c1" }));
    fireEvent.click(screen.getByTestId("stats-card-play"));
    expect(started).toHaveBeenCalledWith({ name: "Frênes du matin", mode: "circuit", id: "c1" });
    fireEvent.click(screen.getByTestId("stats-card-configure"));
    expect(configure).toHaveBeenCalledWith("circuit", "c1");
    expect(useAppStore.getState().activeOverlay).toBeNull();
  });

  it("shows what the entity does by its settings, and a sequence camping without its camp map; nothing before the settings are read", () => {
    const { unmount } = card(row({ type: "farm", source_file: "db://s1" }));
    expect(shown("stats-card-activities")).toBe(false);
    unmount();
    useEntityActivityStore.setState({
      scopes: {
        sequence: { global: {}, items: { s1: { harvestEnabled: true, combat: { enabled: true }, travelMode: "camping" } as never } },
        circuit: { global: { harvestEnabled: false } as never, items: {} },
      },
    });
    card(row({ type: "farm", source_file: "db://s1" }));
    const icons = screen.getByTestId("stats-card-activities");
    expect([...icons.querySelectorAll("[role=img]")].map((i) => i.getAttribute("aria-label"))).toEqual(["Récolte", "Combat"]);
    expect(screen.getByTestId("stats-card-camp-missing").textContent!.trim()).toBe("Aucune carte de camp");
    cleanup();
    // a circuit whose settings turn harvest off and leave combat at its default; a deleted route shows none
    card(row({ type: "circuit", source_file: "db://c1" }));
    expect(shown("stats-card-camp-missing")).toBe(false);
    cleanup();
    card(row({ type: "farm", source_file: "db://gone" }));
    expect(shown("stats-card-activities")).toBe(false);
  });

  it("shows the session's name as text", () => {
    const { container } = card(row({ type: "farm", source_file: "db://gone", name: "<img src=x onerror=alert(1)>" }));
    expect(container.querySelector("img")).toBeNull();
    expect(screen.getByTestId("stats-card-deleted").textContent).toBe("Séquence supprimée");
  });
});
