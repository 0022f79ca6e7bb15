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
import { hoverNode, positionOf, useFlowStore } from "../circuit/flowStore";
import { transportPlan, type PlannedLeg } from "../circuit/plan";
import { footprintCells } from "../mapscreen/framing";
import { useMapFilter } from "../mapscreen/mapFilter";
import { entityActions } from "../mapscreen/slots";
import { useScreenStore } from "../mapscreen/screenStore";
import { useCircuitStore } from "../routes/circuitStore";
import { useSequenceBuilderStore } from "../routes/builderStore";
import { useWorldmapData } from "../routes/worldmapData";
import type { Block } from "../routes/shared";
import {
  CIRCUIT_LINE, cellsBox, circuitHidden, circuitLinks, circuitLook, circuitNodeKey, circuitOpacities, FOOTPRINT_LOOK, FOOTPRINT_MIN_ZOOM, membersReached, onBand, overlayMarks, overlayMembers, overlayShortcut, PAUSE_GLYPHS, pauseDial, pauseGlyph, runningOf, wayNode,
  type Cell, type CircuitMember, type OverlayMark, type OverlayPointKind,
} from "./circuitRules";
import { eachCellRect } from "./cellRects";
import { ComputingSheet } from "./ComputingSheet";
import { createSheetRun } from "./computingSheet";
import { legParts, legSheet, readLegSteps, straightLink, walkedLink, wayPointCost, wayPoints, type LegAnswer, type LegEndAt, type LegPart, type WayPoint } from "./circuitLegs";
import type { DrawingEngine, EngineItem, Sprite } from "./engine";
import { cellCentre, cellCorner, cellLabel, cellOf as cellAt } from "./geometry";
import { cellOf, GROW_STEP_MS, LEG_STYLES, launchModifierHeld, marchOffset, recededOpacity, type LegStyle } from "./layerRules";
import { discSprite, prerendered, runningSprite, tileSprite, transportSprite } from "./sprites";
import { transportNetwork } from "./pointSources";
import { RANKS, type StackPoint, type StackStore } from "./stacks";
import { hideTooltip, showTooltip } from "./tooltips";
import { useMapZoom } from "./useMapZoom";
import { useSequenceTrace, useWorldWalk } from "./useSequenceTrace";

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
          return cell ? [{ cell, world: typeof p.world === "number" ? p.world : world, id: p.id, name: p.name }] : [];
        }),
      }))
      .filter((c) => c.members.some((m) => m.world === world));
  }, [shown, circuits, world]);
  const visibleSet = useMemo(() => (visible ? new Set(visible) : null), [visible]);

  // nodes take part in the marker stacks
  useEffect(() => {
    stacks.publish("circuits", drawn.flatMap((c) => c.members.flatMap((m, i) => (m.world === world ? [stackPoint(circuitNodeKey(c.id, i), m.cell, RANKS.entity, ROUTE_GLYPH, c.name)] : []))));
    return () => stacks.publish("circuits", []);
  }, [stacks, drawn, world]);

  // each link's cells: along the walk graph once it is there for the world, straight runs before;
  // a link that changes world goes straight
  const walk = useWorldWalk(world);
  const routes = useMemo(
    () =>
      new Map(
        drawn.map((c) => [
          c.id,
          // a link between two members of other worlds is not this map's
          circuitLinks(c.members).flatMap((l) => {
            const a = c.members[l.from]!, b = c.members[l.to]!;
            if (a.world !== world && b.world !== world) return [];
            return [{ ...l, cells: a.world === b.world ? walkedLink(walk, a.cell, b.cell) : straightLink(a.cell, b.cell) }];
          }),
        ]),
      ),
    [drawn, walk],
  );
  // the band along each route takes the pointer: hovering it (75 ms) is hovering the circuit
  const paths = useMemo(() => drawn.map((c) => ({ id: c.id, cells: routes.get(c.id)!.flatMap((l) => l.cells) })), [drawn, routes]);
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
    } else entityActions.configure("circuit", id, (c.members.find((m) => m.world === world) ?? c.members[0]!).cell);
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
          const links = routes.get(c.id)!;
          const grown = look === "hovered" ? Math.min(links.length, Math.floor((clock.now - startedAt) / GROW_STEP_MS) + 1) : links.length;
          links.slice(0, grown).forEach((l) => {
            const pts = l.cells.map((cell) => toPoint(centreOf(cell)));
            strokePath(ctx, pts, l.style.main, CIRCUIT_LINE.baseWidth, o.base, null, 0);
            strokePath(ctx, pts, l.style.main, CIRCUIT_LINE.dashWidth, o.dash, l.style.dash, o.marching ? marchOffset(l.style, clock.now) : 0);
          });
        }
      },
    });
  }, [engine, drawn, routes, hovered, visibleSet, active]);

  // the hovered circuit's footprints, from zoom −2.25 up, appearing as the route reaches each member
  useEffect(() => {
    const c = hovered ? drawn.find((x) => x.id === hovered.id) : undefined;
    if (!c || zoom < FOOTPRINT_MIN_ZOOM || !Array.isArray(footprints)) return;
    // another world's member shows no footprint here
    const rows = c.members.map((m) => {
      const row = (footprints as { sequenceId?: unknown; underground?: unknown }[]).find((f) => String(f?.sequenceId) === m.id);
      return { cells: m.world === world ? (footprintCells(footprints, m.id) ?? []).map(([x, y]) => ({ x, y })) : [], underground: row?.underground === true };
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
  }, [engine, drawn, hovered, zoom, footprints, world]);

  // the nodes, with their tooltip
  const folded = useStore(stacks.store, (s) => s.folded);
  useEffect(() => {
    if (!drawn.length) return;
    const hoveredId = hovered?.id ?? null;
    const byKey = new Map<string, { c: DrawnCircuit; index: number }>();
    const items: EngineItem[] = [];
    for (const c of drawn) {
      const alpha = circuitOpacities(circuitLook(c.id, { hovered: hoveredId, focused: null, hidden: circuitHidden(c.id, c.resources, visibleSet, active) })).node;
      const tile = prerendered(`circuit|${locked.has(c.id)}`, () => tileSprite(CIRCUIT_ACCENT, locked.has(c.id) ? "🔒" : ROUTE_GLYPH));
      // the circuit the bot is running carries the running mark on each of its nodes
      const sprite = running === c.id ? prerendered(`circuit-running|${locked.has(c.id)}`, () => runningSprite(tile)) : tile;
      c.members.forEach((m, index) => {
        if (m.world !== world) return;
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

/** The order number over a member node (18 × 18, above the node). */
function orderBadgeSprite(n: number): Sprite {
  const size = 18;
  return {
    width: size,
    height: size,
    anchor: [size / 2, size + 18],
    draw(ctx, x, y, scale) {
      const s = size * scale;
      ctx.beginPath();
      ctx.roundRect(x, y, s, s, 5 * scale);
      ctx.fillStyle = "#0c4a6e";
      ctx.fill();
      ctx.lineWidth = 1.5 * scale;
      ctx.strokeStyle = "#38bdf8";
      ctx.stroke();
      ctx.fillStyle = "#f0f9ff";
      ctx.font = `bold ${Math.round((n > 9 ? 9 : 11) * scale)}px sans-serif`;
      ctx.textAlign = "center";
      ctx.textBaseline = "middle";
      ctx.fillText(String(n), x + s / 2, y + s / 2 + 0.5 * scale);
    },
  };
}

const WAY_LOOK: Record<WayPoint["kind"], { colour: string; glyph: string }> = {
  zaap: { colour: "#facc15", glyph: "✦" },
  transporter: { colour: LEG_STYLES.transport.main, glyph: "⛵" },
  havresac: { colour: "#f59e0b", glyph: "🎒" },
  passage: { colour: LEG_STYLES.passage.main, glyph: "⇢" },
  crossing: { colour: "#8b5cf6", glyph: "🌀" },
};
const WAY_NAME: Record<WayPoint["kind"], string> = {
  zaap: "circuit.transportTypeZaap",
  transporter: "circuit.transportTypeTransporter",
  havresac: "circuit.transportTypeHavresac",
  passage: "circuit.transport",
  crossing: "circuit.block.worldCrossing",
};

const LEGS_SHEET = "circuit-legs";
type Tip = { title: string; lines: string[]; chips?: string[]; shortcut?: string };
/** `node`: the circuit diagram's node the point stands for (a block, or a computed leg). */
type OverlayItem = EngineItem & { tip: Tip; blockId: string | null; node: string | null };
const shortcutOf = (kind: OverlayPointKind, builder: boolean): { shortcut?: string } => {
  const key = overlayShortcut(kind, builder, true);
  return key ? { shortcut: key } : {};
};

/** A ring around a point whose diagram node is hovered. */
function ringSprite(side: number): Sprite {
  return {
    width: side,
    height: side,
    draw(ctx, x, y, scale) {
      const c = (side / 2) * scale;
      ctx.beginPath();
      ctx.arc(x + c, y + c, c - 2 * scale, 0, Math.PI * 2);
      ctx.lineWidth = 3 * scale;
      ctx.strokeStyle = "#38bdf8";
      ctx.shadowColor = "#38bdf8";
      ctx.shadowBlur = 8 * scale;
      ctx.stroke();
    },
  };
}

function CircuitOverlay({ map, engine, world, stacks, level, t }: CircuitLayersProps) {
  const open = useCircuitView((s) => s.open);
  const circuit = useCircuitStore((s) => s.selectedCircuit);
  const sequences = useCircuitStore((s) => s.sequences);
  const dungeons = useFlowStore((s) => s.dungeons);
  const selected = useFlowStore((s) => s.selectedBlockId);
  const hoveredNode = useFlowStore((s) => s.hoveredNodeId);
  const builder = useCircuitStore((s) => s.draftMode);
  const strategy = useFlowStore((s) => s.strategy);
  const automatic = useFlowStore((s) => s.optimizedPath);
  const legStates = useFlowStore((s) => s.legs);
  const running = useBotStore((s) => runningOf("circuit", s));
  const walk = useWorldWalk(world);
  const blocks = open && circuit && level === 0 ? circuit.blocks : null;
  const loop = circuit?.loopClosed === true;
  const withStrategy = automatic !== false && strategy !== "";
  const stackKey = `circuit-trace:${circuit?.id ?? ""}`;

  // the sub-types of the world's transports by cell, for the automatic transports' icons
  const [subtypes, setSubtypes] = useState<Map<string, string>>(new Map());
  useEffect(() => {
    if (!open) return;
    let live = true;
    void transportNetwork(world).then((net) => {
      if (!live) return;
      const m = new Map<string, string>();
      for (const tr of net.items) {
        const c = cellOf(tr.coords);
        if (c && typeof tr.transport_subtype === "string") m.set(`${c[0]},${c[1]}`, tr.transport_subtype);
      }
      setSubtypes(m);
    });
    return () => void (live = false);
  }, [open, world]);

  // the transport plan the editor computes, so that its legs' answers are found by their keys
  const plan = useMemo(() => (blocks ? transportPlan(blocks, (b) => positionOf(b, sequences, dungeons), strategy, loop) : null), [blocks, sequences, dungeons, strategy, loop]);

  const overlay = useMemo(() => {
    if (!blocks || !plan) return null;
    const all = overlayMembers(blocks, (b) => {
      const p = positionOf(b, sequences, dungeons);
      return p?.coords ? { cell: p.coords, world: p.world } : null;
    });
    const members = all.filter((m) => m.world === world);
    if (!members.length) return null;
    const endOf = new Map<string, LegEndAt>();
    for (const m of all) {
      const p = positionOf(m.block, sequences, dungeons);
      if (p) endOf.set(JSON.stringify(p.end), { cell: m.cell, world: m.world });
    }
    const blockOfEnd = new Map<string, number>();
    for (const m of all) {
      const p = positionOf(m.block, sequences, dungeons);
      if (p && !blockOfEnd.has(JSON.stringify(p.end))) blockOfEnd.set(JSON.stringify(p.end), m.index);
    }
    const at = (e: PlannedLeg["leg"]["from"], other: LegEndAt | null): LegEndAt | null =>
      "bank" in e ? { cell: e.bank, world: other?.world ?? world } : "coords" in e ? { cell: e.coords, world: e.world } : (endOf.get(JSON.stringify(e)) ?? null);
    type Link = { key: string | null; loop: boolean; from: LegEndAt; to: LegEndAt; ends: [number, number] | null; parts: LegPart[]; steps: ReturnType<typeof readLegSteps> | null; answer: LegAnswer };
    const links: Link[] = [];
    if (withStrategy) {
      let onLoop = false;
      for (const l of plan.legs) {
        if (l.kind === "loop") onLoop = true;
        if (l.skipped) continue;
        const fromAt = at(l.leg.from, null), toAt = fromAt ? at(l.leg.to, fromAt) : null;
        if (!fromAt || !toAt) continue;
        const state = legStates[l.key];
        const connection = state?.status === "done" ? state.connection : state?.status === "computing" ? state.last : undefined;
        const steps = connection ? readLegSteps(connection) : null;
        const answer: LegAnswer = state?.status === "notFound" ? { kind: "notFound" } : steps ? { kind: "steps", steps } : { kind: "pending" };
        const a = blockOfEnd.get(JSON.stringify(l.leg.from)), b = blockOfEnd.get(JSON.stringify(l.leg.to));
        const ends: [number, number] | null = l.kind === "member" || l.kind === "loop" ? (a !== undefined && b !== undefined ? [a, b] : null) : null;
        links.push({ key: l.key, loop: onLoop, from: fromAt, to: toAt, ends, parts: legParts(fromAt, toAt, answer, world, walk), steps, answer });
      }
    } else {
      for (const l of circuitLinks(all, loop)) {
        const a = all[l.from]!, b = all[l.to]!;
        const from = { cell: a.cell, world: a.world }, to = { cell: b.cell, world: b.world };
        links.push({ key: null, loop: l.loop, from, to, ends: [a.index, b.index], parts: legParts(from, to, { kind: "noStrategy" }, world, walk), steps: null, answer: { kind: "noStrategy" } });
      }
    }
    const linkPath = (a: number, b: number) => {
      const link = links.find((l) => l.ends?.[0] === a && l.ends?.[1] === b);
      const cells = link?.parts.flatMap((p) => p.cells) ?? [];
      return cells.length >= 2 ? cells.map(([x, y]) => ({ x: x + 0.5, y: y + 0.5 })) : null;
    };
    const marks = overlayMarks(blocks, members, linkPath, loop);
    const ways = wayPoints(links.map((l) => l.steps), world);
    const order = new Map(all.map((m, i) => [m.block.id, i + 1]));
    // a computed leg the diagram shows has a node there
    const shown = new Set(plan.active.map((l) => l.key));
    const wayNodes = ways.map((w) => wayNode(links[w.leg]?.key ?? null, shown));
    return { all, members, marks, links, ways, wayNodes, order };
  }, [blocks, plan, legStates, sequences, dungeons, world, loop, withStrategy, walk]);

  // the member sequences' traces, read only; a member on the cell of the open marker stack recedes
  const openCell = useStore(stacks.store, (s) => s.open);
  const traceIds = useMemo(() => {
    const ids = { shown: [] as string[], receded: [] as string[] };
    for (const m of overlay?.members ?? []) {
      if (m.dungeon) continue;
      const id = String(sequences.find((s) => s.id === m.block.source || s.filename === m.block.source)?.id ?? m.block.source ?? "");
      if (id === "" || ids.shown.includes(id) || ids.receded.includes(id)) continue;
      (openCell === `${m.cell[0]},${m.cell[1]}` ? ids.receded : ids.shown).push(id);
    }
    return ids;
  }, [overlay, sequences, openCell]);
  useSequenceTrace({ engine, world, level, ids: traceIds.shown, startLabel: "", layerKey: "circuit-member-trace" });
  useSequenceTrace({ engine, world, level, ids: traceIds.receded, startLabel: "", layerKey: "circuit-member-trace-receded", alpha: recededOpacity(1, 1) });

  // the legs' counted computing sheet
  const sheet = useMemo(() => createSheetRun(LEGS_SHEET), []);
  useEffect(() => () => sheet.dispose(), [sheet]);
  const counted = legSheet(withStrategy && plan && overlay ? plan.active.map((l) => legStates[l.key]?.status) : []);
  const [sheetOn, setSheetOn] = useState(false);
  useEffect(() => {
    if (counted.computing) {
      if (!sheetOn) {
        sheet.start(counted.total);
        setSheetOn(true);
      }
      sheet.progress(counted.done, counted.total);
    } else if (sheetOn) {
      sheet.progress(counted.done, counted.total);
      sheet.end();
      setSheetOn(false);
    }
  }, [sheet, counted.computing, counted.done, counted.total, sheetOn]);

  // what the overlay draws, on the map container for whoever checks it
  useEffect(() => {
    const el = map.getContainer();
    if (!overlay) return void delete el.dataset.circuitOverlay;
    el.dataset.circuitOverlay = JSON.stringify({
      badges: overlay.members.map((m) => overlay.order.get(m.block.id)),
      legs: overlay.links.map((l) => ({ loop: l.loop, answer: l.answer.kind, parts: l.parts.map((p) => p.kind) })),
      ways: overlay.ways.map((w) => `${w.kind}@${w.cell[0]},${w.cell[1]}`),
    });
    return () => void delete el.dataset.circuitOverlay;
  }, [map, overlay]);

  // the links: walked parts in the circuit colour, transport parts in the transport colour, the loop
  // link dimmed; transport blocks as dashed lines between their ends
  useEffect(() => {
    if (!overlay) return;
    const transportLines = overlay.marks.flatMap((m) => (m.kind === "transport" && m.to ? [{ from: m.from, to: m.to, colour: m.zaap ? "#facc15" : LEG_STYLES.transport.main }] : []));
    return engine.register("circuit-overlay-lines", {
      plane: "lines",
      items: [],
      dash: true,
      draw(ctx, toPoint, clock) {
        for (const l of overlay.links) {
          for (const part of l.parts) {
            const pts = part.cells.map((c) => toPoint(centreOf(c)));
            const style: LegStyle = part.kind === "transport" ? LEG_STYLES.transport : LEG_STYLES.circuitWalk;
            for (const g of l.loop ? [] : style.glow) strokePath(ctx, pts, g.color, 3, 1, null, 0, g.blur);
            strokePath(ctx, pts, style.light, 3, l.loop ? 0.4 : 1, style.dash, marchOffset(style, clock.now));
          }
        }
        for (const tl of transportLines) strokePath(ctx, [toPoint(centreOf(tl.from)), toPoint(centreOf(tl.to))], tl.colour, 3, 0.85, [8, 6], 0);
      },
    });
  }, [engine, overlay]);

  // the order badges over the member nodes
  useEffect(() => {
    if (!overlay) return;
    const items: EngineItem[] = overlay.members.flatMap((m) => {
      const n = overlay.order.get(m.block.id);
      return n === undefined ? [] : [{ key: `co-${m.block.id}`, latlng: centreOf(m.cell), sprite: prerendered(`circuit-order|${n}`, () => orderBadgeSprite(n)), hittable: false, clickable: false }];
    });
    return engine.register("circuit-overlay-order", { plane: "entity", items });
  }, [engine, overlay]);

  // members, banks, transports, pauses and the automatic transports as points; they join the marker
  // stacks under the circuit's key
  const points = useMemo<OverlayItem[] | null>(() => {
    if (!overlay) return null;
    const items: OverlayItem[] = [];
    const isRunning = running !== null && running === circuit?.id;
    const nodeSprite = (dungeon: boolean, accent: boolean) => {
      const tile = prerendered(`circuit-node|${dungeon}|${accent}`, () => tileSprite(accent ? "#38bdf8" : CIRCUIT_ACCENT, dungeon ? DUNGEON_GLYPH : ROUTE_GLYPH, 32));
      return isRunning ? prerendered(`circuit-node-running|${dungeon}|${accent}`, () => runningSprite(tile)) : tile;
    };
    // a member run more than once says how many loops it makes
    const loopsLine = (b: Block): string[] => (typeof b.repeat === "number" && b.repeat > 1 ? [`${b.repeat} ${t("sequence.loops")}`] : []);
    overlay.members.forEach((m) => {
      const name = m.dungeon ? t("dungeon.label") : String(sequences.find((s) => s.id === m.block.source || s.filename === m.block.source)?.name ?? m.block.source ?? "");
      items.push({ key: `cm-${m.block.id}`, blockId: m.block.id, node: m.block.id, latlng: centreOf(m.cell), sprite: nodeSprite(m.dungeon, selected === m.block.id), hittable: true, clickable: true, hoverScale: 1.1, tip: { title: `${overlay.order.get(m.block.id)}. ${name}`, lines: [...loopsLine(m.block), cellLabel(m.cell[0], m.cell[1])], shortcut: m.dungeon ? "circuit.configureDungeon" : "circuit.configureSequence" } });
    });
    for (const mark of overlay.marks) items.push(...markItems(mark, t, builder));
    overlay.ways.forEach((w, i) => {
      const node = overlay.wayNodes[i] ?? null;
      const shortcut = overlayShortcut("auto", builder, node !== null);
      const look = WAY_LOOK[w.kind];
      const cost = wayPointCost(w);
      const crossing = w.kind === "crossing";
      const route = crossing ? [w.step.gateName, w.step.worldName && `→ ${w.step.worldName}`].filter(Boolean).join(" ") : "";
      items.push({
        key: `cw-${w.cell[0]},${w.cell[1]}`,
        blockId: null,
        node,
        latlng: centreOf(w.cell),
        // a transport is drawn as the transports layer draws it; a world crossing keeps its gate
        sprite: crossing ? prerendered(`circuit-way|${w.kind}`, () => discSprite(look.colour, 24, look.glyph)) : transportSprite(w.kind === "passage" ? w.step.type : w.kind, subtypes.get(`${w.cell[0]},${w.cell[1]}`)),
        hittable: true,
        clickable: node !== null,
        hoverScale: 1.1,
        tip: {
          title: t(WAY_NAME[w.kind]),
          lines: [...(route ? [route] : []), cellLabel(w.cell[0], w.cell[1])],
          chips: crossing ? [] : [t("common.auto"), ...(cost > 0 ? [t("circuit.kamas", { count: cost })] : [])],
          ...(shortcut ? { shortcut } : {}),
        },
      });
    });
    return items;
  }, [overlay, selected, sequences, running, circuit?.id, builder, subtypes, t]);
  useEffect(() => {
    if (!points) return stacks.publish(stackKey, []);
    stacks.publish(stackKey, points.map((i) => {
      const ll = L.latLng(i.latlng);
      return stackPoint(i.key, cellAt(ll.lat, ll.lng), RANKS.circuitBlock, "•", i.tip.title);
    }));
  }, [points, stacks, stackKey]);
  // the points a stack folds are drawn by the stack
  const folded = useStore(stacks.store, (s) => s.folded);
  useEffect(() => {
    if (!points) return;
    const items = points.filter((i) => !folded.has(i.key));
    const byKey = new Map(items.map((i) => [i.key, i]));
    const off = engine.register("circuit-overlay", {
      plane: "entity",
      items,
      onEnter: (item) => {
        const it = byKey.get(item.key)!;
        if (it.node) hoverNode(it.node);
        showTooltip("layer", {
          anchor: item.latlng,
          offset: { x: 5, y: 5 },
          owner: "circuit-overlay",
          title: it.tip.title,
          lines: it.tip.lines,
          body: (
            <div className="pm-circuit-tip" data-testid="circuit-block-tooltip">
              {it.tip.chips?.map((c, i) => (
                <span key={i} className={i === 0 && it.blockId === null ? "pm-auto-chip" : "pm-kamas-chip"}>
                  {c}
                </span>
              ))}
              {it.tip.shortcut && <small className="hint">{t(it.tip.shortcut)}</small>}
            </div>
          ),
        });
      },
      onLeave: (item) => {
        hideTooltip("layer", "circuit-overlay");
        const node = byKey.get(item.key)?.node;
        if (node) hoverNode(null, node);
      },
      onClick: (item) => {
        const node = byKey.get(item.key)!.node;
        if (node !== null) useFlowStore.setState({ selectedBlockId: node, insertAt: null });
      },
    });
    return () => {
      off();
      hideTooltip("layer", "circuit-overlay");
    };
  }, [engine, points, folded, t]);

  // the diagram's hovered node is ringed on the map at every point it has
  const highlighted = useMemo(() => (points && hoveredNode ? points.filter((i) => i.node === hoveredNode) : []), [points, hoveredNode]);
  useEffect(() => {
    const el = map.getContainer();
    el.dataset.circuitHighlight = JSON.stringify(highlighted.map((i) => i.key));
    if (!highlighted.length) return;
    const ring = prerendered("circuit-node-ring", () => ringSprite(40));
    const off = engine.register("circuit-overlay-highlight", { plane: "entity", items: highlighted.map((i) => ({ key: `hl-${i.key}`, latlng: i.latlng, sprite: ring, hittable: false, clickable: false })) });
    return () => {
      off();
      delete el.dataset.circuitHighlight;
    };
  }, [engine, map, highlighted]);
  useEffect(() => () => stacks.publish(stackKey, []), [stacks, stackKey]);
  return <ComputingSheet id={LEGS_SHEET} run={sheet} label={t(counted.label === "analysing" ? "circuit.computingLegsAnalysis" : "circuit.computingLegsTransports")} icon={ROUTE_GLYPH} />;
}

/** The points of one bank, transport or pause block, with their tooltips. */
function markItems(mark: OverlayMark, t: T, builder: boolean): OverlayItem[] {
  const b: Block = mark.block;
  const node = b.id;
  if (mark.kind === "bank") {
    const name = typeof b.bankName === "string" && b.bankName ? b.bankName : t("circuit.bankDeposit");
    return [{ key: `cb-${b.id}`, blockId: b.id, latlng: centreOf(mark.cell), node, sprite: prerendered("circuit-bank", () => discSprite("#a78bfa", 26, "🏦")), hittable: true, clickable: true, hoverScale: 1.1, tip: { title: name, lines: [cellLabel(mark.cell[0], mark.cell[1])], ...shortcutOf("bank", builder) } }];
  }
  if (mark.kind === "transport") {
    const cost = Number(b.destCost ?? 0);
    const name = typeof b.poiName === "string" && b.poiName ? b.poiName : t("circuit.transport");
    const sprite = transportSprite(mark.zaap ? "zaap" : "transporter", typeof b.poiSubtype === "string" ? b.poiSubtype : null, true, 26);
    const tip = { title: name, lines: [cellLabel(mark.from[0], mark.from[1])], chips: cost > 0 ? [t("circuit.kamas", { count: cost })] : [], ...shortcutOf("transport", builder) };
    const ends = [{ key: `ct-${b.id}`, cell: mark.from }, ...(mark.to ? [{ key: `ct-${b.id}-to`, cell: mark.to }] : [])];
    return ends.map((e) => ({ key: e.key, blockId: b.id, node, latlng: centreOf(e.cell), sprite, hittable: true, clickable: true, hoverScale: 1.1, tip: e.cell === mark.from ? tip : { ...tip, lines: [cellLabel(e.cell[0], e.cell[1])] } }));
  }
  const [lo, hi] = mark.range;
  const kind = mark.behavior in PAUSE_GLYPHS ? mark.behavior : "moving";
  const behaviour = `settingsBlocks.pauseBehavior${kind[0]!.toUpperCase()}${kind.slice(1)}`;
  return [{
    key: `cp-${b.id}`, blockId: b.id, node, latlng: cellCorner(mark.at.x, mark.at.y), sprite: prerendered(`circuit-pause|${lo}|${hi}|${mark.behavior}`, () => pauseDialSprite(mark.range, mark.behavior)), hittable: true, clickable: true, hoverScale: 1.1,
    tip: { title: t("circuit.pause"), lines: [t("circuit.pauseSummary", { min: lo, max: hi }), t(behaviour)], ...shortcutOf("pause", builder) },
  }];
}
