// The fight under way drawn on its room's tactical grid, from the journal the bot store gathers:
// each new part is laid out on the live clock (the drawn fight never jumps back) and played on
// with the display's frames up to the journal's end, not while the window is hidden. The foot
// figures give the monsters still standing and the character's life; a phone-sized view leaves
// them out.
import { useEffect, useMemo, useRef, useState } from "react";
import { useBotStore } from "../bot/store";
import { useT } from "../i18n";
import { MISSING } from "./format";
import { interpret, type Journal } from "./journal";
import { feedJournal, liveClock, type LiveClock } from "./liveFight";
import { advance, frameAt, type Frame } from "./replayTiming";
import { drawRoom, roomGrid, type RoomGrid } from "./roomDrawing";
import { useDisplayFrames } from "./displayFrames";
import { usePanelLayout } from "../entityPanels/touchLayout";
import "./liveFight.css";

/** The held journal of the fight under way, read strictly (null while none reads). */
export function useLiveJournal(): Journal | null {
  const held = useBotStore((s) => s.liveFeed.held);
  return useMemo(() => feedJournal({ ...useBotStore.getState().liveFeed, held }), [held]);
}

/** The frame with the given monsters drawn fallen once no monster of the other camp stands. */
export function withCleared(frame: Frame, monsters: readonly (number | null)[], cleared: readonly number[]): Frame {
  if (frame.monstersAlive > 0 || !cleared.length) return frame;
  return { ...frame, fighters: frame.fighters.map((f, i) => (monsters[i] !== null && cleared.includes(monsters[i]!) ? { ...f, dead: true, present: false } : f)) };
}

export function LiveFightMap({ testId, fallenWhenCleared = [] }: { testId: string; fallenWhenCleared?: readonly number[] }) {
  const t = useT();
  const generation = useBotStore((s) => s.liveFeed.generation);
  const roomMapId = useBotStore((s) => s.liveFeed.roomMapId);
  const journal = useLiveJournal();
  const narrow = usePanelLayout() === "touch";
  const clock = useRef<LiveClock | null>(null);
  const [time, setTime] = useState(0);
  const [, setLaidOut] = useState(0);
  // a new journal is laid out on the clock; one that builds no scene keeps the previous scene
  useEffect(() => {
    if (!journal || generation === null) return;
    try {
      const next = liveClock(clock.current, generation, interpret(journal));
      clock.current = next;
      setTime(next.time);
      setLaidOut((n) => n + 1);
    } catch (err) {
      console.warn("⚠️ Direct du combat : scène indisponible :", err);
    }
  }, [journal, generation]);
  const live = clock.current;
  const end = live?.timeline.end ?? 0;
  // the clock plays on to the journal's end
  useDisplayFrames(
    !!live && live.time < end,
    (dt) => {
      const next = advance(live!.time, dt, 1, end);
      live!.time = next.t;
      setTime(next.t);
      return next.playing;
    },
    [live, end],
  );
  const mapId = roomMapId ?? live?.scene.mapId ?? null;
  const [grid, setGrid] = useState<{ mapId: number; grid: RoomGrid | null } | null>(null);
  useEffect(() => {
    if (mapId === null) return;
    let on = true;
    void roomGrid(mapId).then((g) => on && setGrid({ mapId, grid: g }));
    return () => void (on = false);
  }, [mapId]);
  const frame = useMemo(() => {
    if (!live) return null;
    const f = frameAt(live.scene, live.timeline, time);
    return withCleared(f, live.scene.fighters.map((x) => x.monster?.[0] ?? null), fallenWhenCleared);
  }, [live, time, fallenWhenCleared]);
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (canvas.current && live && frame) drawRoom(canvas.current, live.scene, grid?.mapId === mapId ? grid.grid : null, frame, live.timeline, time, true);
  }, [live, frame, grid, mapId, time]);
  if (!live || !frame) return null;
  return (
    <figure className="live-fight-map" data-testid={testId} data-standing={frame.monstersAlive} data-time={time.toFixed(2)}>
      <canvas ref={canvas} width={420} height={252} role="img" aria-label={t("stats.replay.roomView")} />
      {!narrow && (
        <figcaption>
          <span data-testid={`${testId}-standing`} title={t("execution.liveFight.standingTip")}>
            {t("execution.liveFight.standing", { count: frame.monstersAlive })}
          </span>
          <span data-testid={`${testId}-life`} title={t("execution.liveFight.lifeTip")}>
            ♥ {frame.life ?? MISSING} / {frame.maxLife ?? MISSING}
          </span>
        </figcaption>
      )}
    </figure>
  );
}
