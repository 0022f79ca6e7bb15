// The organisation of the five text tables: the sections and their sizes, the plural variants and
// the keys the screens name, checked against the table of sections in textTable.json. Until every
// screen has landed, sections and keys still to come are printed instead of failing; setting
// EVERY_SCREEN_LANDED makes them fail.
import { describe, expect, it } from "vitest";
import { createI18n, translate, LOCALES } from "./index";
import { flatten } from "./parity";
import { TABLES } from "./tables";
import fixture from "./textTable.json";

const EVERY_SCREEN_LANDED = false;
/** Sections whose screens have all landed: their named keys must all be there. */
const COMPLETE_SECTIONS = ["bugReport", "crashReport"];

const table = new Map(fixture.sections as [string, number][]);
const below = fixture.below as Record<string, string>;
const beyond = fixture.beyond as Record<string, string>;
const fr = flatten(TABLES.fr);
const sectionOf = (key: string) => key.split(".")[0]!;
const sizes = new Map<string, number>();
for (const key of fr.keys()) sizes.set(sectionOf(key), (sizes.get(sectionOf(key)) ?? 0) + 1);
const present = (key: string) => fr.has(key) || [...fr.keys()].some((k) => k.startsWith(`${key}_`) || k.startsWith(`${key}.`));

describe("the text table's sections", () => {
  it("every section of each table exists in all five languages", () => {
    for (const lang of LOCALES) {
      const own = new Set([...flatten(TABLES[lang]).keys()].map(sectionOf));
      expect([...sizes.keys()].filter((s) => !own.has(s)), lang).toEqual([]);
    }
  });

  it("a section smaller than the table says why; a section the table lacks names what added it", () => {
    const short = [...sizes].filter(([s, n]) => table.has(s) && n < table.get(s)! && !below[s]).map(([s, n]) => `${s}: ${n} of ${table.get(s)}`);
    expect(short).toEqual([]);
    expect([...sizes.keys()].filter((s) => !table.has(s) && !beyond[s])).toEqual([]);
  });

  it("lists the sections still missing", () => {
    const missing = [...table].filter(([s]) => !sizes.has(s));
    if (missing.length) console.info(`Sections encore absentes (${missing.length}) :\n${missing.map(([s, n]) => `  ${s} ${n}`).join("\n")}`);
    if (EVERY_SCREEN_LANDED) expect(missing).toEqual([]);
    expect(table.size).toBe(79);
    expect([...table.values()].reduce((a, b) => a + b, 0)).toBe(4831);
  });
});

describe("the keys the screens name", () => {
  const quoted = fixture.quotedKeys as string[];
  it("exist in all five languages for the sections whose screens have landed", () => {
    const absent = quoted.filter((k) => !present(k));
    const required = EVERY_SCREEN_LANDED ? absent : absent.filter((k) => COMPLETE_SECTIONS.includes(sectionOf(k)));
    expect(required).toEqual([]);
    if (absent.length) console.info(`Clés nommées encore absentes : ${absent.length} sur ${quoted.length}`);
    expect(quoted.filter((k) => COMPLETE_SECTIONS.includes(sectionOf(k))).length).toBeGreaterThan(20);
  });

  it("'_zero' and '_many' variants exist in every language wherever French has them", () => {
    const variants = [...fr.keys()].filter((k) => /_(zero|many)$/.test(k));
    for (const lang of LOCALES) {
      const own = flatten(TABLES[lang]);
      expect(variants.filter((k) => !own.has(k)), lang).toEqual([]);
    }
  });

  it("a count picks '_zero' at 0, '_one' at 1 and '_other' at 2", () => {
    const key = "activities.harvestTile";
    const tables = fr.has(`${key}_zero`)
      ? TABLES
      : { fr: { activities: { harvestTile_zero: "Aucune récolte", harvestTile_one: "{{count}} récolte", harvestTile_other: "{{count}} récoltes" } } };
    const i18n = createI18n("fr", tables);
    const text = (count: number) => translate(i18n, key, { count });
    expect([text(0), text(1), text(2)]).toEqual([`${i18n.t(`${key}_zero`, { count: 0 })}`, `${i18n.t(`${key}_one`, { count: 1 })}`, `${i18n.t(`${key}_other`, { count: 2 })}`]);
    expect(new Set([text(0), text(1), text(2)]).size).toBe(3);
  });
});
