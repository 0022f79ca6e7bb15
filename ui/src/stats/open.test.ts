import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../api/backend";
import { entityActions } from "../mapscreen/slots";
import { useAppStore } from "../stores/app";
import "./open";
import { useStatsStore } from "./store";

beforeEach(() => setInvoke(async () => [] as never));
afterEach(() => {
  useStatsStore.getState().close();
  useAppStore.getState().closeOverlay();
});

describe("the catalogue's statistics action", () => {
  it.each([
    ["sequence", "s1", "Frênes"],
    ["circuit", "c1", "Tour des champs"],
  ] as const)("opens the statistics of a %s", async (kind, id, name) => {
    entityActions.statistics(kind, id, name);
    await expect.poll(() => useAppStore.getState().activeOverlay).toBe("stats");
    expect(useStatsStore.getState().context).toMatchObject({ sourceFile: `db://${id}`, name, type: kind });
  });
});
