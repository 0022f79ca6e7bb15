// The bestiary grid with 5,000 monsters and with 50, alternating three times in one run: the mean
// time of a family click (every member of a family moved at once) and of a search keystroke, each
// until React has committed. The figures are the means with 5,000 over the means with 50.
//   cd ui && npx vitest run --config vitest.grid-bench.config.ts
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { createElement, useState } from "react";
import { I18nextProvider } from "react-i18next";
import { describe, expect, it } from "vitest";
import { createI18n } from "../src/i18n";
import type { FilterState } from "../src/entityPanels/panelRules";
import { TriStateGrid, type GridItem } from "../src/entityPanels/TriStateGrid";

const REPEATS = 40;
const i18n = createI18n("fr");
const SYLLABLES = ["bou", "ftou", "tofu", "lar", "va", "pi", "wa", "bwork", "kra", "mou"];

/** n monsters in families of 25, named from syllables so that searches match a share of them. */
function monsters(n: number): GridItem[] {
  return Array.from({ length: n }, (_, i) => ({
    id: String(i + 1),
    name: `${SYLLABLES[i % 10]}${SYLLABLES[Math.floor(i / 10) % 10]} ${i}`,
    level: 1 + (i % 200),
    family: { id: String(Math.floor(i / 25)), name: `Famille ${SYLLABLES[Math.floor(i / 25) % 10]} ${Math.floor(i / 25)}` },
  }));
}

function Grid({ items }: { items: GridItem[] }) {
  const [state, setState] = useState<FilterState>({ selected: new Set(), excluded: new Set(), none: false });
  return createElement(TriStateGrid, { id: "b", title: "Monstres à combattre", searchLabel: "Rechercher un monstre ou une famille", items, state, allowExclusion: true, onChange: setState });
}

const mean = (xs: readonly number[]) => xs.reduce((a, b) => a + b, 0) / xs.length;

function measure(items: GridItem[]): { click: number[]; search: number[] } {
  render(createElement(I18nextProvider, { i18n }, createElement(Grid, { items })));
  const click: number[] = [];
  const search: number[] = [];
  for (let i = 0; i < REPEATS; i++) {
    const tile = screen.getByTestId(`b-family-${i % 2}`);
    let t0 = performance.now();
    act(() => void fireEvent.click(tile));
    click.push(performance.now() - t0);
    const box = screen.getByTestId("b-search");
    t0 = performance.now();
    act(() => void fireEvent.change(box, { target: { value: SYLLABLES[i % 10]!.slice(0, 1 + (i % 3)) } }));
    search.push(performance.now() - t0);
    act(() => void fireEvent.change(box, { target: { value: "" } }));
  }
  cleanup();
  return { click, search };
}

describe("bestiary grid benchmark", () => {
  it("clicks a family and types a search letter with 5,000 monsters and with 50", () => {
    const few = monsters(50);
    const many = monsters(5000);
    const runs = { click: { few: [] as number[], many: [] as number[] }, search: { few: [] as number[], many: [] as number[] } };
    for (let round = 0; round < 3; round++)
      for (const [items, side] of [[few, "few"], [many, "many"]] as const) {
        const r = measure(items);
        runs.click[side].push(...r.click);
        runs.search[side].push(...r.search);
      }
    const figures = Object.fromEntries(Object.entries(runs).map(([k, r]) => [`ui:bestiary_${k}_5000`, { ours: { ns: mean(r.many) * 1e6 }, baseline: { ns: mean(r.few) * 1e6 } }]));
    const out = process.env.PELLMORA_UI_SCREENS ? join(process.env.PELLMORA_UI_SCREENS, "..", "bestiary-grid-bench.json") : null;
    if (out) writeFileSync(out, JSON.stringify(figures, null, 2));
    for (const [k, r] of Object.entries(runs))
      console.log(`bestiary ${k}: 50 monsters ${mean(r.few).toFixed(2)} ms, 5,000 monsters ${mean(r.many).toFixed(2)} ms (longest ${Math.max(...r.many).toFixed(1)} ms), ratio ${(mean(r.many) / mean(r.few)).toFixed(2)}`);
    expect(runs.click.many.length).toBe(3 * REPEATS);
  }, 240_000);
});
