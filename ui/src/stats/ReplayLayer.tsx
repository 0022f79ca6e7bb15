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
import { advance, frameAt, layout, type Timeline } from "./replayTiming";
import { drawRoom, roomGrid, type RoomGrid } from "./roomDrawing";
import { useDisplayFrames } from "./displayFrames";

export const SPEEDS = [1, 2, 4] as const;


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
      const grid = scene.mapId !== null ? await roomGrid(scene.mapId) : null;
      if (live) setLoad({ state: "ready", scene, timeline: layout(scene), grid });
    })();
    return () => {
      live = false;
    };
  }, [combatId]);
  return load;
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
  useDisplayFrames(
    playing,
    (dt) => {
      const next = advance(clock.current.time, dt, clock.current.speed, timeline.end);
      clock.current.time = next.t;
      setTime(next.t);
      if (!next.playing) setPlaying(false);
      return next.playing;
    },
    [timeline],
  );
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
