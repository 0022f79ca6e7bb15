// Switching the shown world: through the navigation guard, the rail folds, a black veil comes
// down, then the world changes; the veil lifts once the new world's tiles are in, plus a moment.
// The player's world, asked of the backend for the map the bot reports, offers a way there.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { useBotStore } from "../bot/store";
import { useNavigationGuard } from "../routes/navigationGuard";
import { useAppStore } from "../stores/app";
import { mapLevelIndex } from "../world/pointSources";
import { levelDoors, type PlaceGroup } from "../world/sources";
import { useScreenStore } from "./screenStore";
import { forgetFraming } from "./framing";

export const WORLD_SWITCH = { collapseMs: 290, veilMs: 200, lingerMs: 900 };

export interface PlayerWhere {
  switching: boolean;
  playerWorld: number | null;
  /** The player's level (0 = exterior) and cell, known with the world. */
  playerLevel: number;
  playerCell: [number, number] | null;
}
export const useWorldSwitch = create<PlayerWhere>(() => ({ switching: false, playerWorld: null, playerLevel: 0, playerCell: null }));

/** The places of an inside level that hold the player's cell; none when no group holds it. */
export function placesOfPlayer(level: number, cell: readonly [number, number] | null, groups: readonly PlaceGroup[]): string[] | null {
  if (!cell) return null;
  const hit = groups.filter((g) => g.level === level && g.cells.some(([x, y]) => x === cell[0] && y === cell[1]));
  return hit.length > 0 ? hit.map((g) => g.id) : null;
}

let run = 0;

/** Shows world `id`; nothing when it is the world shown. */
export async function switchWorld(id: number): Promise<void> {
  if (useAppStore.getState().selectedWorldId === id) return;
  await useNavigationGuard.getState().guardedNavigate(() => {
    const mine = ++run;
    useScreenStore.getState().setRailExpanded(false);
    setTimeout(() => {
      if (mine !== run) return;
      useWorldSwitch.setState({ switching: true });
      setTimeout(() => {
        if (mine !== run) return;
        useScreenStore.getState().setKeyboardFocus(null);
        forgetFraming();
        useAppStore.getState().setMapArrivalSettled(false);
        useAppStore.getState().setSelectedWorldId(id);
        const lift = () => setTimeout(() => mine === run && useWorldSwitch.setState({ switching: false }), WORLD_SWITCH.lingerMs);
        if (useAppStore.getState().mapArrivalSettled) return void lift();
        const stop = useAppStore.subscribe((s) => {
          if (!s.mapArrivalSettled) return;
          stop();
          lift();
        });
      }, WORLD_SWITCH.veilMs);
    }, WORLD_SWITCH.collapseMs);
  });
}

/** While live, a player who crosses a door is followed when the map showed the level they left in their world. */
export function followsAcrossDoor(before: { world: number | null; level: number }, after: { world: number | null; level: number }, shown: { world: number; level: number }, live: boolean): boolean {
  return live && after.world !== null && before.world === after.world && before.level !== after.level && shown.world === after.world && shown.level === before.level;
}

let asked = 0;
/** Follows the bot's map to its world and level (across doors while live): a lost or coordinate-less position clears it; stale answers are dropped. */
export function startPlayerWorld(): () => void {
  const follow = async (position: { x: number; y: number; mapId?: number | null } | null) => {
    const mine = ++asked;
    const mapId = position?.mapId ?? null;
    if (!position || mapId === null) return useWorldSwitch.setState({ playerWorld: null, playerLevel: 0, playerCell: null });
    try {
      const [world, index] = await Promise.all([backendApi.getWorldForMap(mapId), mapLevelIndex()]);
      if (mine !== asked) return;
      const before = useWorldSwitch.getState();
      const after = { world: typeof world === "number" ? world : null, level: index.levelOfMap.get(mapId) ?? 0 };
      useWorldSwitch.setState({ playerWorld: after.world, playerLevel: after.level, playerCell: [position.x, position.y] });
      const app = useAppStore.getState();
      const live = useBotStore.getState().botState !== "stopped";
      if (followsAcrossDoor({ world: before.playerWorld, level: before.playerLevel }, after, { world: app.selectedWorldId, level: app.selectedLevel }, live)) void goToPlayer();
    } catch {
      if (mine === asked) useWorldSwitch.setState({ playerWorld: null, playerLevel: 0, playerCell: null });
    }
  };
  void follow(useBotStore.getState().playerPosition ?? null);
  return useBotStore.subscribe((s, prev) => {
    const a = s.playerPosition;
    const b = prev.playerPosition;
    if (a === b || (a && b && a.mapId === b.mapId && a.x === b.x && a.y === b.y)) return;
    void follow(a ?? null);
  });
}

/** Goes to the player: their world when another is shown; else their level, inside with the places holding their cell. */
export async function goToPlayer(): Promise<void> {
  const { playerWorld: world, playerLevel: level, playerCell: cell } = useWorldSwitch.getState();
  if (world === null) return;
  const app = useAppStore.getState();
  if (world !== app.selectedWorldId) return switchWorld(world);
  if (level === 0) return void (app.selectedLevel !== 0 && app.setSelectedLevel(0));
  const groups = await levelDoors(world)
    .then((d) => d.groups)
    .catch(() => [] as PlaceGroup[]);
  // the world or the player moved meanwhile: this answer is stale
  const now = useWorldSwitch.getState();
  if (useAppStore.getState().selectedWorldId !== world || now.playerWorld !== world || now.playerLevel !== level || now.playerCell !== cell) return;
  const places = placesOfPlayer(level, cell, groups);
  if (places) useAppStore.getState().enterLevelPlaces(level, places);
  else useAppStore.getState().setSelectedLevel(level);
}
