// The hunt catalogue's order: by name with letter sections, by run count, or by a figure of the
// place's hunts (kamas and XP per hour, duration of a hunt, share of hunts won), places without
// the figure last. Sections follow the route catalogue's.
import { compareNames, intoSections, letterOf, runsSection, yieldSection, type Section, type SectionLabel } from "../mapscreen/catalogue";
import type { EntityFigures } from "../stats/entityFigures";

export const HUNT_SORTS = ["alphaAsc", "mostUsed", "leastUsed", "kamasPerHour", "xpPerHour", "duration", "completed"] as const;
export type HuntSort = (typeof HUNT_SORTS)[number];
export const isHuntSort = (v: string): v is HuntSort => (HUNT_SORTS as readonly string[]).includes(v);

export interface HuntItem<P> {
  place: P;
  name: string;
  runs: number;
  /** The place's figures; absent while never played, loading or unreadable. */
  figures?: EntityFigures;
}

/** The share of hunts won, when hunts were started. */
export const wonShare = (f: EntityFigures | undefined): number | null => (f && f.unitsStarted ? Math.min(1, Math.max(0, (f.unitsDone ?? 0) / f.unitsStarted)) : null);

const finite = (v: number | null | undefined): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

function figureOf(f: EntityFigures | undefined, sort: "kamasPerHour" | "xpPerHour" | "duration" | "completed"): number | null {
  if (!f) return null;
  if (sort === "completed") return wonShare(f);
  return finite(sort === "duration" ? f.unitSeconds : f[sort]);
}

function completedSection(v: number | null): SectionLabel {
  if (v === null) return { key: "catalogue.section.neverRun" };
  if (v >= 1) return { key: "catalogue.section.atLeast", values: { min: 100, unit: "completed" } };
  if (v >= 0.5) return { key: "catalogue.section.range", values: { min: 50, max: 100, unit: "completed" } };
  return { key: "catalogue.section.under", values: { max: 50, unit: "completed" } };
}

/** The places in the order of a sort, cut into sections (an unknown sort falls back to A → Z). */
export function huntSections<P>(items: readonly HuntItem<P>[], sort: string): Section<HuntItem<P>>[] {
  const byName = (a: HuntItem<P>, b: HuntItem<P>) => compareNames(a.name, b.name);
  const list = [...items];
  let sectioned: { route: HuntItem<P>; section: SectionLabel }[];
  if (sort === "mostUsed" || sort === "leastUsed") {
    const dir = sort === "mostUsed" ? -1 : 1;
    list.sort((a, b) => dir * (a.runs - b.runs) || byName(a, b));
    sectioned = list.map((route) => ({ route, section: runsSection(route.runs) }));
  } else if (sort === "kamasPerHour" || sort === "xpPerHour" || sort === "duration" || sort === "completed") {
    // the best first (the shortest hunt for the duration); without the figure last, then by name
    const dir = sort === "duration" ? 1 : -1;
    const fig = (x: HuntItem<P>) => figureOf(x.figures, sort);
    list.sort((a, b) => {
      const va = fig(a);
      const vb = fig(b);
      if (va === null || vb === null) return (va === null ? 1 : 0) - (vb === null ? 1 : 0) || byName(a, b);
      return dir * (va - vb) || byName(a, b);
    });
    sectioned = list.map((route) => ({ route, section: sort === "completed" ? completedSection(fig(route)) : yieldSection(sort, fig(route) ?? undefined) }));
  } else {
    list.sort(byName);
    sectioned = list.map((route) => ({ route, section: { key: "letter", values: { letter: letterOf(route.name) } } }));
  }
  return intoSections(sectioned);
}
