import { beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { computeUpdateOffer } from "../maintenance/update";
import { useAppStore, type LevelPassage } from "./app";

beforeEach(() => {
  setInvoke(async () => null as never);
  useAppStore.setState(useAppStore.getInitialState());
});

describe("application store", () => {
  it("opens overlays idempotently and scopes the planning", () => {
    const s = useAppStore.getState();
    s.openPlanningScoped(true);
    s.openOverlay("planning");
    expect(useAppStore.getState()).toMatchObject({ activeOverlay: "planning", planningFromEntity: true });
    useAppStore.getState().openPlanningScoped(false);
    expect(useAppStore.getState()).toMatchObject({ activeOverlay: "planning", planningFromEntity: false });
  });

  it("merges update offers by version", () => {
    const s = () => useAppStore.getState();
    s().setUpdateAvailable({ version: "1.71.0", mandatory: false });
    s().setUpdateAvailable({ version: "1.71.0", mandatory: true, confirmed: true });
    expect(s().updateAvailable).toEqual({ targetVersion: "1.71.0", mandatory: true, confirmed: true });
    s().setUpdateAvailable({ version: "1.70.5", mandatory: false });
    expect(s().updateAvailable).toEqual({ targetVersion: "1.71.0", mandatory: true, confirmed: true });
    s().setUpdateAvailable({ version: "v1.72.0", mandatory: false });
    expect(s().updateAvailable).toEqual({ targetVersion: "v1.72.0", mandatory: false, confirmed: false });
  });

  it("cancels a level passage before changing the world, and a door to level 0 clears the places", () => {
    const passage: LevelPassage = { stay: vi.fn(), cancel: vi.fn(), run: vi.fn((_d, _t, _a, apply: () => void) => apply()) };
    useAppStore.setState({ levelPassage: passage, selectedLevel: 2, selectedLevelPlaces: ["a"] });
    useAppStore.getState().crossDoor({ targetLevel: 0, toGroups: ["g"], mapId: 9 }, "cell");
    expect(passage.run).toHaveBeenCalledWith("up", { level: 0, places: null, doorMapId: 9 }, true, expect.any(Function));
    expect(useAppStore.getState()).toMatchObject({ selectedLevel: 0, selectedLevelPlaces: null, levelArrivalCell: "cell" });
    useAppStore.getState().setSelectedWorldId(3);
    expect(passage.cancel).toHaveBeenCalled();
    expect(useAppStore.getState()).toMatchObject({ selectedWorldId: 3, selectedLevel: 0 });
  });
});

describe("update offer from a status", () => {
  it.each([
    ["1.70.0", { min_version: "1.71.0", latest_version: "1.72.0" }, { version: "1.72.0", mandatory: true }],
    ["1.71.5", { min_version: "1.71.0", latest_version: "1.72.0" }, { version: "1.72.0", mandatory: false }],
    ["1.72.0", { min_version: "1.71.0", latest_version: "1.72.0" }, null],
    ["1.70.0", { latest_version: "v1.71.0" }, { version: "1.71.0", mandatory: false }],
    ["1.70.0", { min_version: "1.71" }, null],
    ["1.70.0", { min_version: "1.72.0", latest_version: "1.71.0" }, { version: "1.72.0", mandatory: true }],
  ])("current %s with %j → %j", (current, status, offer) => expect(computeUpdateOffer(current, status)).toEqual(offer));
});
