// What the combat views name and draw from the game's data: the bestiary as a combat lookup
// (families, grade levels, the archmonster and boss groups), monster and family names and icons,
// and challenge names. Every name is plain text.
import { useEffect, useMemo, useState } from "react";
import { backendApi } from "../api/backend";
import { useAppStore } from "../stores/app";
import { bestiary, type Bestiary } from "../world/pointSources";
import { gameTextRows, textIn, type GameTextRow } from "../i18n/gameTexts";
import { MISC_FAMILY, type CombatLookup, type MonsterInfo } from "./combat";

/** The groups the bestiary view puts first: archmonsters, then bosses. */
export const ARCHMONSTER_FAMILY = -2;
export const BOSS_FAMILY = -3;

export interface CombatNames {
  lookup: CombatLookup;
  /** The same lookup with archmonsters and bosses in their own groups. */
  bestiaryLookup: CombatLookup;
  monsterName(id: number): string | null;
  familyName(raceId: number): string | null;
  icon(monsterId: number): string | null;
  /** The bestiary's monsters of a race, by id. */
  raceMembers(raceId: number): number[];
}

export function combatNames(b: Bestiary | null, locale: string): CombatNames {
  const monsters = new Map<number, Bestiary["monsters"][number]>((b?.monsters ?? []).map((m) => [m.id, m]));
  const races = new Map((b?.races ?? []).map((r) => [r.id, r]));
  const infos = new Map<number, MonsterInfo>();
  for (const m of monsters.values()) infos.set(m.id, { raceId: m.raceId, gradeLevels: m.gradeLevels, isBoss: m.isBoss, isArchmonster: m.isArchmonster });
  const grouped = new Map<number, MonsterInfo>();
  for (const [id, i] of infos) grouped.set(id, { ...i, raceId: i.isArchmonster ? ARCHMONSTER_FAMILY : i.isBoss ? BOSS_FAMILY : i.raceId });
  const byRace = new Map<number, number[]>();
  for (const m of monsters.values()) byRace.set(m.raceId, [...(byRace.get(m.raceId) ?? []), m.id]);
  const name = (nameId: number | null | undefined) => (nameId === null || nameId === undefined ? null : textIn(b?.texts.get(nameId), locale) || null);
  return {
    lookup: { monster: (id) => infos.get(id), summonsFamily: null },
    bestiaryLookup: { monster: (id) => grouped.get(id), summonsFamily: null },
    monsterName: (id) => name(monsters.get(id)?.nameId),
    familyName: (raceId) => (raceId === MISC_FAMILY ? null : name(races.get(raceId)?.nameId)),
    icon: (id) => monsters.get(id)?.icon ?? null,
    raceMembers: (raceId) => byRace.get(raceId) ?? [],
  };
}

/** The bestiary for the combat views (loaded once for the page; an empty lookup meanwhile). */
export function useCombatNames(): CombatNames {
  const locale = useAppStore((s) => s.locale);
  const [b, setB] = useState<Bestiary | null>(null);
  useEffect(() => {
    let live = true;
    void bestiary().then((x) => live && setB(x));
    return () => {
      live = false;
    };
  }, []);
  return useMemo(() => combatNames(b, locale), [b, locale]);
}

// ---- challenges --------------------------------------------------------------------------------

let challengeTexts: Promise<Map<number, string | null>> | null = null;
/** Challenge names by id; a failed read logs, names nothing, and is tried again on the next use. */
export function challengeNames(locale: string): Promise<Map<number, string | null>> {
  challengeTexts ??= (async () => {
    const rows = await backendApi.listChallengesRefdata();
    const list = Array.isArray(rows) ? (rows as Record<string, unknown>[]) : [];
    const nameIds = list.flatMap((r) => (typeof r?.nameId === "number" ? [r.nameId] : []));
    const texts: Map<number, GameTextRow> = await gameTextRows(nameIds, "⚠️ Noms des challenges indisponibles :");
    return new Map(list.flatMap((r) => (typeof r?.challengeId === "number" ? [[r.challengeId, typeof r.nameId === "number" ? textIn(texts.get(r.nameId), locale) || null : null] as [number, string | null]] : [])));
  })().catch((err: unknown) => {
    console.warn("⚠️ Challenges indisponibles, numéros affichés :", err);
    challengeTexts = null;
    return new Map();
  });
  return challengeTexts;
}
export function useChallengeNames(): Map<number, string | null> {
  const locale = useAppStore((s) => s.locale);
  const [names, setNames] = useState<Map<number, string | null>>(new Map());
  useEffect(() => {
    let live = true;
    void challengeNames(locale).then((n) => live && setNames(n));
    return () => {
      live = false;
    };
  }, [locale]);
  return names;
}
