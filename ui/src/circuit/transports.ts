// The manual transport picker's rules: the transport network of a world read strictly, the
// departures in their order (recommended, reachable, nearest, and the cheaper way on to the next
// member when two are about as near) and a departure's destinations with their costs.
export type Coords = [number, number];
export interface TransportDestination {
  coords: Coords;
  cost: number;
  textId: number | null;
}
export interface TransportPoint {
  id: string;
  type: "zaap" | "transporter";
  subtype: string | null;
  coords: Coords;
  hintId: number | null;
  nameId: number | null;
  destinations: TransportDestination[];
}
export interface TransportNetwork {
  /** Kamas per cell of a zaap trip. */
  multiplier: number;
  points: TransportPoint[];
}
/** Two departures closer than this in distance are ordered by their way on. */
export const TIE_CELLS = 5;
/** Kamas per cell walked, in the estimated cost of reaching the next member. */
export const WALK_COST = 5;

const isCoords = (v: unknown): v is Coords => Array.isArray(v) && v.length >= 2 && Number.isFinite(v[0]) && Number.isFinite(v[1]);
const intOrNull = (v: unknown): number | null => (typeof v === "number" && Number.isInteger(v) ? v : null);

/** `get_transport_network`'s answer: the zaap formula's multiplier (10 when absent) and the zaaps and transporters with coordinates. */
export function readNetwork(answer: unknown): TransportNetwork {
  const o = answer && typeof answer === "object" && !Array.isArray(answer) ? (answer as Record<string, unknown>) : {};
  const formula = o.zaap_formula as { multiplier?: unknown } | undefined;
  const multiplier = typeof formula?.multiplier === "number" && formula.multiplier > 0 ? formula.multiplier : 10;
  const items = Array.isArray(o.items) ? o.items : Array.isArray(answer) ? answer : [];
  const points: TransportPoint[] = [];
  for (const raw of items as Record<string, unknown>[]) {
    if (!raw || typeof raw !== "object" || typeof raw.id !== "string" || (raw.type !== "zaap" && raw.type !== "transporter") || !isCoords(raw.coords)) continue;
    const destinations = (Array.isArray(raw.destinations) ? (raw.destinations as Record<string, unknown>[]) : [])
      .filter((d) => d && typeof d === "object" && isCoords(d.coords))
      .map((d) => ({ coords: [(d.coords as Coords)[0], (d.coords as Coords)[1]] as Coords, cost: typeof d.cost === "number" && d.cost >= 0 ? d.cost : 0, textId: intOrNull(d.text_id) }));
    points.push({ id: raw.id, type: raw.type, subtype: typeof raw.transport_subtype === "string" ? raw.transport_subtype : null, coords: [raw.coords[0], raw.coords[1]], hintId: intOrNull(raw.hintId), nameId: intOrNull(raw.nameId), destinations });
  }
  return { multiplier, points };
}

export const distance = (a: Coords, b: Coords): number => Math.hypot(a[0] - b[0], a[1] - b[1]);
const sameCoords = (a: Coords, b: Coords) => a[0] === b[0] && a[1] === b[1];
/** The filter a point answers to: "zaap", or its transporter kind. */
export const kindOf = (p: TransportPoint): string => (p.type === "zaap" ? "zaap" : (p.subtype ?? "transporter"));

/** The estimated cost of going on to the next member from a departure; infinite for a transporter without destinations. */
export function costOn(p: TransportPoint, network: TransportNetwork, next: Coords): number {
  const on = (c: Coords) => WALK_COST * Math.floor(distance(c, next));
  if (p.type === "zaap") {
    const others = network.points.filter((z) => z.type === "zaap" && z.id !== p.id);
    return others.length ? Math.min(...others.map((z) => network.multiplier * Math.floor(distance(p.coords, z.coords)) + on(z.coords))) : Infinity;
  }
  return p.destinations.length ? Math.min(...p.destinations.map((d) => d.cost + on(d.coords))) : Infinity;
}

/**
 * The departures in their order: the recommended one, then those reachable from the previous
 * member, then by distance from it; two whose distances differ by 5 cells or less go by the cost
 * of going on to the next member.
 */
export function orderDepartures(network: TransportNetwork, options: { previous: Coords | null; next: Coords | null; recommended?: string | null; reachable?: ReadonlySet<string> | null }): TransportPoint[] {
  const { previous, next, recommended = null, reachable = null } = options;
  const dist = (p: TransportPoint) => (previous ? distance(p.coords, previous) : 0);
  const on = new Map(network.points.map((p) => [p.id, next ? costOn(p, network, next) : 0]));
  const rank = (p: TransportPoint) => (p.id === recommended ? 0 : reachable?.has(p.id) ? 1 : 2);
  return [...network.points].sort((a, b) => {
    const r = rank(a) - rank(b);
    if (r) return r;
    const d = dist(a) - dist(b);
    if (Math.abs(d) > TIE_CELLS) return d;
    const c = on.get(a.id)! - on.get(b.id)!;
    return c === 0 || Number.isNaN(c) ? d : c;
  });
}

export interface DestinationChoice {
  id: string;
  coords: Coords;
  cost: number;
  textId: number | null;
  /** Another transporter of the same kind: shown, not chosen. */
  disabled: boolean;
  /** The zaap or transporter there, for its name. */
  point: TransportPoint | null;
}

/** A departure's destinations: every other zaap for a zaap, its own destinations and the other transporters of its kind (disabled) for a transporter; recommended first, disabled last, then by cost. */
export function destinationsOf(departure: TransportPoint, network: TransportNetwork, recommended: Coords | null = null): DestinationChoice[] {
  const at = (c: Coords) => network.points.find((p) => sameCoords(p.coords, c)) ?? null;
  const list: DestinationChoice[] =
    departure.type === "zaap"
      ? network.points
          .filter((z) => z.type === "zaap" && z.id !== departure.id)
          .map((z) => ({ id: z.id, coords: z.coords, cost: network.multiplier * Math.floor(distance(departure.coords, z.coords)), textId: null, disabled: false, point: z }))
      : [
          ...departure.destinations.map((d, i) => ({ id: `${departure.id}#${i}`, coords: d.coords, cost: d.cost, textId: d.textId, disabled: false, point: at(d.coords) })),
          ...network.points
            .filter((p) => p.type === "transporter" && p.id !== departure.id && kindOf(p) === kindOf(departure) && !departure.destinations.some((d) => sameCoords(d.coords, p.coords)))
            .map((p) => ({ id: p.id, coords: p.coords, cost: 0, textId: null, disabled: true, point: p })),
        ];
  const rank = (d: DestinationChoice) => (recommended && !d.disabled && sameCoords(d.coords, recommended) ? 0 : d.disabled ? 2 : 1);
  return list.sort((a, b) => rank(a) - rank(b) || a.cost - b.cost);
}

/** The first zaap or transporter step of a computed route, as the recommended departure and destination. */
export function recommendedPair(connection: { steps: readonly unknown[] } | null | undefined): { from: Coords; to: Coords } | null {
  for (const s of connection?.steps ?? []) {
    const step = s as { type?: unknown; from?: unknown; to?: unknown };
    if ((step.type === "zaap" || step.type === "transporter") && isCoords(step.from) && isCoords(step.to)) return { from: [step.from[0], step.from[1]], to: [step.to[0], step.to[1]] };
  }
  return null;
}

/** The point of the network at some coordinates. */
export const pointAt = (network: TransportNetwork, c: Coords | null): TransportPoint | null => (c ? (network.points.find((p) => sameCoords(p.coords, c)) ?? null) : null);
