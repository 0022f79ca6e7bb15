import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { I18nextProvider } from "react-i18next";
import { setInvoke } from "../api/backend";
import { createI18n, i18n, setI18n } from "../i18n";
import { useJournalStore } from "../journal/store";
import { useCircuitStore } from "../routes/circuitStore";
import type { Block } from "../routes/shared";
import { useWorldmapData } from "../routes/worldmapData";
import { useAppStore } from "../stores/app";
import { DepotPanel, SequencePanel } from "./CircuitEditor";
import { usePointPick, useTransportPick } from "./mapPick";

const seq = (id: string, source: string): Block => ({ id, type: "sequence", source, repeat: 1 }) as Block;
const depot = { id: "d1", type: "depot", bank: "", bankCoords: null, depositAll: true } as unknown as Block;
const SEQUENCES = [
  { id: "s_a", name: "Forêt", start_coords: [3, 4] },
  { id: "s_b", name: "Mine", start_coords: [5, 5], cloud_pending: true },
  { id: "s_c", name: "Plage d'été", start_coords: [9, 9] },
];

function Panels() {
  const blocks = useCircuitStore((s) => s.selectedCircuit!.blocks);
  return (
    <>
      <DepotPanel block={blocks[1]!} previous={[0, 0]} />
      <SequencePanel block={blocks[2]!} previous={[0, 0]} />
    </>
  );
}
const block = (i: number) => useCircuitStore.getState().selectedCircuit!.blocks[i] as Record<string, unknown>;
const choose = (target: { cell: [number, number]; sequenceId?: string }) => act(() => usePointPick.getState().pick!.choose!(target));

beforeEach(() => {
  setI18n(createI18n("fr"));
  useJournalStore.setState({ entries: [] });
  useWorldmapData.setState({ seasonalSequenceIds: new Set(["s_c"]) });
  useCircuitStore.setState({
    sequences: SEQUENCES as never,
    selectedCircuit: { type: "circuit", id: "", name: "C", bank: "nearest", blocks: [seq("a", "s_a"), depot, seq("b", "")], loopClosed: false, transportExclusions: {} },
    draftMode: true,
  });
  setInvoke(async (cmd) => (cmd === "get_bank_pois" ? ([{ id: 1, coords: [1, 1], zoneNameId: null }] as never) : (null as never)));
});
afterEach(() => {
  cleanup();
  usePointPick.setState({ pick: null });
  useTransportPick.setState({ pick: null });
  useAppStore.getState().setSelectedWorldId(1);
});

describe("choosing a bank or a sequence on the map", () => {
  it("writes the clicked bank's coordinates into the depot and ends the pick; the panel's toggle ends it too", async () => {
    render(<I18nextProvider i18n={i18n()}><Panels /></I18nextProvider>);
    fireEvent.click(await screen.findByTestId("bank-select-from-map"));
    expect(usePointPick.getState().pick).toMatchObject({ blockId: "d1", kind: "bank", centre: [0, 0] });
    expect(screen.getByTestId("bank-select-from-map").getAttribute("aria-pressed")).toBe("true");
    choose({ cell: [-7, 12] });
    expect(block(1)).toMatchObject({ bank: "-7,12", bankCoords: [-7, 12], depositAll: true });
    expect(usePointPick.getState().pick).toBeNull();
    // the pick now starts on the chosen bank, and a second press ends it
    fireEvent.click(screen.getByTestId("bank-select-from-map"));
    expect(usePointPick.getState().pick?.centre).toEqual([-7, 12]);
    fireEvent.click(screen.getByTestId("bank-select-from-map"));
    expect(usePointPick.getState().pick).toBeNull();
  });

  it("keeps the pick through a seasonal or unsynced sequence (the latter said in the journal), and takes an open one", async () => {
    render(<I18nextProvider i18n={i18n()}><Panels /></I18nextProvider>);
    fireEvent.click(await screen.findByTestId("sequence-select-from-map"));
    expect(usePointPick.getState().pick).toMatchObject({ blockId: "b", kind: "sequence" });
    choose({ cell: [9, 9], sequenceId: "s_c" });
    choose({ cell: [5, 5], sequenceId: "s_b" });
    expect(block(2).source).toBe("");
    expect(usePointPick.getState().pick?.blockId).toBe("b");
    expect(useJournalStore.getState().entries.map((e) => e.eventCode)).toEqual(["circuitMemberNotSynced"]);
    choose({ cell: [3, 4], sequenceId: "s_a" });
    expect(block(2).source).toBe("s_a");
    expect(usePointPick.getState().pick).toBeNull();
  });

  it("ends the pick when its panel closes", async () => {
    const { unmount } = render(<I18nextProvider i18n={i18n()}><Panels /></I18nextProvider>);
    fireEvent.click(await screen.findByTestId("sequence-select-from-map"));
    unmount();
    expect(usePointPick.getState().pick).toBeNull();
  });

  it("lists the banks of the world the map shows, and follows it when it changes", async () => {
    const asked: unknown[] = [];
    const BANKS: Record<number, unknown[]> = { 5: [{ id: 1, coords: [1, 1], zoneNameId: null }], 3: [{ id: 9, coords: [40, -2], zoneNameId: null }] };
    setInvoke(async (cmd, args) => {
      if (cmd !== "get_bank_pois") return null as never;
      const world = (args as { worldMap: number }).worldMap;
      asked.push(world);
      return (BANKS[world] ?? []) as never;
    });
    useCircuitStore.getState().updateBlock("d1", { bank: "", bankCoords: null });
    act(() => useAppStore.getState().setSelectedWorldId(3));
    render(<I18nextProvider i18n={i18n()}><Panels /></I18nextProvider>);
    const ids = () => screen.queryAllByTestId(/^bank-(-?\d+),/).map((b) => b.dataset.testid);
    await screen.findByTestId("bank-40,-2");
    expect(ids()).toEqual(["bank-40,-2"]);
    act(() => useAppStore.getState().setSelectedWorldId(5));
    await screen.findByTestId("bank-1,1");
    expect([ids(), asked]).toEqual([["bank-1,1"], [3, 5]]);
  });
});
