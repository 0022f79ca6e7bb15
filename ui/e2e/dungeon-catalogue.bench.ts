// The dungeon catalogue with 1,300 dungeons and with 130, alternating in one run: the answer read,
// the grades, the rows named, searched and filtered, and cut into sections for every sort; then
// the rows rendered as the catalogue lists them. The figures are the means with 1,300 over the
// means with 130 (a linear cost gives 10, n log n about 15).
//   cd ui && npx vitest run --config vitest.bench.config.ts dungeon-catalogue
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { computeGrades, DUNGEON_SORTS, matchesSearch, NO_FILTERS, passesFilters, readDungeon, sortedSections, type CatalogueRow, type DungeonRecord } from "../src/dungeons/catalogue";
import { SCREENS } from "./harness";

const NAMES = ["Château", "Grotte", "Antre", "Caverne", "Bibliothèque", "Serre", "Nid", "Repaire"];
/** A `list_dungeons` answer of n dungeons spread over levels 1–200, each with rooms and bosses. */
function answer(n: number): unknown[] {
  return Array.from({ length: n }, (_, i) => ({
    id: i + 1,
    nameId: 10_000 + i,
    level: 1 + ((i * 37) % 200),
    entranceMapId: 500_000 + i,
    worldMap: 1,
    coords: [i % 60, Math.floor(i / 60)],
    zoneNameId: 20_000 + (i % 40),
    rooms: Array.from({ length: 3 + (i % 5) }, (_, r) => ({ mapId: 600_000 + i * 10 + r, rank: r + 1, nameId: null, played: true })),
    bossRoomMapId: 600_000 + i * 10,
    bosses: [{ gfxId: 1000 + (i % 90), monsterIds: [7000 + (i % 90)], nameIds: [30_000 + (i % 90)], lifeMin: 500 + i, lifeMax: 900 + ((i * 13) % 4000) }],
    monsterIds: [8000 + (i % 50), 8100 + (i % 30)],
    keys: [{ itemId: 9000 + i, quantity: 1 }],
  }));
}

function catalogue(raw: unknown[]): number {
  const list = raw.map(readDungeon).filter((d): d is DungeonRecord => d !== null);
  const grades = computeGrades(list);
  const rows: CatalogueRow[] = list.map((d) => ({
    dungeon: d,
    name: `${NAMES[d.id % NAMES.length]} n°${d.id}`,
    zone: `Zone ${d.zoneNameId}`,
    bossNames: [`Boss ${d.bosses[0]!.gfxId}`],
    monsterNames: [],
    families: [d.id % 12],
    grade: grades.get(d.id) ?? null,
  }));
  const shown = rows.filter((r) => matchesSearch(r, "chateau") && passesFilters(r, { ...NO_FILTERS, level: [20, 180], difficulty: [2, 5] }));
  let count = 0;
  for (const sort of DUNGEON_SORTS) {
    const sections = sortedSections(shown, sort);
    const markup = renderToStaticMarkup(
      createElement("ul", null, ...sections.map((s, i) => createElement("li", { key: i }, createElement("h3", null, "text" in s.label ? s.label.text : s.label.key), createElement("ol", null, ...s.rows.map((r) => createElement("li", { key: r.dungeon.id, "data-grade": r.grade }, createElement("strong", null, r.name), createElement("small", null, `${r.zone} · ${r.dungeon.level}`))))))),
    );
    count += markup.length;
  }
  return count;
}

const mean = (xs: number[]) => xs.reduce((a, b) => a + b, 0) / xs.length;

describe("dungeon catalogue benchmark", () => {
  it("reads, grades, filters and lists 1,300 dungeons as it does 130, in proportion", () => {
    const few = answer(130), many = answer(1300);
    const runs = { few: [] as number[], many: [] as number[] };
    for (let i = 0; i < 5; i++) (catalogue(few), catalogue(many)); // warm up
    for (let round = 0; round < 30; round++)
      for (const [side, raw] of [["few", few], ["many", many]] as const) {
        const start = performance.now();
        expect(catalogue(raw)).toBeGreaterThan(0);
        runs[side].push(performance.now() - start);
      }
    const ratio = mean(runs.many) / mean(runs.few);
    mkdirSync(SCREENS, { recursive: true });
    writeFileSync(join(SCREENS, "..", "dungeon-catalogue-bench.json"), JSON.stringify({ "ui:dungeon_catalogue_1300": { ours: { ns: mean(runs.many) * 1e6 }, baseline: { ns: mean(runs.few) * 1e6 } } }, null, 2));
    console.log(`dungeon catalogue: 130 dungeons ${mean(runs.few).toFixed(2)} ms, 1,300 dungeons ${mean(runs.many).toFixed(2)} ms, ratio ${ratio.toFixed(2)}`);
  });
});
