// The circuit builder's transport pick on the map, in two steps: the departure, then its
// destination; and a depot's bank or a sequence block's sequence in one click. The transport panel states what the map offers; the map's transports layer greys
// the others and hands a click on an offered one back. Kept free of the editor's modules so the
// map screen can read it without loading the editor.
import { create } from "zustand";
import { destinationsOf, kindOf, type Coords, type DestinationChoice, type TransportNetwork, type TransportPoint } from "./transports";

export type PickStep = "departure" | "destination";
export interface TransportPick {
  blockId: string;
  step: PickStep;
  /** Cells ("x,y") of the transports offered; null offers every transport. */
  active: ReadonlySet<string> | null;
  /** The chosen departure's name, shown at the destination step. */
  departureName: string | null;
  /** Where the map centres when the pick starts. */
  centre: Coords | null;
  /** A click on an offered transport. */
  choose: ((cell: Coords) => void) | null;
}

export const useTransportPick = create<{ pick: TransportPick | null }>(() => ({ pick: null }));
export const cellText = (c: readonly [number, number]): string => `${c[0]},${c[1]}`;
export const startTransportPick = (blockId: string, centre: Coords | null): void => {
  usePointPick.setState({ pick: null });
  useTransportPick.setState({ pick: { blockId, step: "departure", active: new Set(), departureName: null, centre, choose: null } });
};
/** Ends the pick (of one block only, when given). */
export const endTransportPick = (blockId?: string): void => {
  const pick = useTransportPick.getState().pick;
  if (pick && (blockId === undefined || pick.blockId === blockId)) useTransportPick.setState({ pick: null });
};
/** Whether a transport at a cell is offered by the pick (every transport when no pick is asked). */
export const transportOffered = (pick: TransportPick | null, cell: readonly [number, number]): boolean => !pick || pick.active === null || pick.active.has(cellText(cell));

/**
 * The destinations a departure can be chosen for on the map: the other zaaps after a zaap, the
 * departure's own destinations of its kind after a transporter. A destination with no transport
 * there, or of another kind, is not offered.
 */
export function mapDestinations(departure: TransportPoint, network: TransportNetwork): DestinationChoice[] {
  return destinationsOf(departure, network).filter((d) => !d.disabled && d.point !== null && d.point.id !== departure.id && kindOf(d.point) === kindOf(departure));
}

/** The cells offered at a step: the departures reachable from the previous member (all when unknown), or the departure's destinations. */
export function pickTargets(network: TransportNetwork, departure: TransportPoint | null, reachable: ReadonlySet<string> | null): Set<string> | null {
  if (departure) return new Set(mapDestinations(departure, network).map((d) => cellText(d.coords)));
  return reachable ? new Set(network.points.filter((p) => reachable.has(p.id)).map((p) => cellText(p.coords))) : null;
}

/** What a click on a cell chooses at a step, or null when the cell is not offered. */
export function pickAt(
  network: TransportNetwork,
  step: PickStep,
  departure: TransportPoint | null,
  reachable: ReadonlySet<string> | null,
  cell: Coords,
): { departure: TransportPoint } | { destination: DestinationChoice } | null {
  const targets = pickTargets(network, step === "destination" ? departure : null, reachable);
  if (targets && !targets.has(cellText(cell))) return null;
  if (step === "departure") {
    const point = network.points.find((p) => cellText(p.coords) === cellText(cell));
    return point ? { departure: point } : null;
  }
  const choice = departure ? mapDestinations(departure, network).find((d) => cellText(d.coords) === cellText(cell)) : undefined;
  return choice ? { destination: choice } : null;
}

/** A bank for a depot, or a sequence for a sequence block, clicked on the map. */
export type PointPickKind = "bank" | "sequence";
export interface PointPick {
  blockId: string;
  kind: PointPickKind;
  centre: Coords | null;
  /** A click on a bank (its cell) or on a sequence (its id and cell). */
  choose: ((target: { cell: Coords; sequenceId?: string }) => void) | null;
}
export const usePointPick = create<{ pick: PointPick | null }>(() => ({ pick: null }));
/** One pick at a time: starting one ends the other kind. */
export const startPointPick = (blockId: string, kind: PointPickKind, centre: Coords | null, choose: PointPick["choose"]): void => {
  useTransportPick.setState({ pick: null });
  usePointPick.setState({ pick: { blockId, kind, centre, choose } });
};
export const endPointPick = (blockId?: string): void => {
  const pick = usePointPick.getState().pick;
  if (pick && (blockId === undefined || pick.blockId === blockId)) usePointPick.setState({ pick: null });
};
/** Ends any pick on the map. */
export const endMapPicks = (): void => {
  endTransportPick();
  endPointPick();
};

/**
 * What a sequence click chooses for a block: refused (with its reason) for a locked sequence or
 * one not yet sent to the cloud.
 */
export function sequenceChoice(
  sequence: { id: string; cloud_pending?: unknown } | undefined,
  locked: ReadonlySet<string>,
): { source: string } | { refused: "missing" | "locked" | "notSynced" } {
  if (!sequence) return { refused: "missing" };
  if (locked.has(sequence.id)) return { refused: "locked" };
  if (sequence.cloud_pending === true) return { refused: "notSynced" };
  return { source: sequence.id };
}
/** The depot fields a bank clicked at a cell writes. */
export const bankChoice = (cell: Coords): { bank: string; bankCoords: Coords; depositAll: true } => ({ bank: cellText(cell), bankCoords: [cell[0], cell[1]], depositAll: true });
