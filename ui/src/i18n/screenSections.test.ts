// The two parts of each text table: together the whole table, apart no shared section, and the
// screens' part made only of sections the table has.
import { describe, expect, it } from "vitest";
import { TABLE_PARTS } from "./index";
import { LOCALES } from "./languages";
import { SCREEN_SECTIONS } from "./screenSections";
import { TABLES } from "./tables";

describe("the text tables' two parts", () => {
  it("name only sections of the French table", () => {
    expect(SCREEN_SECTIONS.filter((s) => !(s in TABLES.fr))).toEqual([]);
  });

  it.each(LOCALES)("%s: the first part and the screens' part make the whole table, with no section in both", async (code) => {
    const [first, screens] = await Promise.all([TABLE_PARTS[code].first(), TABLE_PARTS[code].screens()].map((part) => part.then((m) => m.default as Record<string, unknown>)));
    expect(Object.keys(first).filter((s) => s in screens)).toEqual([]);
    expect(Object.keys(screens).sort()).toEqual(SCREEN_SECTIONS.filter((s) => s in TABLES[code]).sort());
    expect({ ...first, ...screens }).toEqual(TABLES[code]);
  });
});
