// Circuits on the map. In mode "circuit" every circuit of the shown world is a node per member
// joined by its route (a faint base line and a dash line over it), with an invisible band along
// the route that takes the pointer; hovering one draws it in full, member by member, with its
// members' footprints. The open circuit (the circuit editor) is drawn by its overlay instead:
// members, links, bank deposits, transports and pause dials.
import L from "leaflet";
import { useEffect, useMemo, useState } from "react";
import { useStore } from "zustand";
import { guardedStart } from "../bot/launch";
import { useBotStore } from "../bot/store";
import { useCircuitView } from "../circuit/view";
import { positionOf, useFlowStore } from "../circuit/flowStore";
import { footprintCells } from "../mapscreen/framing";
import { useMapFilter } from "../mapscreen/mapFilter";
import { entityActions } from "../mapscreen/slots";
import { useScreenStore } from "../mapscreen/screenStore";
import { useCircuitStore } from "../routes/circuitStore";
import { useSequenceBuilderStore } from "../routes/builderStore";
import { useWorldmapData } from "../routes/worldmapData";
import type { Block } from "../routes/shared";
import {
  CIRCUIT_LINE, cellsBox, circuitHidden, circuitLinks, circuitLook, circuitNodeKey, circuitOpacities, FOOTPRINT_LOOK, FOOTPRINT_MIN_ZOOM, membersReached, onBand, overlayMarks, overlayMembers, PAUSE_GLYPHS, pauseDial, pauseGlyph, runningOf,
  type Cell, type CircuitMember, type OverlayMark,
} from "./circuitRules";
import { eachCellRect } from "./cellRects";
import type { DrawingEngine, EngineItem, Sprite } from "./engine";
import { cellCentre, cellCorner, cellLabel, cellOf as cellAt } from "./geometry";
import { cellOf, GROW_STEP_MS, LEG_STYLES, launchModifierHeld, marchOffset, type LegStyle } from "./layerRules";
import { discSprite, prerendered, tileSprite } from "./sprites";
import { RANKS, type StackPoint, type StackStore } from "./stacks";
import { hideTooltip, showTooltip } from "./tooltips";
import { useMapZoom } from "./useMapZoom";

export const CIRCUIT_ACCENT = "#0ea5e9";
const ROUTE_GLYPH = "⇄";
const DUNGEON_GLYPH = "🏰";
type T = (key: string, values?: Record<string, string | number>) => string;

export interface CircuitLayersProps {
  map: L.Map;
  engine: DrawingEngine;
  world: number;
  level: number;
  stacks: StackStore;
  t: T;
}

/** Both circuit layers: the circuits of the world, and the open circuit's overlay. */
export default function CircuitLayers(props: CircuitLayersProps) {
  // the hovered entity the screen knows, on the map container (what the points of interest dim for)
  const hovered = useScreenStore((s) => s.hoveredEntity);
  useEffect(() => {
    const el = props.map.getContainer();
    if (hovered) el.dataset.hoveredEntity = `${hovered.kind}:${hovered.id}`;
    else delete el.dataset.hoveredEntity;
  }, [props.map, hovered]);
  return (
    <>
      <CircuitsLayer {...props} />
      <CircuitOverlay {...props} />
    </>
  );
}

const stackPoint = (key: string, cell: Cell, rank: number, icon: string, tooltip: string): StackPoint => ({ key, cell, rank, tieBreak: key, icon, tooltip });
const centreOf = (c: Cell) => cellCentre(c[0], c[1]);

/** A route between two cells as straight horizontal and vertical runs through cell centres. */
const straightLink = (a: Cell, b: Cell): Cell[] => (a[0] === b[0] || a[1] === b[1] ? [a, b] : [a, [b[0], a[1]], b]);

function strokePath(ctx: CanvasRenderingContext2D, pts: readonly L.Point[], colour: string, width: number, alpha: number, dash: number[] | null, offset: number, blur = 0): void {
  if (pts.length < 2 || alpha <= 0) return;
  ctx.save();
  ctx.globalAlpha *= alpha;
  ctx.strokeStyle = colour;
  ctx.lineWidth = width;
  ctx.lineJoin = "round";
  ctx.lineCap = dash ? "butt" : "round";
  ctx.setLineDash(dash ?? []);
  ctx.lineDashOffset = offset;
  if (blur) {
    ctx.shadowColor = colour;
    ctx.shadowBlur = blur;
  }
  ctx.beginPath();
  pts.forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
  ctx.stroke();
  ctx.restore();
}

// ---- every circuit of the world (mode "circuit") ----

interface DrawnCircuit {
  id: string;
  name: string;
  members: (CircuitMember & { id: string; name: string })[];
  resources: string[];
}

function CircuitsLayer({ map, engine, world, level, stacks, t }: CircuitLayersProps) {
  const mode = useScreenStore((s) => s.mapMode);
  const open = useCircuitView((s) => s.open);
  const building = useSequenceBuilderStore((s) => s.mode !== "idle");
  const circuits = useWorldmapData((s) => s.circuits);
  const footprints = useWorldmapData((s) => s.footprints);
  const usage = useWorldmapData((s) => s.usageCounts);
  const locked = useWorldmapData((s) => s.seasonalCircuitIds);
  const visible = useMapFilter((s) => s.visibleIds.circuit ?? null);
  const active = useMapFilter((s) => s.activeTypes);
  const shown = mode === "circuit" && level === 0 && !open && !building;
  const zoom = useMapZoom(map);
  const [hovered, setHovered] = useState<{ id: string; at: number } | null>(null);
  const running = useBotStore((s) => runningOf("circuit", s));
  // the hovered circuit is reported to the screen (which dims the points of interest)
  const hoverId = hovered?.id ?? null;
  useEffect(() => {
    if (hoverId === null) return;
    useScreenStore.getState().reportHover({ kind: "circuit", id: hoverId });
    return () => useScreenStore.getState().reportHover(null, { kind: "circuit", id: hoverId });
  }, [hoverId]);
  useEffect(() => {
    if (shown && !useWorldmapData.getState().circuitsLoaded) void useWorldmapData.getState().loadCircuits();
  }, [shown]);

  const drawn = useMemo<DrawnCircuit[]>(() => {
    if (!shown) return [];
    return circuits
      .filter((c) => (c.world_map === undefined || Number(c.world_map) === world) && typeof c.id === "string" && c.id !== "")
      .map((c) => ({
        id: String(c.id),
        name: String(c.name ?? ""),
        resources: Array.isArray(c.resources) ? c.resources : [],
        members: (c.sequencePositions ?? []).flatMap((p) => {
          const cell = cellOf(p.coords);
          return cell ? [{ cell, world, id: p.id, name: p.name }] : [];
        }),
      }))
      .filter((c) => c.members.length > 0);
  }, [shown, circuits, world]);
  const visibleSet = useMemo(() => (visible ? new Set(visible) : null), [visible]);

  // nodes take part in the marker stacks
  useEffect(() => {
    stacks.publish("circuits", drawn.flatMap((c) => c.members.map((m, i) => stackPoint(circuitNodeKey(c.id, i), m.cell, RANKS.entity, ROUTE_GLYPH, c.name))));
    return () => stacks.publish("circuits", []);
  }, [stacks, drawn]);

  // the band along each route takes the pointer: hovering it (75 ms) is hovering the circuit
  const paths = useMemo(() => drawn.map((c) => ({ id: c.id, cells: circuitLinks(c.members).flatMap((l) => straightLink(c.members[l.from]!.cell, c.members[l.to]!.cell)) })), [drawn]);
  useEffect(() => {
    if (!paths.length) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let over: string | null = null;
    const move = (e: L.LeafletMouseEvent) => {
      const p = e.containerPoint;
      const hit = paths.find((c) => onBand(p, c.cells.map((cell) => map.latLngToContainerPoint(centreOf(cell)))))?.id ?? null;
      if (hit === over) return;
      over = hit;
      clearTimeout(timer);
      map.getContainer().classList.toggle("pm-circuit-band", hit !== null);
      timer = setTimeout(() => setHovered((h) => (hit === null ? null : h?.id === hit ? h : { id: hit, at: performance.now() })), CIRCUIT_LINE.hoverMs);
    };
    const click = (e: L.LeafletMouseEvent) => {
      if (over) openCircuit(over, e.originalEvent);
    };
    map.on("mousemove", move);
    map.on("click", click);
    return () => {
      clearTimeout(timer);
      map.off("mousemove", move);
      map.off("click", click);
      map.getContainer().classList.remove("pm-circuit-band");
    };
  }, [map, paths]); // eslint-disable-line react-hooks/exhaustive-deps

  const openCircuit = (id: string, e: MouseEvent) => {
    const c = drawn.find((x) => x.id === id);
    if (!c) return;
    if (launchModifierHeld(e, navigator.platform)) {
      if (!locked.has(id)) void guardedStart({ name: c.name, mode: "circuit", id });
    } else entityActions.configure("circuit", id, c.members[0]!.cell);
  };

  // lines under the nodes; the hovered circuit is drawn in full, member by member
  useEffect(() => {
    if (!drawn.length) return;
    const hoveredId = hovered?.id ?? null;
    const startedAt = hovered?.at ?? 0;
    const looks = new Map(drawn.map((c) => [c.id, circuitLook(c.id, { hovered: hoveredId, focused: null, hidden: circuitHidden(c.id, c.resources, visibleSet, active) })]));
    return engine.register("circuit-lines", {
      plane: "lines",
      items: [],
      dash: hoveredId !== null,
      draw(ctx, toPoint, clock) {
        for (const c of drawn) {
          const look = looks.get(c.id)!;
          const o = circuitOpacities(look);
          const links = circuitLinks(c.members);
          const grown = look === "hovered" ? Math.min(links.length, Math.floor((clock.now - startedAt) / GROW_STEP_MS) + 1) : links.length;
          links.slice(0, grown).forEach((l) => {
            const pts = straightLink(c.members[l.from]!.cell, c.members[l.to]!.cell).map((cell) => toPoint(centreOf(cell)));
            strokePath(ctx, pts, l.style.main, CIRCUIT_LINE.baseWidth, o.base, null, 0);
            strokePath(ctx, pts, l.style.main, CIRCUIT_LINE.dashWidth, o.dash, l.style.dash, o.marching ? marchOffset(l.style, clock.now) : 0);
          });
        }
      },
    });
  }, [engine, drawn, hovered, visibleSet, active]);

  // the hovered circuit's footprints, from zoom −2.25 up, appearing as the route reaches each member
  useEffect(() => {
    const c = hovered ? drawn.find((x) => x.id === hovered.id) : undefined;
    if (!c || zoom < FOOTPRINT_MIN_ZOOM || !Array.isArray(footprints)) return;
    const rows = c.members.map((m) => {
      const row = (footprints as { sequenceId?: unknown; underground?: unknown }[]).find((f) => String(f?.sequenceId) === m.id);
      return { cells: (footprintCells(footprints, m.id) ?? []).map(([x, y]) => ({ x, y })), underground: row?.underground === true };
    });
    const startedAt = hovered!.at;
    return engine.register("circuit-footprints", {
      plane: "footprint",
      items: [],
      frame: true,
      draw(ctx, toPoint, clock) {
        const reached = membersReached(c.members.map((_, i) => i), Math.floor((clock.now - startedAt) / GROW_STEP_MS));
        rows.slice(0, reached).forEach((r) => {
          const look = r.underground ? FOOTPRINT_LOOK.underground : FOOTPRINT_LOOK.surface;
          ctx.save();
          ctx.globalAlpha *= look.opacity;
          ctx.fillStyle = look.colour;
          eachCellRect(ctx, toPoint, r.cells, (x, y, w, h) => ctx.fillRect(x, y, w, h));
          ctx.restore();
        });
      },
    });
  }, [engine, drawn, hovered, zoom, footprints]);

  // the nodes, with their tooltip
  const folded = useStore(stacks.store, (s) => s.folded);
  useEffect(() => {
    if (!drawn.length) return;
    const hoveredId = hovered?.id ?? null;
    const byKey = new Map<string, { c: DrawnCircuit; index: number }>();
    const items: EngineItem[] = [];
    for (const c of drawn) {
      const alpha = circuitOpacities(circuitLook(c.id, { hovered: hoveredId, focused: null, hidden: circuitHidden(c.id, c.resources, visibleSet, active) })).node;
      const sprite = prerendered(`circuit|${locked.has(c.id)}`, () => tileSprite(CIRCUIT_ACCENT, locked.has(c.id) ? "🔒" : ROUTE_GLYPH));
      c.members.forEach((m, index) => {
        const key = circuitNodeKey(c.id, index);
        byKey.set(key, { c, index });
        if (!folded.has(key)) items.push({ key, latlng: centreOf(m.cell), sprite, hittable: true, clickable: true, hoverScale: 1.25, alpha });
      });
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const off = engine.register("circuits", {
      plane: "entity",
      items,
      onEnter: (item) => {
        const { c } = byKey.get(item.key)!;
        clearTimeout(timer);
        timer = setTimeout(() => setHovered((h) => (h?.id === c.id ? h : { id: c.id, at: performance.now() })), CIRCUIT_LINE.hoverMs);
        const runs = c.members.reduce((n, m) => n + (usage[m.id] ?? 0), 0);
        const box = cellsBox(c.members.map((m) => m.cell));
        showTooltip("layer", {
          anchor: item.latlng,
          ...(box ? { avoidBounds: [cellCorner(box[0][0], box[0][1]), cellCorner(box[1][0], box[1][1])] } : {}),
          offset: { x: 14, y: 14 },
          rich: true,
          owner: "circuit",
          badge: locked.has(c.id) ? "🔒" : undefined,
          title: c.name,
          lines: [`${t("circuit.sequenceCount", { count: c.members.length })} · ${t("sequenceMarkers.runCount", { count: runs })}`],
          body: (
            <div className="pm-circuit-tip" data-testid="circuit-tooltip">
              {running === c.id && (
                <span className="badge running" data-testid="circuit-running-badge">
                  {t("catalogue.running")}
                </span>
              )}
              <small>{t("circuit.sequencesExecuted")}</small>
              <ol>
                {c.members.map((m, i) => (
                  <li key={i}>{m.name}</li>
                ))}
              </ol>
              <small className="hint">{t("common.launch")}</small>
            </div>
          ),
        });
      },
      onLeave: () => {
        clearTimeout(timer);
        setHovered(null);
        hideTooltip("layer", "circuit");
      },
      onClick: (item, e) => openCircuit(byKey.get(item.key)!.c.id, e),
    });
    return () => {
      clearTimeout(timer);
      off();
    };
  }, [engine, drawn, hovered, folded, locked, usage, visibleSet, active, running, t]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => () => hideTooltip("layer", "circuit"), []);
  useEffect(() => {
    if (!shown) setHovered(null);
  }, [shown]);
  return null;
}

// ---- the open circuit's overlay (the circuit editor) ----

const PAUSE_DIAL = 30;
/** A round dial: the pause's range as an arc on a 60- or 360-minute dial, its behaviour's glyph inside. */
export function pauseDialSprite(range: readonly [number, number], behavior: string): Sprite {
  const dial = pauseDial(range);
  return {
    width: PAUSE_DIAL,
    height: PAUSE_DIAL,
    draw(ctx, x, y, scale) {
      const s = PAUSE_DIAL * scale, cx = x + s / 2, cy = y + s / 2, r = s / 2 - 3 * scale;
      ctx.beginPath();
      ctx.arc(cx, cy, s / 2, 0, 2 * Math.PI);
      ctx.fillStyle = "#18181b";
      ctx.fill();
      ctx.lineWidth = 2 * scale;
      ctx.strokeStyle = "rgba(255, 255, 255, 0.18)";
      ctx.beginPath();
      ctx.arc(cx, cy, r, 0, 2 * Math.PI);
      ctx.stroke();
      ctx.strokeStyle = "#fbbf24";
      ctx.fillStyle = "#fbbf24";
      if (dial.dot) {
        ctx.beginPath();
        ctx.arc(cx + r * Math.cos(dial.from), cy + r * Math.sin(dial.from), 2.5 * scale, 0, 2 * Math.PI);
        ctx.fill();
      } else {
        ctx.lineWidth = 3 * scale;
        ctx.beginPath();
        ctx.arc(cx, cy, r, dial.from, dial.to);
        ctx.stroke();
      }
      ctx.fillStyle = "#fff";
      ctx.font = `${Math.round(s * 0.42)}px sans-serif`;
      ctx.textAlign = "center";
      ctx.textBaseline = "middle";
      ctx.fillText(pauseGlyph(behavior), cx, cy + scale);
      // the small pause mark at the top right
      ctx.fillStyle = "#fbbf24";
      ctx.fillRect(x + s - 8 * scale, y + 1 * scale, 2 * scale, 6 * scale);
      ctx.fillRect(x + s - 4.5 * scale, y + 1 * scale, 2 * scale, 6 * scale);
    },
  };
}

function CircuitOverlay({ engine, world, stacks, level, t }: CircuitLayersProps) {
  const open = useCircuitView((s) => s.open);
  const circuit = useCircuitStore((s) => s.selectedCircuit);
  const sequences = useCircuitStore((s) => s.sequences);
  const dungeons = useFlowStore((s) => s.dungeons);
  const selected = useFlowStore((s) => s.selectedBlockId);
  const blocks = open && circuit && level === 0 ? circuit.blocks : null;
  const loop = circuit?.loopClosed === true;
  const stackKey = `circuit-trace:${circuit?.id ?? ""}`;

  const overlay = useMemo(() => {
    if (!blocks) return null;
    const members = overlayMembers(blocks, (b) => {
      const p = positionOf(b, sequences, dungeons);
      return p?.coords ? { cell: p.coords, world: p.world } : null;
    }).filter((m) => m.world === world);
    if (!members.length) return null;
    const byIndex = new Map(members.map((m) => [m.index, m]));
    const linkCells = (a: number, b: number): Cell[] | null => {
      const from = byIndex.get(a), to = byIndex.get(b);
      return from && to ? straightLink(from.cell, to.cell) : null;
    };
    const marks = overlayMarks(blocks, members, (a, b) => linkCells(a, b)?.map(([x, y]) => ({ x: x + 0.5, y: y + 0.5 })) ?? null, loop);
    const links = circuitLinks(members, loop).map((l) => ({ ...l, cells: straightLink(members[l.from]!.cell, members[l.to]!.cell) }));
    return { members, marks, links };
  }, [blocks, sequences, dungeons, world, loop]);

  // the links: walked parts in the circuit colour, the loop link dimmed; transport blocks as dashed lines
  useEffect(() => {
    if (!overlay) return;
    const transportLines = overlay.marks.flatMap((m) => (m.kind === "transport" && m.to ? [{ from: m.from, to: m.to, colour: m.zaap ? "#facc15" : LEG_STYLES.transport.main }] : []));
    return engine.register("circuit-overlay-lines", {
      plane: "lines",
      items: [],
      dash: true,
      draw(ctx, toPoint, clock) {
        for (const l of overlay.links) {
          const pts = l.cells.map((c) => toPoint(centreOf(c)));
          const style: LegStyle = l.style;
          for (const g of l.loop ? [] : style.glow) strokePath(ctx, pts, g.color, 3, 1, null, 0, g.blur);
          strokePath(ctx, pts, style.light, 3, l.loop ? 0.4 : 1, style.dash, marchOffset(style, clock.now));
        }
        for (const tl of transportLines) strokePath(ctx, [toPoint(centreOf(tl.from)), toPoint(centreOf(tl.to))], tl.colour, 3, 0.85, [8, 6], 0);
      },
    });
  }, [engine, overlay]);

  // members, banks, transports and pauses as points; they join the marker stacks under the circuit's key
  useEffect(() => {
    if (!overlay) return stacks.publish(stackKey, []);
    type Tip = { title: string; lines: string[]; chip?: string; shortcut: string };
    const items: (EngineItem & { tip: Tip; blockId: string })[] = [];
    const nodeSprite = (dungeon: boolean, accent: boolean) => prerendered(`circuit-node|${dungeon}|${accent}`, () => tileSprite(accent ? "#38bdf8" : CIRCUIT_ACCENT, dungeon ? DUNGEON_GLYPH : ROUTE_GLYPH, 32));
    overlay.members.forEach((m, i) => {
      const name = m.dungeon ? t("dungeon.label") : String(sequences.find((s) => s.id === m.block.source || s.filename === m.block.source)?.name ?? m.block.source ?? "");
      items.push({ key: `cm-${m.block.id}`, blockId: m.block.id, latlng: centreOf(m.cell), sprite: nodeSprite(m.dungeon, selected === m.block.id), hittable: true, clickable: true, hoverScale: 1.1, tip: { title: `${i + 1}. ${name}`, lines: [cellLabel(m.cell[0], m.cell[1])], shortcut: "circuit.configureSequence" } });
    });
    for (const mark of overlay.marks) items.push(...markItems(mark, t));
    stacks.publish(stackKey, items.map((i) => {
      const ll = L.latLng(i.latlng);
      return stackPoint(i.key, cellAt(ll.lat, ll.lng), RANKS.circuitBlock, "•", i.tip.title);
    }));
    const byKey = new Map(items.map((i) => [i.key, i]));
    const off = engine.register("circuit-overlay", {
      plane: "entity",
      items,
      onEnter: (item) => {
        const it = byKey.get(item.key)!;
        showTooltip("layer", {
          anchor: item.latlng,
          offset: { x: 5, y: 5 },
          owner: "circuit-overlay",
          title: it.tip.title,
          lines: it.tip.lines,
          body: (
            <div className="pm-circuit-tip" data-testid="circuit-block-tooltip">
              {it.tip.chip && <span className="pm-kamas-chip">{it.tip.chip}</span>}
              <small className="hint">{t(it.tip.shortcut)}</small>
            </div>
          ),
        });
      },
      onLeave: () => hideTooltip("layer", "circuit-overlay"),
      onClick: (item) => useFlowStore.setState({ selectedBlockId: byKey.get(item.key)!.blockId }),
    });
    return () => {
      off();
      hideTooltip("layer", "circuit-overlay");
    };
  }, [engine, overlay, selected, sequences, stacks, stackKey, t]);
  useEffect(() => () => stacks.publish(stackKey, []), [stacks, stackKey]);
  return null;
}

/** The points of one bank, transport or pause block, with their tooltips. */
function markItems(mark: OverlayMark, t: T): (EngineItem & { tip: { title: string; lines: string[]; chip?: string; shortcut: string }; blockId: string })[] {
  const b: Block = mark.block;
  if (mark.kind === "bank") {
    const name = typeof b.bankName === "string" && b.bankName ? b.bankName : t("circuit.bankDeposit");
    return [{ key: `cb-${b.id}`, blockId: b.id, latlng: centreOf(mark.cell), sprite: prerendered("circuit-bank", () => discSprite("#a78bfa", 26, "🏦")), hittable: true, clickable: true, hoverScale: 1.1, tip: { title: name, lines: [cellLabel(mark.cell[0], mark.cell[1])], shortcut: "circuit.configureBank" } }];
  }
  if (mark.kind === "transport") {
    const cost = Number(b.destCost ?? 0);
    const name = typeof b.poiName === "string" && b.poiName ? b.poiName : t("circuit.transport");
    const sprite = prerendered(`circuit-transport|${mark.zaap}`, () => discSprite(mark.zaap ? "#facc15" : LEG_STYLES.transport.main, 26, mark.zaap ? "✦" : "⛵"));
    const tip = { title: name, lines: [cellLabel(mark.from[0], mark.from[1])], chip: cost > 0 ? t("circuit.kamas", { count: cost }) : undefined, shortcut: "circuit.configureTransport" };
    const ends = [{ key: `ct-${b.id}`, cell: mark.from }, ...(mark.to ? [{ key: `ct-${b.id}-to`, cell: mark.to }] : [])];
    return ends.map((e) => ({ key: e.key, blockId: b.id, latlng: centreOf(e.cell), sprite, hittable: true, clickable: true, hoverScale: 1.1, tip: e.cell === mark.from ? tip : { ...tip, lines: [cellLabel(e.cell[0], e.cell[1])] } }));
  }
  const [lo, hi] = mark.range;
  const kind = mark.behavior in PAUSE_GLYPHS ? mark.behavior : "moving";
  const behaviour = `settingsBlocks.pauseBehavior${kind[0]!.toUpperCase()}${kind.slice(1)}`;
  return [{
    key: `cp-${b.id}`, blockId: b.id, latlng: cellCorner(mark.at.x, mark.at.y), sprite: prerendered(`circuit-pause|${lo}|${hi}|${mark.behavior}`, () => pauseDialSprite(mark.range, mark.behavior)), hittable: true, clickable: true, hoverScale: 1.1,
    tip: { title: t("circuit.pause"), lines: [t("circuit.pauseSummary", { min: lo, max: hi }), t(behaviour)], shortcut: "circuit.configurePause" },
  }];
}
