// Where other screens put their items on the map screen: rail items by group, the right panel's
// content per mode, overlays by name. A screen registers once when its module loads.
import type { ReactNode } from "react";
import type { MapMode } from "./modes";

export type RailGroup = "create" | "parcours" | "tools" | "help" | "footer";
export interface RailItem {
  id: string;
  group: RailGroup;
  /** Lower first; the built-in items are at 10, 20, 30… */
  order: number;
  render: (expanded: boolean) => ReactNode;
}

export const screenSlots: {
  railItems: RailItem[];
  /** The right panel's catalogue of a mode, when it is not one of the built-in lists. */
  panels: Partial<Record<MapMode, () => ReactNode>>;
  /** The panel of an open place (hunt spot, dungeon, zaap tour), in place of the catalogue. */
  places: Partial<Record<"hunt" | "dungeon" | "zaapTour", () => ReactNode>>;
  /** Full-screen overlays by the application store's overlay name. */
  overlays: Record<string, () => ReactNode>;
  /** What choosing a mode on the rail opens besides its catalogue (the dungeon and hunt screens), and the zaap tour's annex. */
  modeEntries: Partial<Record<MapMode | "zaapTour", () => void>>;
} = { railItems: [], panels: {}, places: {}, overlays: {}, modeEntries: {} };

export function registerRailItem(item: RailItem): void {
  screenSlots.railItems = [...screenSlots.railItems.filter((i) => i.id !== item.id), item];
}

export const railItemsOf = (group: RailGroup): RailItem[] => screenSlots.railItems.filter((i) => i.group === group).sort((a, b) => a.order - b.order);

/** What the catalogue's actions open; the sequence and circuit screens fill these. */
export const entityActions: {
  /** Opens a route's view; `near` is the cell the user pointed at, which the framing keeps in view. */
  configure: (kind: "sequence" | "circuit", id: string, near?: readonly [number, number]) => void;
  statistics: (kind: "sequence" | "circuit", id: string, name: string) => void;
  /** Asks to delete a route (its confirmation dialog). */
  remove: (kind: "sequence" | "circuit", id: string) => void;
} = { configure: () => {}, statistics: () => {}, remove: () => {} };
