// The fight replay layer over the statistics: loads the target combat's journal and the room's
// grid, then plays the fight on a canvas with a clock on display frames (speeds 1, 2, 4, a seek
// slider), the stage label, the foot figures, the facts and the fighter cards. Fighter names
// come from the bot: they are drawn as text only.
import { useEffect, useMemo, useRef, useState } from "react";
import { backendApi } from "../api/backend";
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { useAppStore } from "../stores/app";
import { useCombatNames, type CombatNames } from "./combatNames";
import { MISSING, type Translate } from "./format";
import { interpret, replayJournal, type Scene } from "./journal";
import { useReplayStore } from "./replayStore";
import { frameAt, layout, popsAt, type Frame, type Timeline } from "./replayTiming";

export const SPEEDS = [1, 2, 4] as const;
export const GRID_CELLS = 560;
const COLUMNS = 14;

/** The clock after `dtMs` of display time: it stops at the end. */
export function advance(t: number, dtMs: number, speed: number, end: number): { t: number; playing: boolean } {
  const next = t + (Math.max(0, dtMs) / 1000) * speed;
  return next >= end ? { t: end, playing: false } : { t: next, playing: true };
}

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

type Load = { state: "loading" } | { state: "unavailable" } | { state: "ready"; scene: Scene; timeline: Timeline; grid: RoomGrid | null };

function useReplay(combatId: number | null): Load {
  const [load, setLoad] = useState<Load>({ state: "loading" });
  useEffect(() => {
    if (combatId === null) return;
    let live = true;
    setLoad({ state: "loading" });
    void (async () => {
      let journal;
      try {
        journal = replayJournal(await backendApi.getCombatReplay(combatId));
      } catch (err) {
        console.warn("⚠️ Rejeu du combat non lu :", err);
        journal = null;
      }
      if (!journal) return live && setLoad({ state: "unavailable" });
      let scene: Scene;
      try {
        scene = interpret(journal);
      } catch (err) {
        console.warn("⚠️ Rejeu du combat illisible :", err);
        return live && setLoad({ state: "unavailable" });
      }
      let grid: RoomGrid | null = null;
      if (scene.mapId !== null) {
        try {
          const answer = (await backendApi.getMapGrids([scene.mapId])) as unknown;
          const g = Array.isArray(answer) ? (answer as Record<string, unknown>[]).find((x) => x && x.mapId === scene.mapId) : undefined;
          if (g) grid = { walkable: gridCells(g.mov), los: gridCells(g.los) };
        } catch (err) {
          console.warn("⚠️ Grille de la salle indisponible :", err);
        }
      }
      if (live) setLoad({ state: "ready", scene, timeline: layout(scene), grid });
    })();
    return () => {
      live = false;
    };
  }, [combatId]);
  return load;
}

const cellXY = (cell: number, w: number, h: number) => {
  const row = Math.floor(cell / COLUMNS);
  const col = cell % COLUMNS;
  return { x: col * w + (row % 2 ? w / 2 : 0) + w / 2, y: (row * h) / 2 + h / 2 };
};

function drawRoom(canvas: HTMLCanvasElement, scene: Scene, grid: RoomGrid | null, frame: Frame, tl: Timeline, t: number, tactical: boolean) {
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

function fighterName(f: Scene["fighters"][number], names: CombatNames, t: Translate): string {
  return f.name ?? (f.monster ? names.monsterName(f.monster[0]) : null) ?? t(`stats.replay.role.${f.role}`);
}

function Viewer({ scene, timeline, grid }: { scene: Scene; timeline: Timeline; grid: RoomGrid | null }) {
  const t = useT() as Translate;
  const names = useCombatNames();
  const canvas = useRef<HTMLCanvasElement>(null);
  const [time, setTime] = useState(0);
  const [playing, setPlaying] = useState(true);
  const [speed, setSpeed] = useState<number>(1);
  const [tactical, setTactical] = useState(false);
  const clock = useRef({ time: 0, playing: true, speed: 1 });
  clock.current.speed = speed;
  // the clock advances with the display's frames, and not while the window is hidden
  useEffect(() => {
    if (!playing) return;
    let last: number | null = null;
    let raf = 0;
    const tick = (now: number) => {
      if (document.hidden) last = null;
      else {
        const next = advance(clock.current.time, last === null ? 0 : now - last, clock.current.speed, timeline.end);
        last = now;
        clock.current.time = next.t;
        setTime(next.t);
        if (!next.playing) return setPlaying(false);
      }
      raf = requestAnimationFrame(tick);
    };
    raf = requestAnimationFrame(tick);
    const onVisibility = () => {
      last = null;
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      cancelAnimationFrame(raf);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [playing, timeline]);
  const frame = useMemo(() => frameAt(scene, timeline, time), [scene, timeline, time]);
  useEffect(() => {
    if (canvas.current) drawRoom(canvas.current, scene, grid, frame, timeline, time, tactical);
  }, [scene, grid, frame, timeline, time, tactical]);
  const seek = (v: number) => {
    clock.current.time = v;
    setTime(v);
  };
  const play = () => {
    if (playing) return setPlaying(false);
    if (clock.current.time >= timeline.end) seek(0);
    setPlaying(true);
  };
  const stage = frame.placement ? t("stats.replay.placement") : t("stats.replay.round", { round: frame.round ?? 1 });
  const shownFacts = timeline.facts.filter((f) => f.at <= time);
  return (
    <div className="stats-replay" data-testid="stats-replay-viewer" data-time={time.toFixed(2)} data-end={timeline.end.toFixed(2)} data-playing={playing ? "true" : "false"}>
      {scene.truncated && <p className="stats-note" data-testid="stats-replay-truncated">{t("stats.replay.truncated")}</p>}
      <div className="stats-replay-head">
        <span className="stats-replay-stage" data-testid="stats-replay-stage" aria-live="polite">
          {stage}
        </span>
        <div role="radiogroup" aria-label={t("stats.replay.roomView")}>
          <button type="button" role="radio" aria-checked={!tactical} onClick={() => setTactical(false)}>
            {t("stats.replay.viewNormal")}
          </button>
          <button type="button" role="radio" aria-checked={tactical} onClick={() => setTactical(true)}>
            {t("stats.replay.viewTactical")}
          </button>
        </div>
      </div>
      <canvas ref={canvas} width={700} height={420} className="stats-replay-canvas" role="img" aria-label={t("stats.replay.roomView")} />
      <div className="stats-replay-controls">
        <button type="button" data-testid="stats-replay-play" onClick={play}>
          {playing ? t("stats.replay.pause") : t("stats.replay.play")}
        </button>
        <input
          type="range"
          min={0}
          max={timeline.end}
          step={0.01}
          value={time}
          aria-label={t("stats.replay.timeline")}
          aria-valuetext={t("stats.replay.time", { seconds: time.toFixed(1) })}
          onPointerDown={() => setPlaying(false)}
          onChange={(e) => {
            setPlaying(false);
            seek(Number(e.target.value));
          }}
          title={t("stats.replay.time", { seconds: time.toFixed(1) })}
        />
        <span>
          {t("stats.replay.time", { seconds: `${time.toFixed(1)} / ${timeline.end.toFixed(1)}` })}
        </span>
        <div role="radiogroup" aria-label={t("stats.replay.speed")}>
          {SPEEDS.map((s) => (
            <button key={s} type="button" role="radio" aria-checked={speed === s} data-testid={`stats-replay-speed-${s}`} onClick={() => setSpeed(s)}>
              ×{s}
            </button>
          ))}
        </div>
      </div>
      <div className="stats-replay-foot">
        <span data-testid="stats-replay-standing">
          {t("stats.replay.standing")} : {frame.monstersAlive} / {frame.monstersTotal}
        </span>
        <span data-testid="stats-replay-life">
          {t("stats.replay.life")} : {frame.life ?? MISSING} / {frame.maxLife ?? MISSING}
        </span>
      </div>
      <ul className="stats-replay-facts" data-testid="stats-replay-facts">
        {shownFacts.map((f, i) => (
          <li key={i}>
            {f.kind === "ko"
              ? `${t("stats.replay.ko")} · ${f.who.map((w) => fighterName(scene.fighters[w]!, names, t)).join(", ")}`
              : f.kind === "biggestTurn"
                ? `${t("stats.replay.biggestTurn")} · ${fighterName(scene.fighters[f.who]!, names, t)} · ${f.damage}`
                : `${t("stats.replay.challenge")} · ${f.success === null ? t("stats.replay.pending") : f.success ? t("stats.combatList.challengeWon") : t("stats.combatList.challengeLost")}${f.bonus ? ` +${f.bonus} %` : ""}`}
          </li>
        ))}
      </ul>
      <div className="stats-replay-cards">
        {scene.fighters.map((f, i) =>
          f.ignored ? null : (
            <div key={i} className="stats-replay-card" data-testid="stats-replay-card">
              <strong>{fighterName(f, names, t)}</strong>
              <span>
                {t(`stats.replay.role.${f.role}`)}
                {f.level !== null && ` · ${t("stats.replay.level", { level: f.level })}`}
              </span>
              <span>
                {t("stats.replay.life")} {frame.fighters[i]!.life ?? MISSING} / {frame.fighters[i]!.maxLife ?? MISSING} · {t("stats.replay.shield")} {frame.fighters[i]!.shield ?? MISSING} · {t("stats.replay.pa")} {frame.fighters[i]!.pa ?? MISSING} · {t("stats.replay.pm")} {frame.fighters[i]!.pm ?? MISSING}
              </span>
            </div>
          ),
        )}
      </div>
    </div>
  );
}

export function ReplayLayer() {
  const t = useT() as Translate;
  const target = useReplayStore((s) => s.target);
  const load = useReplay(target?.combatId ?? null);
  const maintenance = useAppStore((s) => !!s.maintenanceShutdown);
  useEffect(() => {
    if (maintenance) useReplayStore.getState().close();
  }, [maintenance]);
  useEffect(() => {
    if (load.state === "ready") useReplayStore.getState().markShown();
  }, [load]);
  if (!target) return null;
  const close = () => useReplayStore.getState().close();
  return (
    <DialogShell testId="stats-replay" className="stats-replay-dialog" onCancel={close}>
      <div className="stats-rail-head">
        <DialogTitle>{t("stats.replay.title")}</DialogTitle>
        <button type="button" className="close" onClick={close} aria-label={t("common.close")}>
          ×
        </button>
      </div>
      {load.state === "loading" ? (
        <p aria-busy="true">{t("stats.replay.loading")}</p>
      ) : load.state === "unavailable" ? (
        <p className="stats-empty" data-testid="stats-replay-unavailable">
          {t("stats.replay.unavailable")}
        </p>
      ) : (
        <Viewer scene={load.scene} timeline={load.timeline} grid={load.grid} />
      )}
    </DialogShell>
  );
}
