// Map tooltips: page elements in the map container, one per kind, each beside its map point
// (placed where it is least outside the view and least over the open stack fan), following its
// point while the map moves. Content is React text: a name from the game or the bot is never markup.
// One tooltip shows at a time: the latest point's (a layer's marker, a satellite, an edge button),
// else the cell's.
import L from "leaflet";
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";
import { placeTooltip, type Rect } from "./placement";

export const TOOLTIP_KINDS = ["cell", "transport", "bank", "auctionHouse", "door", "player", "sequence", "circuit", "seasonalClosure", "stackSatellite", "edgeIndicator", "layer"] as const;
export type TooltipKind = (typeof TOOLTIP_KINDS)[number];
/** Rich tooltips (several parts) are at most this wide. */
export const RICH_TOOLTIP_WIDTH = 320;

export interface TooltipContent {
  /** The map point it stands beside; or a point of the map container. */
  anchor: L.LatLngExpression | { x: number; y: number };
  title?: string;
  badge?: string;
  lines?: string[];
  /** Free content (rendered by React, never as markup). */
  body?: ReactNode;
  offset?: { x: number; y: number };
  aboveFirst?: boolean;
  rich?: boolean;
  /** Who showed it: `hideTooltip(kind, owner)` hides it only if it is still theirs. */
  owner?: string;
  /** A map area the tooltip keeps off where it can (a circuit's or a footprint's bounding box). */
  avoidBounds?: L.LatLngBoundsExpression;
}

interface TooltipState {
  shown: Partial<Record<TooltipKind, TooltipContent>>;
  /** The shown kinds, latest last. */
  order: TooltipKind[];
  /** Areas to avoid: the open stack fan (counts three times). */
  fan: Rect | null;
}
/** The tooltips of the shown map, by kind. */
export const mapTooltips = createStore<TooltipState>(() => ({ shown: {}, order: [], fan: null }));
export function showTooltip(kind: TooltipKind, content: TooltipContent): void {
  mapTooltips.setState((s) => ({ shown: { ...s.shown, [kind]: content }, order: [...s.order.filter((k) => k !== kind), kind] }));
}
/** Hides the tooltip of that kind; with an owner, only if that owner showed it. */
export function hideTooltip(kind: TooltipKind, owner?: string): void {
  const now = mapTooltips.getState().shown[kind];
  if (!now || (owner !== undefined && now.owner !== owner)) return;
  mapTooltips.setState((s) => {
    const shown = { ...s.shown };
    delete shown[kind];
    return { shown, order: s.order.filter((k) => k !== kind) };
  });
}
/** The one tooltip to show: the latest point's, else the cell's, else none. */
export function tooltipOnTop(shown: TooltipState["shown"], order: readonly TooltipKind[]): TooltipKind | null {
  for (let i = order.length - 1; i >= 0; i--) if (order[i] !== "cell" && shown[order[i]!]) return order[i]!;
  return shown.cell ? "cell" : null;
}
export function setFanArea(rect: Rect | null): void {
  mapTooltips.setState({ fan: rect });
}
export function clearTooltips(): void {
  mapTooltips.setState({ shown: {}, order: [], fan: null });
}

const isPoint = (a: TooltipContent["anchor"]): a is { x: number; y: number } => !Array.isArray(a) && typeof a === "object" && "x" in a && !("lat" in a);

/** Re-renders on every move and zoom frame of the map. */
function useMapFrame(map: L.Map): number {
  const [n, setN] = useState(0);
  useLayoutEffect(() => {
    const bump = () => setN((v) => v + 1);
    map.on("move zoom zoomanim resize viewreset", bump);
    return () => void map.off("move zoom zoomanim resize viewreset", bump);
  }, [map]);
  return n;
}

/** A map area as a rectangle of the map container. */
function boundsRect(map: L.Map, bounds: L.LatLngBoundsExpression): Rect {
  const b = L.latLngBounds(bounds as L.LatLngBoundsLiteral);
  const a = map.latLngToContainerPoint(b.getNorthWest()), z = map.latLngToContainerPoint(b.getSouthEast());
  return { x: Math.min(a.x, z.x), y: Math.min(a.y, z.y), width: Math.abs(z.x - a.x), height: Math.abs(z.y - a.y) };
}

function Tooltip({ map, kind, content, fan }: { map: L.Map; kind: TooltipKind; content: TooltipContent; fan: Rect | null }) {
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: 160, height: 40 });
  useMapFrame(map);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    // not laid out yet (or nowhere to measure): keep the last size
    if (r.width === 0 && r.height === 0) return;
    if (Math.abs(r.width - size.width) > 0.5 || Math.abs(r.height - size.height) > 0.5) setSize({ width: r.width, height: r.height });
  });
  const point = isPoint(content.anchor) ? content.anchor : map.latLngToContainerPoint(content.anchor as L.LatLngExpression);
  const view = map.getSize();
  const { rect, side } = placeTooltip(
    { point, size, offset: content.offset, aboveFirst: content.aboveFirst, avoid: [...(fan ? [{ rect: fan, weight: 3 }] : []), ...(content.avoidBounds ? [{ rect: boundsRect(map, content.avoidBounds), weight: 1 }] : [])] },
    { width: view.x, height: view.y },
  );
  return (
    <div
      ref={ref}
      className={`pm-map-tooltip pm-tip-${kind}`}
      role="tooltip"
      data-testid={kind === "layer" ? "layer-tooltip" : `tooltip-${kind}`}
      data-side={side}
      style={{ left: rect.x, top: rect.y, maxWidth: content.rich ? RICH_TOOLTIP_WIDTH : 280 }}
    >
      {content.badge && <span className="badge">{content.badge}</span>}
      {content.title && <strong>{content.title}</strong>}
      {(content.lines ?? []).map((l, i) => (
        <div key={i}>{l}</div>
      ))}
      {content.body}
    </div>
  );
}

/** The map's tooltip on top, in the map container. */
export function MapTooltips({ map }: { map: L.Map }) {
  const { shown, order, fan } = useStore(mapTooltips);
  useLayoutEffect(() => () => clearTooltips(), [map]);
  const kind = tooltipOnTop(shown, order);
  return createPortal(kind ? <Tooltip key={kind} map={map} kind={kind} content={shown[kind]!} fan={fan} /> : null, map.getContainer());
}

// ---- the cell tooltip's parts from the layer in charge ---------------------------------------

/** What the layer in charge adds to the cell tooltip: a part above the zone, a part under it. */
export interface CellTooltipParts {
  top?(x: number, y: number): ReactNode;
  extra?(x: number, y: number): ReactNode;
}
/** The layer in charge of the cell tooltip's parts (the last to claim it), or none. */
export const cellTooltipParts = createStore<{ owner: string | null; parts: CellTooltipParts | null }>(() => ({ owner: null, parts: null }));
export function setCellTooltipParts(owner: string, parts: CellTooltipParts | null): void {
  const s = cellTooltipParts.getState();
  if (parts) cellTooltipParts.setState({ owner, parts });
  else if (s.owner === owner) cellTooltipParts.setState({ owner: null, parts: null });
}

/**
 * The cell tooltip: the layer's top part, the zone name with the cell label under it (or the label
 * alone in a monospace line when the cell has no zone), then the layer's extra part; rich (at
 * most 320 px wide) when the extra part is present.
 */
export function cellTooltip(x: number, y: number, point: { x: number; y: number }, zone: string | null, label: string, parts: CellTooltipParts | null): TooltipContent {
  const top = parts?.top?.(x, y) ?? null;
  const extra = parts?.extra?.(x, y) ?? null;
  return {
    anchor: point,
    offset: { x: 6, y: 6 },
    rich: extra !== null,
    body: (
      <>
        {top !== null && <div className="top">{top}</div>}
        {zone ? (
          <>
            <div className="zone">{zone}</div>
            <div className="cell">{label}</div>
          </>
        ) : (
          <div className="cell mono">{label}</div>
        )}
        {extra !== null && <div className="extra">{extra}</div>}
      </>
    ),
  };
}
