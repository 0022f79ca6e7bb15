// The player's figure on the map: where it stands on the shown world and level, what its tooltip
// says, and the page element that draws it (a figure with a shadow and a pulsing halo). Names are
// the game's text: every part is built as text nodes, never as markup.
import { cellKey, cellLabel } from "./geometry";

/** The figure's box in pixels; it is anchored at its centre on the cell centre. */
export const PLAYER_FIGURE = Object.freeze({ width: 31, height: 40 });

export interface PlayerSighting {
  /** The bot's live position (null when lost or never reported). */
  position: { x: number; y: number; mapId: number | null } | null;
  /** The world and level the position's map was found in; world null while unknown. */
  world: number | null;
  level: number;
  /** The cell the world lookup settled on, null before it answers. */
  cell: readonly [number, number] | null;
}
export interface ShownMap {
  world: number;
  level: number;
  /** Inside a level, the cells shown (null: all of the level). */
  cells: ReadonlySet<string> | null;
}

/**
 * The cell the figure stands on in the shown map, or null when the player is elsewhere: in another
 * world, on another level or, inside a level, on a cell not shown. A position whose map has not
 * been placed in a world yet is taken as the shown world's exterior, unless it names a map (then
 * the world lookup decides once it answers).
 */
export function playerCell(p: PlayerSighting, shown: ShownMap): [number, number] | null {
  if (!p.position) return null;
  let world = p.world;
  let level = p.level;
  if (world === null) {
    if (p.position.mapId !== null) return null;
    world = shown.world;
    level = 0;
  }
  if (world !== shown.world || level !== shown.level) return null;
  const [x, y] = p.cell ?? [p.position.x, p.position.y];
  if (level !== 0 && shown.cells && !shown.cells.has(cellKey(x, y))) return null;
  return [x, y];
}

export interface PlayerTip {
  badge: string;
  title: string;
  lines: string[];
}
type Say = (key: string, values?: Record<string, string | number>) => string;
/** The tooltip: the "Personnage" badge, the character's name (live, else synced, else unknown), the cell. */
export function playerTip(say: Say, facts: { cell: readonly [number, number]; liveName?: string | null; syncedName?: string | null; lastPlace?: boolean; otherWorld?: string | null }): PlayerTip {
  const named = (s: string | null | undefined) => (s && s.trim() ? s.trim() : null);
  const title = named(facts.liveName) ?? named(facts.syncedName) ?? say("playerPosition.unknownPlayer");
  const where = facts.otherWorld ? `${cellLabel(facts.cell[0], facts.cell[1])} · ${facts.otherWorld}` : cellLabel(facts.cell[0], facts.cell[1]);
  return { badge: say("playerPosition.tag"), title, lines: [...(facts.lastPlace ? [say("playerPosition.lastPlace")] : []), where] };
}

/** The figure's page element: halo (live only), shadow and figure, named for assistive technology. */
export function playerElement(name: string, opts: { lastPlace: boolean; passenger: boolean }): HTMLElement {
  const root = document.createElement("div");
  root.className = ["pm-player", opts.lastPlace ? "last-place" : "", opts.passenger ? "passenger" : ""].filter(Boolean).join(" ");
  root.dataset.testid = "player-figure";
  root.setAttribute("role", "img");
  root.setAttribute("aria-label", name);
  root.style.width = `${PLAYER_FIGURE.width}px`;
  root.style.height = `${PLAYER_FIGURE.height}px`;
  for (const part of [...(opts.lastPlace ? [] : ["pm-player-halo"]), "pm-player-shadow", "pm-player-body"]) {
    const e = document.createElement("span");
    e.className = part;
    e.setAttribute("aria-hidden", "true");
    root.appendChild(e);
  }
  return root;
}

/** How long a synced character's snapshot counts as recent. */
export const SNAPSHOT_FRESH_MS = 300_000;
/**
 * During a zaap tour without a live position, the synced character's last cell stands in for it
 * (on the shown world's exterior); a snapshot that is no longer recent shows the last-place look.
 */
export function tourFallback(tourOpen: boolean, c: { coords: readonly [number, number] | null; syncedAt: number } | null, now: number): { sighting: PlayerSighting; lastPlace: boolean } | null {
  if (!tourOpen || !c?.coords) return null;
  const [x, y] = c.coords;
  return { sighting: { position: { x, y, mapId: null }, world: null, level: 0, cell: null }, lastPlace: now - c.syncedAt >= SNAPSHOT_FRESH_MS };
}
