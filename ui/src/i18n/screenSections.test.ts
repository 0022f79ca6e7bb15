// The two parts of each text table: together the whole table, apart no shared section, and the
// screens' part made only of sections the table has.
import { describe, expect, it } from "vitest";
import { LOCALES } from "./languages";
import { SCREEN_SECTIONS } from "./screenSections";
import { TABLES } from "./tables";

const PARTS = {
  fr: [() => import("virtual:texts/fr"), () => import("virtual:texts/fr-screens")],
  en: [() => import("virtual:texts/en"), () => import("virtual:texts/en-screens")],
  es: [() => import("virtual:texts/es"), () => import("virtual:texts/es-screens")],
  de: [() => import("virtual:texts/de"), () => import("virtual:texts/de-screens")],
  pt: [() => import("virtual:texts/pt"), () => import("virtual:texts/pt-screens")],
} as const;

describe("the text tables' two parts", () => {
  it("name only sections of the French table", () => {
    expect(SCREEN_SECTIONS.filter((s) => !(s in TABLES.fr))).toEqual([]);
  });

  it.each(LOCALES)("%s: the first part and the screens' part make the whole table, with no section in both", async (code) => {
    const [first, screens] = await Promise.all(PARTS[code].map((load) => load().then((m) => m.default)));
    expect(Object.keys(first).filter((s) => s in screens)).toEqual([]);
    expect(Object.keys(screens).sort()).toEqual(SCREEN_SECTIONS.filter((s) => s in TABLES[code]).sort());
    expect({ ...first, ...screens }).toEqual(TABLES[code]);
  });
});
