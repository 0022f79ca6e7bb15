// A fight drawn on its room's grid: the cells (plain or tactical: walkable, line of sight), the
// fighters on their cells (grey once dead, allies faint and enemies hidden while invisible) and
// the value pops of the moment. The replay and the live fight cards draw with it.
import { backendApi } from "../api/backend";
import type { Scene } from "./journal";
import { popsAt, type Frame, type Timeline } from "./replayTiming";

export const GRID_CELLS = 560;
const COLUMNS = 14;

export interface RoomGrid {
  walkable: boolean[];
  los: boolean[];
}
/** A base64 blob of one byte per cell, at most the grid's cells; an unreadable blob gives none. */
export function gridCells(b64: unknown): boolean[] {
  if (typeof b64 !== "string" || !b64) return [];
  try {
    const bytes = atob(b64);
    return Array.from({ length: Math.min(GRID_CELLS, bytes.length) }, (_, i) => bytes.charCodeAt(i) !== 0);
  } catch {
    return [];
  }
}

const grids = new Map<number, Promise<RoomGrid | null>>();
/** The room's grid from get_map_grids, read once per map; a failed or missing one gives none (asked again next time). */
export function roomGrid(mapId: number): Promise<RoomGrid | null> {
  let pending = grids.get(mapId);
  if (!pending) {
    pending = (async () => {
      try {
        const answer = (await backendApi.getMapGrids([mapId])) as unknown;
        const g = Array.isArray(answer) ? (answer as Record<string, unknown>[]).find((x) => x && x.mapId === mapId) : undefined;
        if (g) return { walkable: gridCells(g.mov), los: gridCells(g.los) };
      } catch (err) {
        console.warn("⚠️ Grille de la salle indisponible :", err);
      }
      grids.delete(mapId);
      return null;
    })();
    grids.set(mapId, pending);
  }
  return pending;
}

const cellXY = (cell: number, w: number, h: number) => {
  const row = Math.floor(cell / COLUMNS);
  const col = cell % COLUMNS;
  return { x: col * w + (row % 2 ? w / 2 : 0) + w / 2, y: (row * h) / 2 + h / 2 };
};

export function drawRoom(canvas: HTMLCanvasElement, scene: Scene, grid: RoomGrid | null, frame: Frame, tl: Timeline, t: number, tactical: boolean) {
  const ctx = canvas.getContext("2d");
  if (!ctx) return;
  const w = canvas.width / (COLUMNS + 0.5);
  const h = w / 2;
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  const cells = grid ? grid.walkable.length : GRID_CELLS;
  for (let c = 0; c < cells; c++) {
    const { x, y } = cellXY(c, w, h);
    const walk = grid ? grid.walkable[c] : true;
    ctx.fillStyle = tactical ? (walk ? (grid?.los[c] === false ? "#3a3f55" : "#2c3550") : "#111118") : walk ? "#3b4a38" : "#1c1c22";
    ctx.beginPath();
    ctx.moveTo(x, y - h / 2);
    ctx.lineTo(x + w / 2, y);
    ctx.lineTo(x, y + h / 2);
    ctx.lineTo(x - w / 2, y);
    ctx.closePath();
    ctx.fill();
    ctx.strokeStyle = "#00000055";
    ctx.stroke();
  }
  scene.fighters.forEach((f, i) => {
    const ff = frame.fighters[i]!;
    if (!ff.present && !ff.dead) return;
    if (ff.cell === null || ff.cell < 0 || ff.cell >= cells) return;
    if (ff.invisible && f.camp === "enemy") return;
    const { x, y } = cellXY(ff.cell, w, h);
    ctx.globalAlpha = ff.invisible ? 0.4 : 1;
    ctx.fillStyle = ff.dead ? "#777" : f.camp === "enemy" ? "#e05555" : f.us ? "#4f8cff" : "#5fd08a";
    ctx.beginPath();
    ctx.arc(x, y - h * 0.3, h * 0.45, 0, Math.PI * 2);
    ctx.fill();
    ctx.globalAlpha = 1;
  });
  ctx.font = `${Math.max(10, h * 0.6)}px sans-serif`;
  ctx.textAlign = "center";
  const tone = { loss: "#ff5a5a", heal: "#5fd08a", pa: "#4f8cff", pm: "#5fd08a", shield: "#b07cff" };
  for (const p of popsAt(tl, t)) {
    const ff = frame.fighters[p.who];
    if (!ff || ff.cell === null || ff.cell >= cells) continue;
    const { x, y } = cellXY(ff.cell, w, h);
    ctx.fillStyle = tone[p.tone];
    ctx.fillText(`${p.amount > 0 ? "+" : ""}${p.amount}`, x, y - h - (t - p.at) * 20);
  }
}
