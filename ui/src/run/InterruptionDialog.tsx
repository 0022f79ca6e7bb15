// The interruption dialog: why the run waits, what to do, and Continue / Finalise / Give up.
import { useEffect, useState, type ReactNode } from "react";
import { CountdownGauge } from "../components/CountdownGauge";
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { RichText } from "../i18n/RichText";
import { continueRun, finalise, giveUp, REASONS } from "../bot/endings";
import { interruptView } from "../bot/interruptView";
import type { Text } from "../bot/errorView";
import { isInterruptionHeld, useBotStore } from "../bot/store";
import { useRunViewStore } from "../bot/runView";
import { loadDungeonFacts, roomLabel, shortRoomName, travelCommand, type DungeonFacts } from "../bot/dungeonFacts";
import { useGameTextMap } from "../i18n/gameTexts";

function Gauge({ at, label, neutral }: { at: number; label: string; neutral: boolean }) {
  const [left, setLeft] = useState(() => Math.max(0, Math.round(at - Date.now() / 1000)));
  // the bar runs from the value at first display
  const [total] = useState(left);
  useEffect(() => {
    const id = setInterval(() => setLeft(Math.max(0, Math.round(at - Date.now() / 1000))), 1000);
    return () => clearInterval(id);
  }, [at]);
  return (
    <CountdownGauge testId="interrupt-gauge" tone={neutral ? "neutral" : "red"} label={`${label} · ${left} s`} left={left} total={total} />
  );
}

/** The dungeon of the interruption, read from the catalogue while the dialog shows it. */
function useDungeonFacts(id: number | null): DungeonFacts | null {
  const [facts, setFacts] = useState<DungeonFacts | null>(null);
  useEffect(() => {
    setFacts(null);
    if (id === null) return;
    let live = true;
    loadDungeonFacts(id).then(
      (f) => live && setFacts(f),
      (err: unknown) => console.warn("⚠️ Donjon de l'interruption illisible :", err),
    );
    return () => {
      live = false;
    };
  }, [id]);
  return facts;
}

/** Until the map shows the place: the entrance's coordinates and the travel command to copy. */
function DungeonPlace({ facts, reason, mapId }: { facts: DungeonFacts; reason: string; mapId: number | null }) {
  const t = useT();
  const [copied, setCopied] = useState(false);
  const room = reason === "dungeon_unreachable" ? null : roomLabel(facts, mapId);
  const roomNames = useGameTextMap(room && "nameId" in room ? [room.nameId] : []);
  if (reason === "dungeon_unreachable") {
    if (!facts.entrance) return null;
    const command = travelCommand(facts.entrance.x, facts.entrance.y);
    return (
      <div className="dungeon-place" data-testid="dungeon-entrance">
        <span>
          {t("interrupt.dungeon.entrance")} · {facts.entrance.x}, {facts.entrance.y}
        </span>
        <button
          type="button"
          data-testid="dungeon-copy-travel"
          onClick={() => void navigator.clipboard?.writeText(command).then(() => setCopied(true), () => setCopied(false))}
        >
          {t("interrupt.dungeon.copyTravel", { command })}
        </button>
        {copied && <small role="status">{t("interrupt.dungeon.copied")}</small>}
      </div>
    );
  }
  if (!room) return null;
  const label = "nameId" in room ? (roomNames.get(room.nameId) ? shortRoomName(roomNames.get(room.nameId)!) : t("dungeon.view.roomUnnamed")) : t(room.key, room.values);
  return (
    <div className="dungeon-place" data-testid="dungeon-room">
      {label}
    </div>
  );
}

export function InterruptionDialog() {
  const t = useT();
  const s = useBotStore();
  const [gaveUp, setGaveUp] = useState(false);
  useEffect(() => setGaveUp(false), [s.interruptReason, s.interruptSessionId]);
  // Escape sets the dialog aside for this interruption; the live view keeps Continue and Finalise
  const viewOpen = useRunViewStore((r) => r.open);
  const held = `${s.interruptReason}|${s.interruptSessionId}`;
  const [setAside, setSetAside] = useState<string | null>(null);
  const dungeonReason = !!s.interruptReason && (s.interruptReason.startsWith("dungeon_") || s.interruptReason === "no_dungeon_key");
  const facts = useDungeonFacts(dungeonReason ? (s.interruptDungeon?.dungeonId ?? null) : null);
  const dungeonName = useGameTextMap(facts?.nameId != null ? [facts.nameId] : []).get(facts?.nameId ?? -1);
  if (!isInterruptionHeld(s) || s.interruptReason === "error" || s.launcherError || setAside === held) return null;
  const v = interruptView(s);
  const tint = REASONS[v.reason]?.tint;
  const cont = t("execution.continue");
  const rich = (x: Text): ReactNode => {
    const values = Object.fromEntries(Object.entries(x.values ?? {}).map(([k, val]) => [k, val && typeof val === "object" && "key" in val ? t((val as Text).key) : val]));
    return <RichText k={x.key} values={{ continue: cont, ...values, ...(facts && "dungeon" in values ? { dungeon: dungeonName ?? t("dungeon.label") } : {}) }} />;
  };
  const deadline = s.interruptDeadline;
  const resumePending = s.pauseCmdPending === "resume";
  const willGiveUp = !!deadline && !deadline.stops && !deadline.resumes;
  return (
    <DialogShell testId="interrupt-dialog" tone={tint === "red" ? "red" : tint === "amber" ? "amber" : undefined} onCancel={viewOpen ? () => setSetAside(held) : undefined}>
      <DialogTitle data-testid="interrupt-title">{t(v.title.key, v.title.values)}</DialogTitle>
      <p data-testid="interrupt-finding">{rich(v.finding)}</p>
      {facts && <DungeonPlace facts={facts} reason={v.reason} mapId={s.interruptDungeon?.mapId ?? null} />}
      {v.facts.length > 0 && (
        <ul className="facts" data-testid="interrupt-facts">
          {v.facts.map((f) => (
            <li key={`${f.chest}-${f.state}`} className={f.muted ? "muted" : undefined}>
              <b>{t(`interrupt.chests.${f.chest}`)}</b> — {t(`interrupt.chestStates.${f.chest}.${f.state}`)}
            </li>
          ))}
        </ul>
      )}
      {v.steps.length > 0 && (
        <>
          <h3>{t("interrupt.toResume")}</h3>
          <ol className="steps" data-testid="interrupt-steps">
            {v.steps.map((x, i) => (
              <li key={i}>
                {rich(x)}
                {i === 0 && v.choices.length > 0 && (
                  <ul>
                    {v.choices.map((c, j) => (
                      <li key={j}>{rich(c)}</li>
                    ))}
                  </ul>
                )}
              </li>
            ))}
          </ol>
        </>
      )}
      {v.note && !deadline && <p className="note">{t(v.note.key)}</p>}
      {deadline && <Gauge at={deadline.at} neutral={deadline.resumes} label={v.gaugeLabel ? t(v.gaugeLabel.key) : t(deadline.stops ? "interrupt.gauge.stops" : "interrupt.gauge.givesUp")} />}
      <div className="actions">
        {v.reason === "session_expired" ? (
          <button type="button" data-testid="interrupt-finalise" onClick={() => void finalise()}>
            {t("execution.finalise")}
          </button>
        ) : (
          <>
            {willGiveUp ? (
              <button
                type="button"
                data-testid="interrupt-give-up"
                disabled={gaveUp}
                onClick={async () => {
                  setGaveUp(true);
                  if (!(await giveUp())) setGaveUp(false);
                }}
              >
                {t("interrupt.giveUp")}
              </button>
            ) : (
              <button type="button" data-testid="interrupt-finalise" disabled={resumePending} onClick={() => void finalise()}>
                {t("execution.finalise")}
              </button>
            )}
            <button type="button" className="primary" data-testid="interrupt-continue" disabled={resumePending || gaveUp} aria-busy={resumePending} onClick={() => void continueRun()}>
              {cont}
            </button>
          </>
        )}
      </div>
    </DialogShell>
  );
}
