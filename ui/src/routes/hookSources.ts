// Fills the route stores' seams from the areas that own the answers: the planning's schedules, the
// dungeon catalogue, the hunt places, the synced characters and the world the map shows.
import { useSyncedCharactersStore } from "../bot/characters";
import { loadDungeons, useDungeonCatalogue } from "../dungeons/store";
import { huntPlace } from "../hunts/places";
import { useScheduleStore } from "../planning/scheduleStore";
import { useAppStore } from "../stores/app";
import { readCharacters } from "../zaapTour/tour";
import { routeHooks } from "./hooks";

let installed = false;

export function installRouteHooks(): void {
  if (installed) return;
  installed = true;
  Object.assign(routeHooks, {
    dropSchedule: (_kind: "sequence" | "circuit", id: string) => useScheduleStore.getState().removeEntity(id),
    dungeon: (id: string) => {
      const d = /^-?\d+$/.test(id) ? useDungeonCatalogue.getState().byId.get(Number(id)) : undefined;
      return { known: d !== undefined, locked: d?.locked === true, seasonal: d?.seasonalClosed === true };
    },
    loadDungeons: () => loadDungeons().then(() => undefined),
    huntLaunchable: (id: string) => huntPlace(id)?.launchable === true,
    knownCharacter: (id: string) => readCharacters(useSyncedCharactersStore.getState().characters).some((c) => String(c.characterId) === id),
    shownWorld: () => useAppStore.getState().selectedWorldId,
  } satisfies Partial<typeof routeHooks>);
}
