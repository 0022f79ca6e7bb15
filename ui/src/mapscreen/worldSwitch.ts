// Switching the shown world: through the navigation guard, the rail folds, a black veil comes
// down, then the world changes; the veil lifts once the new world's tiles are in, plus a moment.
// The player's world, asked of the backend for the map the bot reports, offers a way there.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { useBotStore } from "../bot/store";
import { useNavigationGuard } from "../routes/navigationGuard";
import { useAppStore } from "../stores/app";
import { useScreenStore } from "./screenStore";

export const WORLD_SWITCH = { collapseMs: 290, veilMs: 200, lingerMs: 900 };

export const useWorldSwitch = create<{ switching: boolean; playerWorld: number | null }>(() => ({ switching: false, playerWorld: null }));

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

let asked = 0;
/** Follows the bot's map to its world: a lost or coordinate-less position clears it; stale answers are dropped. */
export function startPlayerWorld(): () => void {
  const follow = async (mapId: number | null, known: boolean) => {
    const mine = ++asked;
    if (!known || mapId === null) return useWorldSwitch.setState({ playerWorld: null });
    try {
      const world = await backendApi.getWorldForMap(mapId);
      if (mine === asked) useWorldSwitch.setState({ playerWorld: typeof world === "number" ? world : null });
    } catch {
      if (mine === asked) useWorldSwitch.setState({ playerWorld: null });
    }
  };
  const now = useBotStore.getState().playerPosition;
  void follow(now?.mapId ?? null, !!now);
  return useBotStore.subscribe((s, prev) => {
    if (s.playerPosition?.mapId === prev.playerPosition?.mapId && !!s.playerPosition === !!prev.playerPosition) return;
    void follow(s.playerPosition?.mapId ?? null, !!s.playerPosition);
  });
}

/** Goes to the player: their world when another is shown, else the exterior. */
export function goToPlayer(): void {
  const world = useWorldSwitch.getState().playerWorld;
  if (world === null) return;
  if (world !== useAppStore.getState().selectedWorldId) void switchWorld(world);
  else if (useAppStore.getState().selectedLevel !== 0) useAppStore.getState().setSelectedLevel(0);
}
