// The dungeons and hunt spots as the advanced search sees them, and what their result rows do:
// open the place in its mode (switching world when it lies in another), or start a dungeon.
import { useEffect, useMemo } from "react";
import { panelLaunchers } from "../bot/relaunch";
import { useT } from "../i18n";
import { useGameTextMap } from "../i18n/gameTexts";
import type { DungeonRecord } from "../dungeons/catalogue";
import { loadDungeons, useDungeonCatalogue } from "../dungeons/store";
import { HUNT_PLACES, huntPlace, huntSourceKey, type HuntPlace } from "../hunts/places";
import { useAppStore } from "../stores/app";
import { showDungeon, showHunt } from "./places";
import { useScreenStore } from "./screenStore";
import type { SearchKind, SearchRoute } from "./scoring";
import { switchWorld } from "./worldSwitch";

const base = { createdAt: null, runs: 0 } as const;

/** A dungeon as a search result: its monsters with its bosses', names as game texts (a fallback label when unknown). */
export function dungeonRoute(d: DungeonRecord, text: (id: number | null) => string | undefined, monsterName: (id: number) => string | undefined, fallback: string): SearchRoute {
  const monsterIds = [...new Set([...d.monsterIds, ...d.bosses.flatMap((b) => b.monsterIds)])];
  return {
    ...base,
    kind: "dungeon",
    id: String(d.id),
    name: text(d.nameId) ?? fallback,
    monsterIds,
    monsterNames: monsterIds.map(monsterName).filter((n): n is string => !!n),
    bossNames: d.bosses.flatMap((b) => b.nameIds.map((id) => text(id))).filter((n): n is string => !!n),
    zone: text(d.zoneNameId) ?? null,
    sourceFile: `dungeon://${d.id}`,
    mapCount: d.rooms.length,
    categories: [],
    resources: [],
    resourceCounts: {},
    world: d.worldMap,
    cell: d.coords,
  };
}

/** A hunt spot as a search result (the hunt lists no monsters of its own). */
export const huntRoute = (p: HuntPlace, name: string): SearchRoute => ({
  ...base,
  kind: "hunt",
  id: p.id,
  name,
  monsterIds: [],
  monsterNames: [],
  zone: null,
  sourceFile: huntSourceKey(p),
  mapCount: 1,
  categories: [],
  resources: [],
  resourceCounts: {},
  world: p.worldMap,
  cell: p.coords,
});

/** The dungeons and hunts of the searched kinds; the dungeon catalogue loads once dungeons are searched. */
export function usePlaceRoutes(kinds: readonly SearchKind[], monsterName: (id: number) => string | undefined): SearchRoute[] {
  const t = useT();
  const dungeons = kinds.includes("dungeon");
  const hunts = kinds.includes("hunt");
  useEffect(() => {
    if (dungeons) void loadDungeons();
  }, [dungeons]);
  const playable = useDungeonCatalogue((s) => s.playable);
  const ids = useMemo(
    () => [...(dungeons ? playable.flatMap((d) => [d.nameId, d.zoneNameId, ...d.bosses.flatMap((b) => b.nameIds)]) : []), ...(hunts ? HUNT_PLACES.map((p) => p.nameId) : [])].filter((x): x is number => x !== null),
    [dungeons, hunts, playable],
  );
  const texts = useGameTextMap(ids);
  return useMemo(() => {
    const text = (id: number | null) => (id === null ? undefined : texts.get(id));
    return [
      ...(dungeons ? playable.map((d) => dungeonRoute(d, text, monsterName, t("dungeon.label"))) : []),
      ...(hunts ? HUNT_PLACES.map((p) => huntRoute(p, text(p.nameId) ?? t("hunt.marker.fallbackName"))) : []),
    ];
  }, [dungeons, hunts, playable, texts, monsterName, t]);
}

/** Opens a dungeon or hunt result: its mode, its world, then the place itself. The overlay closes first. */
export async function openPlaceResult(r: SearchRoute): Promise<void> {
  const mode = r.kind === "dungeon" ? "dungeon" : "hunt";
  await useScreenStore.getState().chooseMode(mode);
  // a guard that kept the user where they were leaves the place closed
  if (useScreenStore.getState().mapMode !== mode || useAppStore.getState().activeOverlay) return;
  if (r.world != null && r.world !== useAppStore.getState().selectedWorldId) await switchWorld(r.world);
  useScreenStore.getState().openPanelForCatalogue();
  if (r.kind === "dungeon") showDungeon(Number(r.id), r.cell ?? null);
  else showHunt(huntPlace(r.id));
}

/** Starts a dungeon result when it can start now; otherwise its panel opens, which says why. */
export async function launchDungeonResult(r: SearchRoute): Promise<void> {
  const launcher = panelLaunchers.dungeon;
  const blocked = launcher ? await launcher.availability?.(r.id) : "unavailable";
  if (!launcher || blocked) return openPlaceResult(r);
  useAppStore.getState().closeOverlay();
  await launcher.start({ name: r.name, mode: "dungeon", id: r.id });
}
