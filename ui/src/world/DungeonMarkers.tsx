// The world's dungeons as place markers in mode "dungeon": a gold tile at each entrance (a lock
// for a locked one, a play glyph while the launch modifier is held over one that can start). The
// tooltip names the dungeon and lists what its monsters drop, with the items' icons.
import L from "leaflet";
import { useEffect, useMemo, useRef, useState } from "react";
import { useStore } from "zustand";
import { useBotStore } from "../bot/store";
import { dungeonAvailability } from "../dungeons/catalogue";
import { launchDungeon } from "../dungeons/launch";
import { dungeonLoot, fetchIconsInTurn, type DungeonLoot } from "../dungeons/loot";
import { useDungeonsView } from "../dungeons/open";
import { loadDungeons, useDungeonCatalogue } from "../dungeons/store";
import { gameTextRows, textIn } from "../i18n/gameTexts";
import { useMapFilter } from "../mapscreen/mapFilter";
import { showDungeon } from "../mapscreen/places";
import { useScreenStore } from "../mapscreen/screenStore";
import { useFeatureOpen } from "../stores/account";
import type { DrawingEngine, EngineItem } from "./engine";
import { setEdgeTarget } from "./EdgeIndicators";
import { cellCentre, cellLabel } from "./geometry";
import { itemIconUrl } from "./itemIcons";
import { placeAlpha, runningOf } from "./circuitRules";
import { launchModifierHeld } from "./layerRules";
import { prerendered, runningSprite, tileSprite } from "./sprites";
import { RANKS, type StackStore } from "./stacks";
import { hideTooltip, showTooltip } from "./tooltips";
import { useWindowKeys } from "./windowKeys";

export const DUNGEON_ACCENT = "rgb(201 161 63)";
/** Items named in a tooltip's loot line; the rest are counted. */
export const LOOT_SHOWN = 6;
type T = (key: string, values?: Record<string, string | number>) => string;

export interface DungeonMarkersProps {
  engine: DrawingEngine;
  world: number;
  level: number;
  locale: string;
  stacks: StackStore;
  t: T;
}

export default function DungeonMarkers({ engine, world, level, locale, stacks, t }: DungeonMarkersProps) {
  const mode = useScreenStore((s) => s.mapMode);
  const openId = useDungeonsView((s) => s.dungeonId);
  const playable = useDungeonCatalogue((s) => s.playable);
  const dungeonsOpen = useFeatureOpen("dungeons");
  const running = useBotStore((s) => runningOf("dungeon", s));
  // the catalogue's search and filters: the dungeons they leave out are faded
  const visible = useMapFilter((s) => s.visibleIds.dungeon ?? null);
  const shown = mode === "dungeon" && level === 0 && openId === null;
  const dungeons = useMemo(() => (shown ? playable.filter((d) => d.coords && (d.worldMap ?? 0) === world) : []), [shown, playable, world]);
  useEffect(() => {
    if (shown) void loadDungeons();
  }, [shown]);

  // the loot of each dungeon, read once per dungeon while the layer shows
  const [loot, setLoot] = useState<Map<number, DungeonLoot>>(new Map());
  const [names, setNames] = useState<Map<number, string>>(new Map());
  useEffect(() => {
    if (!dungeons.length) return;
    let live = true;
    void Promise.all(dungeons.map((d) => dungeonLoot(d).then((l) => [d.id, l] as const))).then(async (all) => {
      const got = new Map(all.filter((e): e is [number, DungeonLoot] => e[1] !== null));
      const ids = [...new Set([...dungeons.flatMap((d) => (d.nameId === null ? [] : [d.nameId])), ...[...got.values()].flatMap((l) => [...l.items.values()].flatMap((i) => (i.nameId === null ? [] : [i.nameId])))])];
      const rows = ids.length ? await gameTextRows(ids, "⚠️ Noms des donjons indisponibles :").catch(() => new Map()) : new Map();
      if (!live) return;
      setLoot(got);
      setNames(new Map(ids.map((id) => [id, textIn(rows.get(id), locale)])));
    });
    return () => {
      live = false;
    };
  }, [dungeons, locale]);

  // icons of the hovered dungeon's loot, four at a time
  const [icons, setIcons] = useState<Map<number, string>>(new Map());
  const [hoveredId, setHoveredId] = useState<number | null>(null);
  useEffect(() => {
    const l = hoveredId === null ? undefined : loot.get(hoveredId);
    if (!l) return;
    let live = true;
    const wanted = l.entries.slice(0, LOOT_SHOWN).flatMap((e) => {
      const icon = l.items.get(e.itemId)?.icon;
      return icon && !icons.has(e.itemId) ? [{ id: e.itemId, icon }] : [];
    });
    void fetchIconsInTurn(wanted, (w) => itemIconUrl(w.icon), (w, url) => live && setIcons((m) => new Map(m).set(w.id, url)));
    return () => {
      live = false;
    };
  }, [hoveredId, loot]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    stacks.publish("dungeons", dungeons.map((d) => ({ key: `dungeon-${d.id}`, cell: d.coords!, rank: RANKS.entity, tieBreak: `dungeon-${d.id}`, icon: "☠", tooltip: (d.nameId !== null ? names.get(d.nameId) : "") || t("dungeon.label") })));
    return () => stacks.publish("dungeons", []);
  }, [stacks, dungeons, names, t]);

  // the dungeon being browsed keeps an edge indicator while its entrance is out of view
  const browsed = useMemo(() => (openId === null ? undefined : playable.find((d) => d.id === openId && d.coords && (d.worldMap ?? 0) === world)), [openId, playable, world]);
  const browsedName = browsed && browsed.nameId !== null ? names.get(browsed.nameId) : undefined;
  useEffect(() => {
    if (!browsed || level !== 0) return;
    setEdgeTarget("place", { cell: browsed.coords!, identity: browsedName || t("dungeon.label") });
    return () => setEdgeTarget("place", null);
  }, [browsed, browsedName, level, t]);

  const folded = useStore(stacks.store, (s) => s.folded);
  // the launch modifier turns startable markers into play glyphs while it is held
  const [modifier, setModifier] = useState(false);
  const onKey = (e: KeyboardEvent) => setModifier(launchModifierHeld(e, navigator.platform));
  useWindowKeys(onKey, onKey, () => setModifier(false));

  useEffect(() => {
    if (!dungeons.length) return;
    const byKey = new Map(dungeons.map((d) => [`dungeon-${d.id}`, d]));
    const startable = (id: number) => dungeonAvailability(byKey.get(`dungeon-${id}`), dungeonsOpen).state === "active";
    const items: EngineItem[] = dungeons
      .filter((d) => !folded.has(`dungeon-${d.id}`))
      .map((d) => {
        const glyph = d.locked || d.seasonalClosed ? "🔒" : modifier && startable(d.id) ? "▶" : "☠";
        const tile = prerendered(`dungeon|${glyph}`, () => tileSprite(DUNGEON_ACCENT, glyph));
        const sprite = running === String(d.id) ? prerendered(`dungeon-running|${glyph}`, () => runningSprite(tile)) : tile;
        return { key: `dungeon-${d.id}`, latlng: cellCentre(d.coords![0], d.coords![1]), sprite, hittable: true, clickable: true, hoverScale: 1.25, alpha: placeAlpha(String(d.id), visible) };
      });
    return engine.register("dungeons", {
      plane: "entity",
      items,
      onEnter: (item) => {
        const d = byKey.get(item.key)!;
        setHoveredId(d.id);
        useScreenStore.getState().reportHover({ kind: "dungeon", id: String(d.id) });
        tip.current(item.latlng, d.id);
      },
      onLeave: (item) => {
        setHoveredId(null);
        useScreenStore.getState().reportHover(null, { kind: "dungeon", id: item.key.slice("dungeon-".length) });
        hideTooltip("layer", "dungeon");
      },
      onClick: (item, e) => {
        const d = byKey.get(item.key)!;
        if (launchModifierHeld(e, navigator.platform)) {
          if (startable(d.id)) void launchDungeon(d);
          return;
        }
        hideTooltip("layer", "dungeon");
        showDungeon(d.id, d.coords);
      },
    });
  }, [engine, dungeons, folded, modifier, dungeonsOpen, running, visible]);

  const showDungeonTip = (at: L.LatLngExpression, id: number) => {
    const d = dungeons.find((x) => x.id === id);
    if (!d) return;
    const l = loot.get(id);
    const entries = l?.entries ?? [];
    const itemName = (itemId: number) => {
      const nameId = l?.items.get(itemId)?.nameId;
      return (nameId != null ? names.get(nameId) : "") || t("dungeon.access.itemUnnamed", { id: itemId });
    };
    showTooltip("layer", {
      anchor: at,
      offset: { x: 14, y: 14 },
      rich: true,
      owner: "dungeon",
      badge: d.locked || d.seasonalClosed ? "🔒" : undefined,
      title: (d.nameId !== null ? names.get(d.nameId) : "") || t("dungeon.label"),
      lines: [t("dungeon.row.level", { level: d.level }), cellLabel(d.coords![0], d.coords![1])],
      body: (
        <div className="pm-dungeon-tip" data-testid="dungeon-tooltip-dom">
          {entries.length > 0 && (
            <div className="loot" data-testid="dungeon-tooltip-loot">
              <small>{t("dungeon.tooltip.loot")}</small>
              <ul>
                {entries.slice(0, LOOT_SHOWN).map((e) => (
                  <li key={e.itemId} data-item-id={e.itemId}>
                    {icons.has(e.itemId) && <img src={icons.get(e.itemId)} alt="" width={18} height={18} />}
                    {itemName(e.itemId)}
                  </li>
                ))}
              </ul>
              {entries.length > LOOT_SHOWN && <small>{t("dungeon.tooltip.moreLoot", { count: entries.length - LOOT_SHOWN })}</small>}
            </div>
          )}
          {running === String(d.id) && (
            <span className="badge running" data-testid="dungeon-running-badge">
              {t("catalogue.running")}
            </span>
          )}
          <small className="hint">{t(d.locked || d.seasonalClosed ? "dungeon.row.notAvailable" : "dungeon.row.configure")}</small>
        </div>
      ),
    });
  };
  const tip = useRef(showDungeonTip);
  tip.current = showDungeonTip;
  // a tooltip on screen follows the loot, names and icons as they arrive
  useEffect(() => {
    if (hoveredId === null) return;
    const d = dungeons.find((x) => x.id === hoveredId);
    if (d) showDungeonTip(cellCentre(d.coords![0], d.coords![1]), d.id);
  }, [loot, names, icons, running]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => () => {
    hideTooltip("layer", "dungeon");
    const h = useScreenStore.getState().hoveredEntity;
    if (h?.kind === "dungeon") useScreenStore.getState().reportHover(null, h);
  }, []);
  return null;
}
