// The tiles that open the facts row of an entity tooltip: one per resource category of the route,
// in the catalogue's order, then the fauna tiles of its monsters (bosses, families, the chip of the
// rare ones, at most three). Every title is plain text.
import { faunaTiles, levelLabel, monsterName, type FaunaTile, type Monster, type Text } from "../mapscreen/bestiary";
import { CATEGORY_GLYPH } from "../mapscreen/categoryGlyphs";
import { RESOURCE_CATEGORIES } from "../mapscreen/resources";
import { textIn } from "../i18n/gameTexts";
import { MISC_FAMILY, type Bestiary } from "./pointSources";

type T = (key: string, values?: Record<string, string | number>) => string;

export interface TipMonster extends Monster {
  icon: string | null;
}

/** What the tiles read from the bestiary: its monsters by id and the name of a family (super-race). */
export interface TipFauna {
  monsters: ReadonlyMap<number, TipMonster>;
  familyName(superRace: number): string | null;
}

export type TipTile =
  | { kind: "category"; key: string; glyph: string; title: string }
  | { kind: "boss" | "family"; monsterId: number; icon: string | null; title: string }
  | { kind: "chip"; label: string; title: string };

/** The bestiary seen as fauna-tile monsters, named in `locale`. */
export function tipFauna(b: Bestiary | null, locale: string): TipFauna {
  const name = (id: number | null | undefined) => (id === null || id === undefined ? null : textIn(b?.texts.get(id), locale) || null);
  const superOf = new Map((b?.races ?? []).map((r) => [r.id, r.superRaceId]));
  const superNames = new Map((b?.superRaces ?? []).map((s) => [s.id, s.nameId]));
  const monsters = new Map<number, TipMonster>(
    (b?.monsters ?? []).map((m) => [
      m.id,
      { id: m.id, lvlMin: m.lvlMin, lvlMax: m.lvlMax, race: m.raceId, superRace: superOf.get(m.raceId) ?? MISC_FAMILY, boss: m.isBoss, archmonster: m.isArchmonster, bounty: false, name: name(m.nameId), icon: m.icon },
    ]),
  );
  return { monsters, familyName: (id) => (id === MISC_FAMILY ? null : name(superNames.get(id))) };
}

const say = (t: T, v: Text | string | null): string | null => (v === null ? null : typeof v === "string" ? v : t(v.key, v.values));
const range = (t: T, list: readonly Monster[]): string | null =>
  list.length ? say(t, levelLabel({ lvlMin: Math.min(...list.map((m) => m.lvlMin)), lvlMax: Math.max(...list.map((m) => m.lvlMax)) })) : null;
const join = (parts: (string | null)[]): string => parts.filter((p): p is string => !!p).join(" · ");

function titleOf(tile: FaunaTile, t: T, fauna: TipFauna): string {
  if (tile.kind === "boss") return join([say(t, monsterName(tile.monster)), say(t, levelLabel(tile.monster))]);
  if (tile.kind === "family") {
    const family = tile.family === MISC_FAMILY ? t("bestiary.miscFamily") : (fauna.familyName(tile.family) ?? t("bestiary.familyUnnamed"));
    return join([family, t("combat.tooltipMonsterCount", { count: tile.count }), say(t, levelLabel({ lvlMin: tile.min, lvlMax: tile.max }))]);
  }
  if (tile.rare) {
    const arch = tile.rare.filter((m) => m.archmonster).length;
    const bounty = tile.rare.filter((m) => m.bounty && !m.archmonster).length;
    return join([arch ? t("combat.tooltipArchmonsterCount", { count: arch }) : null, bounty ? t("combat.tooltipBountyCount", { count: bounty }) : null, range(t, tile.rare)]);
  }
  return tile.hidden.map((h) => titleOf(h, t, fauna)).join(" · ");
}

/** The category tiles of `categories` then the fauna tiles of `monsterIds` (monsters the bestiary lacks are left out). */
export function tipTiles(categories: readonly string[], monsterIds: readonly number[], fauna: TipFauna, t: T): TipTile[] {
  const out: TipTile[] = RESOURCE_CATEGORIES.filter((c) => categories.includes(c)).map((c) => ({ kind: "category", key: c, glyph: CATEGORY_GLYPH[c] ?? "•", title: t(`resourceCategory.${c}`) }));
  const monsters = [...new Set(monsterIds)].flatMap((id) => fauna.monsters.get(id) ?? []);
  for (const tile of faunaTiles(monsters)) {
    const title = titleOf(tile, t, fauna);
    if (tile.kind === "chip") out.push({ kind: "chip", label: `+${tile.count}`, title });
    else out.push({ kind: tile.kind, monsterId: tile.monster.id, icon: (tile.monster as TipMonster).icon ?? null, title });
  }
  return out;
}
