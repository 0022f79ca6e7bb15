// The dungeon run's live card: the stage ("Donjon 1 sur 2"), the fight under way on the room's
// tactical map with the room's group (the monsters fallen in the live fight marked), and one tile per room from the bot's latest readable state; a payload that does
// not read leaves the card as it was.
import { useEffect, useMemo, useState } from "react";
import { create } from "zustand";
import { useBotStore } from "../bot/store";
import { i18n, useT } from "../i18n";
import { roomLabel } from "./catalogue";
import { nextDungeonState, roomGroup, roomTiles, shownRoom, type DungeonLiveState } from "./live";
import { beastName, useBeasts } from "./beasts";
import { liveSummary } from "../stats/liveFight";
import { labelText } from "./parts";
import { useGameTextMap } from "../i18n/gameTexts";
import { loadDungeons, useDungeonCatalogue } from "./store";
import { LiveFightMap, useLiveJournal } from "../stats/LiveFightMap";

/** The last readable live state of the run. */
export const useDungeonLive = create<{ state: DungeonLiveState | null }>(() => ({ state: null }));
let lastPayload: unknown;
useBotStore.subscribe((s) => {
  const payload = (s.execution as { dungeon?: unknown } | null)?.dungeon;
  if (payload === lastPayload) return;
  lastPayload = payload;
  // a new run starts from nothing; an unreadable payload keeps what was shown
  useDungeonLive.setState((h) => ({ state: payload === undefined || payload === null ? null : nextDungeonState(h.state, payload) }));
});

function useTicking(from: number | null): number | null {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (from === null) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [from]);
  return from === null ? null : Math.max(0, Math.floor(now / 1000 - from));
}
const mmss = (s: number) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, "0")}`;

export function DungeonLiveCard() {
  const t = useT();
  const live = useDungeonLive((s) => s.state);
  const dungeon = useDungeonCatalogue((s) => (live ? s.byId.get(live.dungeonId) : undefined));
  const playing = useBotStore((s) => s.botState === "running");
  useEffect(() => void loadDungeons(), []);
  const tiles = useMemo(() => (live ? roomTiles(live, dungeon) : []), [live, dungeon]);
  const texts = useGameTextMap(useMemo(() => [...tiles.flatMap((r) => (r.nameId === null ? [] : [r.nameId])), ...(dungeon?.nameId != null ? [dungeon.nameId] : [])], [tiles, dungeon]));
  const elapsed = useTicking(playing ? (live?.roomEnteredAt ?? null) : null);
  const fighting = useLiveJournal() !== null;
  const held = useBotStore((s) => s.liveFeed.held);
  const beasts = useBeasts();
  const group = useMemo(() => {
    const room = live ? shownRoom(live.rooms) : undefined;
    if (!room) return [];
    // the fallen of the fight under way count only in the room it is fought in
    const summary = held ? liveSummary(useBotStore.getState().liveFeed) : null;
    const here = summary !== null && (summary.roomMapId === null || summary.roomMapId === room.mapId);
    return roomGroup(room, dungeon, here ? summary.fallenMonsters : []);
  }, [live, dungeon, held]);
  if (!live) return null;
  const lang = i18n().language;
  const stage = live.total === null ? t("dungeon.live.stageOpen", { index: live.index }) : t("dungeon.live.stage", { index: live.index, total: live.total });
  return (
    <section className="dungeon-live" data-testid="dungeon-live" aria-live="polite">
      <div data-testid="dungeon-live-stage">{stage}</div>
      {fighting && <LiveFightMap testId="dungeon-live-fight" />}
      {group.length > 0 && (
        <ul className="dungeon-live-group" data-testid="dungeon-live-group" aria-label={t("dungeon.live.group")}>
          {group.map((m, i) => {
            const name = beastName(beasts, m.monsterId, lang) || t("bestiary.monsterUnnamed", { id: m.monsterId });
            return (
              <li key={i} className={m.dead ? "dead" : undefined} data-testid="dungeon-live-member" data-monster={m.monsterId} data-dead={m.dead}>
                {m.dead && <span aria-hidden="true">✝ </span>}
                <span>{name}</span>
                {m.level !== null && <small> {t("dungeon.live.memberLevel", { level: m.level })}</small>}
                {m.dead && <span className="sr-only"> {t("dungeon.live.fallen")}</span>}
              </li>
            );
          })}
        </ul>
      )}
      {!tiles.length ? (
        <p>
          {dungeon?.nameId != null && texts.get(dungeon.nameId) ? <strong>{texts.get(dungeon.nameId)} </strong> : <strong>{t("dungeon.live.rooms")} </strong>}
          {t(dungeon ? "dungeon.live.onTheWay" : "dungeon.live.roomsSoon")}
        </p>
      ) : (
        <div className="block-tiles" data-testid="dungeon-rooms">
          {tiles.map((r) => {
            const name = labelText(t, roomLabel(r, r.nameId !== null ? texts.get(r.nameId) : null));
            const line =
              r.state === "done" ? (r.durationS !== null ? mmss(r.durationS) : "") :
              r.state === "lost" ? `${t("dungeon.live.roomLost")}${r.durationS !== null ? ` · ${mmss(r.durationS)}` : ""}` :
              r.state === "current" ? `${t("dungeon.live.current")}${elapsed !== null ? ` · ${mmss(elapsed)}` : ""}` :
              t(r.boss ? "dungeon.live.boss" : "dungeon.live.pending");
            return (
              <div key={r.mapId} className={`block-tile room ${r.state}${r.boss ? " boss" : ""}`} data-testid="dungeon-room-tile" data-state={r.state}>
                <span className="pill">{r.boss ? "☠" : r.state === "done" ? "✓" : (r.rank ?? "·")}</span>
                <span>{name}</span>
                <small>{line}</small>
                <span className="gauge" data-fill={r.state === "done" ? "full" : r.state === "current" ? "loop" : "empty"} />
              </div>
            );
          })}
        </div>
      )}
    </section>
  );
}
