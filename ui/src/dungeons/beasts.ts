// The bestiary as the dungeon screens read it: monsters by id with their name text ids, the name
// texts, and the races' names. Loaded once through the shared bestiary cache.
import { useEffect, useState } from "react";
import { textIn, type GameTextRow } from "../i18n/gameTexts";
import { bestiary } from "../world/pointSources";
import type { FamilyMonster } from "./catalogue";

export type Beasts = { byId: Map<number, FamilyMonster & { nameId: number | null }>; texts: Map<number, GameTextRow>; raceName: Map<number, number | null> };

export function useBeasts(): Beasts | null {
  const [b, setB] = useState<Beasts | null>(null);
  useEffect(() => {
    let live = true;
    void bestiary().then((x) => {
      if (live && x) setB({ byId: new Map(x.monsters.map((m) => [m.id, m])), texts: x.texts, raceName: new Map(x.races.map((r) => [r.id, r.nameId])) });
    });
    return () => {
      live = false;
    };
  }, []);
  return b;
}

/** A monster's name in the language, or "" while it is not known. */
export function beastName(beasts: Beasts | null, id: number, lang: string): string {
  const nameId = beasts?.byId.get(id)?.nameId;
  return nameId != null ? textIn(beasts!.texts.get(nameId), lang) : "";
}
