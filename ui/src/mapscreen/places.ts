// The places the screen opens over a mode: a hunt spot, a dungeon, the zaap tour. One is open at a
// time; its panel takes the right panel and its bar the top bar. Opening one frames its cell,
// closing it brings the map back to the view it was opened from; a mode change closes it.
import { closeDungeons, openDungeons, useDungeonsView } from "../dungeons/open";
import { closeHunt, openHunt, useHuntView } from "../hunts/open";
import { HUNT_PLACES, huntPlace, type HuntPlace } from "../hunts/places";
import { closeZaapTour, openZaapTour, useZaapTourView } from "../zaapTour/open";
import { useEffect, useRef } from "react";
import { create, useStore } from "zustand";
import { mapControls } from "../world/controls";
import { exitFraming, placeFraming } from "./framing";

export type PlaceKind = "hunt" | "dungeon" | "zaapTour";

/** The open place, in the top bar's order (a hunt before a dungeon before the zaap tour). */
export function openPlaceOf(hunt: string | null, dungeon: number | null, zaapTour: boolean): PlaceKind | null {
  if (hunt !== null) return "hunt";
  if (dungeon !== null) return "dungeon";
  return zaapTour ? "zaapTour" : null;
}

export const currentPlace = (): PlaceKind | null => openPlaceOf(useHuntView.getState().placeId, useDungeonsView.getState().dungeonId, useZaapTourView.getState().open);

export function usePlace(): PlaceKind | null {
  const hunt = useStore(useHuntView, (s) => s.placeId);
  const dungeon = useStore(useDungeonsView, (s) => s.dungeonId);
  const zaap = useStore(useZaapTourView, (s) => s.open);
  return openPlaceOf(hunt, dungeon, zaap);
}

/** Closes whatever place is open; the map goes back to the view it left. */
export function closePlaces(): void {
  if (currentPlace() === null) return;
  closeHunt();
  closeDungeons();
  closeZaapTour();
  exitFraming();
}

/** A hunt spot: a launchable one opens its panel; one that cannot be launched only makes the map fly to it, and only when no place is open. */
export function showHunt(place: HuntPlace | undefined = HUNT_PLACES[0]): void {
  if (!place) return;
  if (!place.launchable) {
    if (currentPlace() === null) placeFraming(place.coords, "fly");
    return;
  }
  if (useHuntView.getState().placeId === place.id) return;
  closeDungeons();
  closeZaapTour();
  openHunt(place.id);
  placeFraming(place.coords, "enter");
}

/** A dungeon by id, framed on its entrance cell when it is known. */
export function showDungeon(id: number, entrance: readonly [number, number] | null = null): void {
  if (useDungeonsView.getState().dungeonId === id) return;
  closeHunt();
  closeZaapTour();
  openDungeons(id);
  if (entrance) placeFraming(entrance, "enter");
}

/** The zaap tour, opened over the current mode. */
export function showZaapTour(): void {
  if (useZaapTourView.getState().open) return;
  closeHunt();
  closeDungeons();
  openZaapTour();
}

export const huntById = (id: string | null): HuntPlace | undefined => (id === null ? undefined : huntPlace(id));

/** Recentring a place flies to its cell. */
export const recentrePlace = (cell: readonly [number, number]): void => (mapControls.camera ? placeFraming(cell, "fly") : undefined);

/** What the open place's panel tells its bar: the name, the launch (null while it cannot launch, with the reason when known) and the cell to recentre on. */
export interface PlaceBar {
  kind: PlaceKind;
  name: string;
  launch: (() => void) | null;
  blockedReason?: string | null;
  cell: readonly [number, number] | null;
}
export const usePlaceBar = create<{ bar: PlaceBar | null }>(() => ({ bar: null }));

/** A place panel publishes its bar while it is shown. */
export function usePublishPlaceBar(bar: PlaceBar | null): void {
  const key = bar ? `${bar.kind}|${bar.name}|${bar.launch ? 1 : 0}|${bar.blockedReason ?? ""}|${bar.cell?.join(",") ?? ""}` : "";
  const latest = useRef(bar);
  latest.current = bar;
  useEffect(() => {
    if (!latest.current) return;
    const mine: PlaceBar = { ...latest.current, launch: latest.current.launch ? () => latest.current?.launch?.() : null };
    usePlaceBar.setState({ bar: mine });
    return () => {
      if (usePlaceBar.getState().bar === mine) usePlaceBar.setState({ bar: null });
    };
  }, [key]);
}
