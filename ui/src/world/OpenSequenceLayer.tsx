// The open sequence on the map: its trace (the optimized path that avoids its disabled maps, once
// computed), a play button on its first shown step (or on the camp while camping), clickable cells
// that leave a map out or bring it back (or set the camp), the place badge of a route that starts
// inside a level, and the computing sheet while the path is being computed.
import type L from "leaflet";
import { useEffect, useMemo, useState } from "react";
import { onSequencesRefreshed } from "../api/refresh";
import { reportOpenSequenceBounds } from "../mapscreen/framing";
import { guardedStart } from "../bot/launch";
import { useBotStore } from "../bot/store";
import { TEST_HOOKS } from "../config";
import { availabilityOf } from "../routes/availability";
import { createOptimizedPathView, type OptimizedPathState } from "../routes/optimizedPath";
import { useSequenceDetailStore } from "../routes/sequenceDetail";
import { useWorldmapData } from "../routes/worldmapData";
import { loadSettings, onSettingsChanged, settingsEditorRegistry, updateEntitySettings } from "../settings/entitySettings";
import { mergeWithDefaults, settingsKey } from "../settings/records";
import { tintedCells } from "./cellRects";
import { ComputingSheet } from "./ComputingSheet";
import { createSheetRun } from "./computingSheet";
import type { DrawingEngine, EngineItem, Sprite } from "./engine";
import { cellCentre, cellKey, cellLabel, cellOf as cellAt } from "./geometry";
import { cellOf, MARKER_MORPH_MS, markerMorph } from "./layerRules";
import { avoidedMaps, cellAction, clickedSettings, mapFactsLines, placeBadgeCell, playCell, readOptimizedSteps, routeMapsOf, type OpenSettings } from "./openSequence";
import { resourcesByMap } from "../entityPanels/mapList";
import { routeMonsters } from "../entityPanels/routeMonsters";
import { monstersOfMaps } from "../routes/mapMonsters";
import { useCombatNames } from "../stats/combatNames";
import { discSprite, tileSprite } from "./sprites";
import { hideTooltip, showTooltip } from "./tooltips";
import type { TraceStep } from "./traces";
import { useSequenceTrace, worldOfMap } from "./useSequenceTrace";

type Say = (key: string, values?: Record<string, string | number>) => string;
const SHEET_ID = "optimized-path";
const OFF_CELL = "rgba(9, 9, 11, 0.55)";
const OFF_OUTLINE = "rgba(244, 244, 245, 0.55)";
const CAMP_CELL = "rgba(250, 204, 21, 0.28)";

/** The marker of a sequence just opened: it grows from half size in a green halo that fades out. */
function morphingSprite(inner: Sprite, openedAt: number): Sprite {
  return {
    ...inner,
    draw(ctx, x, y, scale) {
      const m = markerMorph(performance.now() - openedAt);
      const cx = x + (inner.width * scale) / 2;
      const cy = y + (inner.height * scale) / 2;
      if (m.halo > 0) {
        ctx.save();
        ctx.globalAlpha *= m.halo;
        ctx.shadowColor = "rgba(74, 222, 128, 0.9)";
        ctx.shadowBlur = 14;
        ctx.fillStyle = "rgba(74, 222, 128, 0.45)";
        ctx.beginPath();
        ctx.arc(cx, cy, (inner.width / 2) * scale * (0.8 + 0.6 * (1 - m.halo)), 0, Math.PI * 2);
        ctx.fill();
        ctx.restore();
      }
      const s = scale * m.scale;
      inner.draw(ctx, cx - (inner.width * s) / 2, cy - (inner.height * s) / 2, s);
    },
  };
}

export interface OpenSequenceLayerProps {
  map: L.Map;
  engine: DrawingEngine;
  world: number;
  level: number;
  id: string;
  t: Say;
}

/** The open sequence's settings as the map reads them, again after every saved change. */
function useOpenSettings(id: string): OpenSettings | null {
  const [settings, setSettings] = useState<OpenSettings | null>(null);
  useEffect(() => {
    let live = true;
    const read = () => void loadSettings("sequence", id).then((raw) => live && setSettings(mergeWithDefaults(raw, "sequence")), () => live && setSettings(mergeWithDefaults({}, "sequence")));
    read();
    const off = onSettingsChanged(read);
    return () => {
      live = false;
      off();
    };
  }, [id]);
  return settings;
}

export function OpenSequenceLayer({ map, engine, world, level, id, t }: OpenSequenceLayerProps) {
  const entry = useSequenceDetailStore((s) => s.entries[id]);
  useEffect(() => void useSequenceDetailStore.getState().ensure(id, "steps").catch(() => undefined), [id]);
  const steps = useMemo<TraceStep[]>(() => (entry?.steps ?? []).map((s) => ({ map: s.map_id, x: s.pos_x, y: s.pos_y, level: s.level, harvest: s.harvest })), [entry]);
  const settings = useOpenSettings(id);
  const maps = useMemo(() => routeMapsOf(steps), [steps]);
  const avoided = useMemo(() => (settings ? avoidedMaps(maps, settings) : []), [maps, settings]);
  const avoidedKey = avoided.join(",");

  // the optimized path: asked 300 ms after the last change, again when the sequences are reloaded
  const [optimized, setOptimized] = useState<OptimizedPathState>({ path: null, computing: false });
  const view = useMemo(() => createOptimizedPathView(setOptimized), []);
  useEffect(() => () => view.dispose(), [view]);
  useEffect(() => {
    if (!settings || !steps.length) return;
    view.set(id, avoided);
    return onSequencesRefreshed(() => view.set(id, avoided));
  }, [view, id, avoidedKey, steps.length, settings !== null]); // eslint-disable-line react-hooks/exhaustive-deps
  const run = useMemo(() => createSheetRun(SHEET_ID), []);
  useEffect(() => () => run.dispose(), [run]);
  useEffect(() => (optimized.computing ? run.start() : run.end()), [run, optimized.computing]);
  const drawn = useMemo(() => {
    const path = avoided.length && optimized.path !== null ? readOptimizedSteps(optimized.path, steps) : null;
    return { [id]: path ?? steps };
  }, [id, steps, avoided.length, optimized.path]);
  const traces = useSequenceTrace({ engine, world, level, ids: steps.length ? [id] : [], startLabel: t("sequence.builderStartLabel"), arrivalLabel: t("sequence.builderArrivalLabel"), steps: drawn, layerKey: "open-sequence-trace" });

  // its bounds on the shown level go to the screen, which frames them with room for the badges
  const boundsKey = [...new Set(steps.filter((s) => s.level === level).map((s) => cellKey(s.x, s.y)))].join(";");
  useEffect(() => {
    if (boundsKey) reportOpenSequenceBounds(boundsKey.split(";").map((k) => k.split(",").map(Number) as [number, number]));
  }, [id, boundsKey]);

  // ---- play button, camp and place badges ----
  const data = useWorldmapData();
  const seq = data.sequences.find((s) => String(s.id) === id);
  const botStopped = useBotStore((s) => s.botState === "stopped");
  const lockKind = availabilityOf("sequence", id, data).lockKind;
  const campMissing = settings?.travelMode === "camping" && !settings.campingMapId;
  const launchable = !!seq && botStopped && lockKind === null && !campMissing;
  const play = settings ? playCell(steps, level, settings, launchable) : null;
  const camp = settings?.travelMode === "camping" ? (steps.find((s) => String(s.map) === settings.campingMapId && s.level === level) ?? null) : null;
  const placeAt = placeBadgeCell(steps, level, cellOf(seq?.start_coords));
  const name = seq ? String(seq.name) : "";
  // the open sequence's own marker (the other markers are off): the play button, else the repeat
  // tile on its start; it morphs in over the first half second after the sequence opens
  const firstShown = steps.find((s) => s.level === level);
  const markerAt = play ?? placeAt ?? (firstShown ? [firstShown.x, firstShown.y] : null);
  const openedAt = useMemo(() => performance.now(), [id]); // eslint-disable-line react-hooks/exhaustive-deps
  const [morphing, setMorphing] = useState(true);
  useEffect(() => {
    setMorphing(true);
    const timer = setTimeout(() => setMorphing(false), MARKER_MORPH_MS + 50);
    return () => clearTimeout(timer);
  }, [id]);
  useEffect(() => {
    const items: EngineItem[] = [];
    if (markerAt && !play) items.push({ key: "open-marker", latlng: cellCentre(markerAt[0], markerAt[1]), sprite: morphingSprite(tileSprite("hsl(142 71% 45%)", "↻"), openedAt) });
    if (placeAt) items.push({ key: "open-place", latlng: cellCentre(placeAt[0], placeAt[1]), sprite: { ...discSprite("#166534", 24, "⌂"), anchor: [-10, 30] } });
    if (camp) items.push({ key: "open-camp", latlng: cellCentre(camp.x, camp.y), sprite: { ...discSprite("#ca8a04", 24, "⛺"), anchor: [-6, 30] } });
    if (play) items.push({ key: "open-play", latlng: cellCentre(play[0], play[1]), sprite: morphingSprite(tileSprite("hsl(142 71% 45%)", "▶", 34), openedAt), hittable: true, clickable: true, hoverScale: 1.25 });
    if (!items.length) return;
    return engine.register("open-sequence-extras", {
      plane: "entity",
      items,
      frame: morphing,
      onEnter: (item) => {
        const texts: Record<string, string> = { "open-play": t("common.launch"), "open-camp": t("activities.campBadge"), "open-place": t("sequence.startsInsideBadge") };
        showTooltip("layer", { anchor: item.latlng, title: texts[item.key] ?? "", lines: [name], offset: { x: 14, y: 14 }, owner: "open-sequence" });
      },
      onLeave: () => hideTooltip("layer", "open-sequence"),
      onClick: (item) => {
        if (item.key === "open-play" && launchable) void guardedStart({ name, mode: "sequence", id });
      },
    });
  }, [engine, play?.[0], play?.[1], camp?.x, camp?.y, placeAt?.[0], placeAt?.[1], markerAt?.[0], markerAt?.[1], morphing, openedAt, launchable, name, id, t]); // eslint-disable-line react-hooks/exhaustive-deps

  // ---- the route's cells: disabled maps shaded, the camp marked; hover tells, click changes ----
  const disabled = useMemo(() => new Set(settings?.disabledMapIds ?? []), [settings]);
  // the maps of another world take no click here, even where their cells are this world's too
  const [elsewhere, setElsewhere] = useState<ReadonlySet<number>>(new Set());
  useEffect(() => {
    let live = true;
    const all = [...new Set(steps.map((s) => s.map))];
    void Promise.all(all.map(worldOfMap)).then((worlds) => live && setElsewhere(new Set(all.filter((_, i) => worlds[i] !== null && worlds[i] !== world))));
    return () => {
      live = false;
    };
  }, [steps, world]);
  const here = useMemo(() => {
    const byCell = new Map<string, { map: number; x: number; y: number; numbers: number[] }>();
    steps.forEach((s, i) => {
      if (s.level !== level || elsewhere.has(s.map)) return;
      const k = cellKey(s.x, s.y);
      const had = byCell.get(k) ?? { map: s.map, x: s.x, y: s.y, numbers: [] };
      had.numbers.push(i + 1);
      byCell.set(k, had);
    });
    return byCell;
  }, [steps, level, elsewhere]);
  useEffect(() => {
    const layer = tintedCells([
      { cells: [...here.values()].filter((c) => disabled.has(String(c.map))), fill: OFF_CELL, outline: OFF_OUTLINE },
      { cells: camp ? [camp] : [], fill: CAMP_CELL },
    ]);
    return layer ? engine.register("open-sequence-cells", layer) : undefined;
  }, [engine, here, disabled, camp]);
  // what each map holds, for the cell tooltip: its resources from the stored steps, its monsters
  useEffect(() => useSequenceDetailStore.getState().observe(id, "complete"), [id]);
  const resources = useMemo(() => (entry?.status === "complete" ? resourcesByMap(entry.items, entry.dbResources?.by_step) : null), [entry]);
  const [fauna, setFauna] = useState<Map<number, number[]>>(new Map());
  const mapIdsKey = [...new Set(steps.map((s) => s.map))].join(",");
  useEffect(() => {
    if (!mapIdsKey) return;
    let live = true;
    void monstersOfMaps(mapIdsKey.split(",").map(Number)).then((m) => live && setFauna(m));
    return () => {
      live = false;
    };
  }, [mapIdsKey]);
  const names = useCombatNames();
  const factsOf = (mapId: number): string[] => mapFactsLines(resources?.get(String(mapId)), fauna.has(mapId) ? routeMonsters(fauna.get(mapId)!, names) : null, t);
  useEffect(() => {
    if (!settings) return;
    let tipped: string | null = null;
    const at = (e: L.LeafletMouseEvent) => here.get(cellKey(...cellAt(e.latlng.lat, e.latlng.lng))) ?? null;
    const move = (e: L.LeafletMouseEvent) => {
      const c = at(e);
      if (!c) {
        if (tipped) hideTooltip("layer", "open-sequence-cell");
        tipped = null;
        return;
      }
      const k = cellKey(c.x, c.y);
      if (tipped === k) return;
      tipped = k;
      const action = cellAction(String(c.map), settings, disabled, level);
      const lines = [cellLabel(c.x, c.y), ...factsOf(c.map)];
      if (disabled.has(String(c.map)) && action.kind === "toggle") lines.push(t("sequence.builderBadgeDisabled"));
      if (camp && camp.map === c.map) lines.push(t("activities.campBadge"));
      lines.push(action.kind === "toggle" ? t(action.key, { noun: t(action.noun) }) : t(action.key));
      showTooltip("layer", { anchor: cellCentre(c.x, c.y), title: c.numbers.map((n) => t("sequence.stepLabel", { number: n })).join(" · "), lines, offset: { x: 14, y: 14 }, owner: "open-sequence-cell" });
    };
    const click = (e: L.LeafletMouseEvent) => {
      const c = at(e);
      if (!c) return;
      const key = settingsKey("sequence", id);
      void (async () => {
        // the panel's pending change goes first; the panel reads the result again after
        await settingsEditorRegistry.flush(key);
        await updateEntitySettings("sequence", id, (current) => ({ ...current, ...clickedSettings(maps, current, String(c.map)) }));
        await settingsEditorRegistry.reload(key);
      })().catch((err) => console.warn("⚠️ Carte de la séquence non modifiée :", err));
      tipped = null;
    };
    const leave = () => {
      if (tipped) hideTooltip("layer", "open-sequence-cell");
      tipped = null;
    };
    map.on("mousemove", move);
    map.on("click", click);
    map.on("mouseout", leave);
    return () => {
      map.off("mousemove", move);
      map.off("click", click);
      map.off("mouseout", leave);
      leave();
    };
  }, [map, here, settings, disabled, camp, level, maps, id, t, resources, fauna, names]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (!TEST_HOOKS) return;
    const el = map.getContainer();
    el.dataset.openSequence = JSON.stringify({ play, marker: markerAt, place: placeAt, disabled: [...disabled].sort(), optimized: drawn[id] !== steps, cells: traces.reduce((n, tr) => n + tr.cells.length, 0), computing: optimized.computing, trace: traces.map((tr) => ({ cells: tr.cells.map((c) => [c.x, c.y]), runs: tr.runs, closed: tr.closed })), clickable: [...here.values()].map((c) => [c.x, c.y]) });
    return () => void delete el.dataset.openSequence;
  }, [map, play?.[0], play?.[1], markerAt?.[0], markerAt?.[1], placeAt?.[0], placeAt?.[1], disabled, drawn, steps, traces, optimized.computing, id, here]); // eslint-disable-line react-hooks/exhaustive-deps

  return <ComputingSheet id={SHEET_ID} run={run} label={t("sequence.computingOptimizedPath")} icon="↻" />;
}
