import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { I18nextProvider } from "react-i18next";
import { setInvoke } from "../api/backend";
import { createI18n, i18n, setI18n } from "../i18n";
import { useCircuitStore } from "../routes/circuitStore";
import type { Block } from "../routes/shared";
import { TransportPanel } from "./CircuitEditor";
import { useTransportPick } from "./mapPick";
import type { Connection } from "./plan";

const HOSTILE = "<img src=x onerror=alert(1)>";
const NETWORK = {
  zaap_formula: { multiplier: 10, special_zones: { incarnam: { divisor: 4 } } },
  items: [
    { id: "zaap_far", type: "zaap", nameId: 1, hintId: 11, coords: [40, 0], mapId: 400 },
    { id: "zaap_near", type: "zaap", nameId: 2, hintId: 12, coords: [2, 0], mapId: 200 },
    { id: "boat_1", type: "transporter", transport_subtype: "boat", nameId: null, hintId: 13, coords: [5, 0], destinations: [{ coords: [48, 0], cost: 300, text_id: 77 }] },
    { id: "boat_2", type: "transporter", transport_subtype: "boat", nameId: null, hintId: 14, coords: [60, 60], destinations: [] },
  ],
};
const TEXTS: Record<number, string> = { 1: "Zaap du Port", 2: HOSTILE };
let reachable: () => Promise<unknown>;

function Panel({ route = null }: { route?: Connection | null }) {
  const block = useCircuitStore((s) => s.selectedCircuit!.blocks[1]!);
  return <TransportPanel block={block} previous={[0, 0]} next={[50, 0]} route={route} />;
}
const seq = (id: string, source: string): Block => ({ id, type: "sequence", source, repeat: 1 }) as Block;

beforeEach(() => {
  setI18n(createI18n("fr"));
  reachable = async () => {
    throw new Error("position hors du graphe du jeu : pas de filtrage des transports");
  };
  const transport = { id: "t1", type: "transport", isManual: true, poiId: null, poiType: null, poiSubtype: null, poiHintId: null, poiCoords: null, destCoords: null, destTextId: null, destCost: 0 } as unknown as Block;
  useCircuitStore.setState({ selectedCircuit: { type: "circuit", id: "", name: "C", bank: "nearest", blocks: [seq("a", "s_a"), transport, seq("b", "s_b")], loopClosed: false, transportExclusions: {} }, draftMode: true });
  setInvoke(async (cmd, args) => {
    const a = (args ?? {}) as Record<string, unknown>;
    if (cmd === "get_transport_network") return NETWORK as never;
    if (cmd === "compute_reachable_transports") return (await reachable()) as never;
    if (cmd === "list_game_texts") return ((a.ids ?? a.textIds ?? []) as number[]).filter((id) => TEXTS[id]).map((id) => ({ textId: id, fr: TEXTS[id], en: TEXTS[id] })) as never;
    return null as never;
  });
});
afterEach(() => {
  cleanup();
  useTransportPick.setState({ pick: null });
});

const shown = (list: HTMLElement) => [...list.querySelectorAll("button")].map((b) => b.dataset.testid!.replace(/^transport-(departure|destination)-/, ""));

describe("the manual transport picker", () => {
  it("orders the departures without filtering off the graph, then writes the chosen departure and destination", async () => {
    render(<I18nextProvider i18n={i18n()}><Panel /></I18nextProvider>);
    const departures = await screen.findByTestId("transport-departures");
    // near ones first; zaap_near (2 cells) and boat_1 (5 cells) tie: the boat lands 2 cells from the next member
    expect(shown(departures)).toEqual(["boat_1", "zaap_near", "zaap_far", "boat_2"]);
    // a game text is shown as text
    expect(await screen.findByText(HOSTILE)).toBeTruthy();
    expect(departures.querySelector("img")).toBeNull();
    // the filters the world has
    fireEvent.click(screen.getByTestId("transport-filter-zaap"));
    expect(shown(departures)).toEqual(["zaap_near", "zaap_far"]);
    fireEvent.click(screen.getByTestId("transport-filter-all"));

    fireEvent.click(screen.getByTestId("transport-departure-boat_1"));
    const destinations = await screen.findByTestId("transport-destinations");
    // its own destination, then the other boat, shown disabled
    expect(shown(destinations)).toEqual(["boat_1#0", "boat_2"]);
    expect((screen.getByTestId("transport-destination-boat_2") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTestId("transport-destination-boat_1#0"));
    expect(useCircuitStore.getState().selectedCircuit!.blocks[1]).toMatchObject({ poiId: "boat_1", poiType: "transporter", poiSubtype: "boat", poiHintId: 13, poiCoords: [5, 0], destCoords: [48, 0], destTextId: 77, destCost: 300 });

    // a zaap departure: every other zaap at 10 kamas a cell; a new departure clears the destination
    fireEvent.click(screen.getByTestId("transport-departure-zaap_near"));
    expect(useCircuitStore.getState().selectedCircuit!.blocks[1]).toMatchObject({ poiId: "zaap_near", destCoords: null, destCost: 0 });
    fireEvent.click(await screen.findByTestId("transport-destination-zaap_far"));
    expect(useCircuitStore.getState().selectedCircuit!.blocks[1]).toMatchObject({ destCoords: [40, 0], destCost: 380 });
  });

  it("puts the transports reachable from the previous member first", async () => {
    reachable = async () => [[60, 60]];
    render(<I18nextProvider i18n={i18n()}><Panel /></I18nextProvider>);
    const departures = await screen.findByTestId("transport-departures");
    await act(async () => {
      for (let i = 0; i < 20 && shown(departures)[0] !== "boat_2"; i++) await new Promise((r) => setTimeout(r, 10));
    });
    expect(shown(departures)).toEqual(["boat_2", "boat_1", "zaap_near", "zaap_far"]);
  });

  it("marks the first zaap of the route computed into the next member as the recommended departure and destination", async () => {
    const route: Connection = { steps: [{ type: "walk" }, { type: "zaap", from: [40, 0], to: [2, 0] } as Connection["steps"][number]], total_time_s: 60, total_kamas: 380 };
    render(<I18nextProvider i18n={i18n()}><Panel route={route} /></I18nextProvider>);
    const departures = await screen.findByTestId("transport-departures");
    expect(shown(departures)[0]).toBe("zaap_far");
    expect(screen.getByTestId("transport-departure-zaap_far").textContent).toContain("Recommandé");
    fireEvent.click(screen.getByTestId("transport-departure-zaap_far"));
    const destinations = await screen.findByTestId("transport-destinations");
    expect(shown(destinations)).toEqual(["zaap_near"]);
    expect(screen.getByTestId("transport-destination-zaap_near").textContent).toContain("Recommandé");
  });

  it("hands the choice to the map: the departure, then its destination, then the pick ends", async () => {
    reachable = async () => [[2, 0], [5, 0]];
    const view = render(<I18nextProvider i18n={i18n()}><Panel /></I18nextProvider>);
    await screen.findByTestId("transport-departures");
    fireEvent.click(screen.getByTestId("transport-select-from-map"));
    const pick = () => useTransportPick.getState().pick!;
    await act(async () => {
      for (let i = 0; i < 20 && pick().active?.size !== 2; i++) await new Promise((r) => setTimeout(r, 10));
    });
    // the departures reachable from the previous member; the map starts there
    expect(pick()).toMatchObject({ blockId: "t1", step: "departure", centre: [0, 0] });
    expect([...pick().active!].sort()).toEqual(["2,0", "5,0"]);
    act(() => pick().choose!([40, 0]));
    expect(useCircuitStore.getState().selectedCircuit!.blocks[1]).toMatchObject({ poiId: null });
    act(() => pick().choose!([2, 0]));
    expect(useCircuitStore.getState().selectedCircuit!.blocks[1]).toMatchObject({ poiId: "zaap_near", poiCoords: [2, 0] });
    // the destination step offers the other zaap and names the departure (as text)
    expect(pick()).toMatchObject({ step: "destination", departureName: HOSTILE });
    expect([...pick().active!]).toEqual(["40,0"]);
    act(() => pick().choose!([5, 0]));
    expect(useCircuitStore.getState().selectedCircuit!.blocks[1]).toMatchObject({ destCoords: null });
    act(() => pick().choose!([40, 0]));
    expect(useCircuitStore.getState().selectedCircuit!.blocks[1]).toMatchObject({ poiId: "zaap_near", destCoords: [40, 0], destCost: 380 });
    expect(useTransportPick.getState().pick).toBeNull();

    // a list selection ends a pick, and so does closing the panel
    fireEvent.click(screen.getByTestId("transport-select-from-map"));
    expect(useTransportPick.getState().pick).not.toBeNull();
    fireEvent.click(screen.getByTestId("transport-departure-boat_1"));
    expect(useTransportPick.getState().pick).toBeNull();
    fireEvent.click(screen.getByTestId("transport-select-from-map"));
    // the map centres on the chosen departure
    expect(useTransportPick.getState().pick).toMatchObject({ centre: [5, 0] });
    view.unmount();
    expect(useTransportPick.getState().pick).toBeNull();
  });
});
