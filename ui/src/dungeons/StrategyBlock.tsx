// What a dungeon's fights demand: the imposed mechanics the fight sheets know, and the advised
// companions ranked with what they cover (or their role). Shown in the dungeon panel and in the
// gate's dungeon step.
import { useMemo } from "react";
import { i18n, useT, formattingLocale } from "../i18n";
import { useGameTextMap } from "../i18n/gameTexts";
import { companionNameId, strategyOf, useDungeonStrategy, type Advised } from "./strategy";

type Row = Record<string, unknown>;
const isObj = (v: unknown): v is Row => !!v && typeof v === "object" && !Array.isArray(v);

/** The game-text id of a state named by a "state:<name>" cover. */
const stateNameId = (answer: Row | null, name: string): number | null => {
  const id = answer && isObj(answer.states) ? (answer.states as Row)[name] : null;
  return Number.isSafeInteger(id) ? (id as number) : null;
};

/** The reason of an advised companion: its covers as a list, else its role; first letter upper-cased. */
export function advisedReason(a: Advised, t: (k: string, v?: Record<string, unknown>) => string, stateText: (name: string) => string | null, lang: string): string {
  const covers = a.covers.flatMap((c) => {
    if (c.startsWith("state:")) {
      const text = stateText(c.slice(6));
      return text ? [text] : [];
    }
    return i18n().exists(`dungeon.strategy.need.${c}`) ? [t(`dungeon.strategy.need.${c}`)] : [];
  });
  const text = covers.length ? new Intl.ListFormat(formattingLocale(lang), { type: "conjunction" }).format(covers) : a.role && i18n().exists(`dungeon.strategy.role.${a.role}`) ? t(`dungeon.strategy.role.${a.role}`) : "";
  return text ? text.charAt(0).toLocaleUpperCase(lang) + text.slice(1) : "";
}

/** The mechanics the fight sheets name, for a dungeon that is not locked. */
export const shownMechanics = (mechanics: readonly string[], locked: boolean): string[] => (locked ? [] : mechanics.filter((m) => i18n().exists(`fightSheet.${m}`)));

export function StrategyBlock({ dungeonId, locked = false }: { dungeonId: number; locked?: boolean }) {
  const t = useT();
  const answer = useDungeonStrategy((s) => s.answer);
  const strategy = strategyOf(answer, dungeonId);
  const mechanics = shownMechanics(strategy?.mechanics ?? [], locked);
  const advised = strategy?.advised ?? [];
  const ids = useMemo(() => {
    const out: number[] = [];
    for (const a of advised) {
      const n = companionNameId(answer, a.id);
      if (n !== null) out.push(n);
      for (const c of a.covers) if (c.startsWith("state:")) out.push(stateNameId(answer, c.slice(6)) ?? -1);
    }
    return out.filter((x) => x >= 0);
  }, [advised, answer]);
  const texts = useGameTextMap(ids);
  if (!mechanics.length && !advised.length) return null;
  const lang = i18n().language;
  const stateText = (name: string) => texts.get(stateNameId(answer, name) ?? -1) ?? null;
  return (
    <div className="dungeon-strategy" data-testid="dungeon-strategy">
      {mechanics.length > 0 && (
        <>
          <h4>{t("dungeon.strategy.mechanics")}</h4>
          <ul data-testid="dungeon-mechanics">
            {mechanics.map((m) => (
              <li key={m}>{t(`fightSheet.${m}`)}</li>
            ))}
          </ul>
        </>
      )}
      {advised.length > 0 && (
        <>
          <h4>{t("dungeon.strategy.advised")}</h4>
          <ol data-testid="dungeon-advised">
            {advised.map((a, i) => {
              const nameId = companionNameId(answer, a.id);
              const reason = advisedReason(a, t, stateText, lang);
              return (
                <li key={`${a.id}-${i}`}>
                  <span className="rank">{i + 1}</span> {(nameId !== null ? texts.get(nameId) : undefined) ?? t("dungeon.strategy.companion", { id: a.id })}
                  {reason && <small> {reason}</small>}
                </li>
              );
            })}
          </ol>
        </>
      )}
    </div>
  );
}
