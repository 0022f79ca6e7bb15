import { describe, expect, it } from "vitest";
import { i18n } from "../i18n";
import { cardFigureLines, dungeonViewFigures, PENDING_MARK, sessionFigures, type SessionFigureData } from "./cardFigures";
import { PENDING, type EntityFigures } from "./entityFigures";
import { shortDuration, type Translate } from "./format";
import { emptyActivity } from "./loading";
import { readDungeonRun, readHunt } from "./runs";

const t = ((k: string, o?: Record<string, unknown>) => i18n().t(k, o)) as Translate;
const activity = (over: Partial<ReturnType<typeof emptyActivity>> = {}) => ({ ...emptyActivity(), ...over });
const data = (over: Partial<SessionFigureData>): SessionFigureData => ({ row: { id: "s1" }, kind: "sequence", activity: activity(), hunts: undefined, dungeonRuns: undefined, ...over });
const hunt = (o: Record<string, unknown>) => readHunt({ sessionId: "s1", startedAt: "2030-01-01T10:00:00", endedAt: "2030-01-01T10:30:00", ...o })!;
const run = (o: Record<string, unknown>) => readDungeonRun({ sessionId: "s1", dungeonId: 4, startedAt: "2030-01-01T10:00:00", endedAt: "2030-01-01T10:30:00", ...o })!;

describe("one session's figures on its card", () => {
  it.each<[string, SessionFigureData, Partial<EntityFigures> | typeof PENDING]>([
    [
      "a sequence reads its row and its activity's displayed harvest and combat experience",
      data({ row: { id: "s1", played_s: 1800, kamas_value: 1000, loot_value: 200, combat_kamas_won: 300, loop_count: 3 }, activity: activity({ harvests: [{ resourceType: "frêne", displayed: 40 }, { resourceType: "blé", displayed: -5 }], combatTotals: [{ experienceGained: 500 }] }) }),
      { kamasPerHour: 3000, xpPerHour: 1000, resourcesPerHour: 80, unitSeconds: 600, unitsDone: 3, unitsStarted: 3, sessions: 1 },
    ],
    ["without played seconds no rate exists (the duration is not played time)", data({ row: { id: "s1", duration_s: 3600, kamas_value: 1000, loop_count: 2 } }), { kamasPerHour: null, xpPerHour: null, resourcesPerHour: null, unitSeconds: null, unitsStarted: 2 }],
    ["no loop: no time per loop", data({ row: { id: "s1", played_s: 600, loop_count: 0 } }), { unitSeconds: null, unitsStarted: 0 }],
    ["a sequence whose activity is still loading is pending", data({ activity: undefined }), PENDING],
    ["a hunt session waits for its hunts", data({ kind: "hunt", row: { id: "s1", played_s: 600 } }), PENDING],
    [
      "a hunt session counts its hunts (a resumed one once) and adds the hunts' bonus experience",
      data({
        kind: "hunt",
        row: { id: "s1", played_s: 3600, loop_count: 9 },
        activity: activity({ combatTotals: [{ experienceGained: 100 }] }),
        hunts: [
          hunt({ won: false, stepCount: 4, steps: [{ step: 2, outcome: "stuck" }], bonusExperience: 50 }),
          hunt({ startedAt: "2030-01-01T10:40:00", won: true, stepCount: 4, steps: [{ step: 2, outcome: "done" }], bonusExperience: 250 }),
          hunt({ startedAt: "2030-01-01T11:40:00", won: false, stepCount: 3, steps: [{ step: 1, outcome: "lost" }] }),
        ],
      }),
      { unitsStarted: 2, unitsDone: 1, unitSeconds: 1800, xpPerHour: 400 },
    ],
    ["a dungeon session waits for its runs", data({ kind: "dungeon" }), PENDING],
    [
      "a dungeon session sums its runs: net kamas over the runs' time, per dungeon done",
      data({ kind: "dungeon", dungeonRuns: [run({ outcome: "completed", kamasGained: 5000, kamasSpent: 1000, experience: 900 }), run({ startedAt: "2030-01-01T11:00:00", endedAt: "2030-01-01T11:30:00", outcome: "given_up", kamasGained: 0, experience: 300 })] }),
      { kamasPerHour: 4000, xpPerHour: 1200, unitSeconds: 3600, unitsDone: 1, unitsStarted: 2, kamasPerUnit: 4000, xpPerUnit: 1200 },
    ],
    ["a dungeon run without experience leaves the experience unknown", data({ kind: "dungeon", dungeonRuns: [run({ outcome: "completed", experience: null }), run({ outcome: "objective", experience: 10 })] }), { xpPerHour: null, xpPerUnit: null, unitsDone: 2 }],
    ["a dungeon session without runs has no rates and 0 / 0", data({ kind: "dungeon", dungeonRuns: [] }), { kamasPerHour: null, unitSeconds: null, unitsDone: 0, unitsStarted: 0 }],
  ])("%s", (_, input, want) => {
    const got = sessionFigures(input);
    if (want === PENDING) expect(got).toBe(PENDING);
    else expect(got).toMatchObject(want);
  });
});

describe("the four slots of a card", () => {
  const f = (o: Partial<EntityFigures>): EntityFigures => ({ kamasPerHour: null, xpPerHour: null, unitSeconds: null, resourcesPerHour: null, unitsDone: null, unitsStarted: null, sessions: null, kamasPerUnit: null, xpPerUnit: null, ...o });
  it("a hunt place shows its completion as won / started and its tooltips name hunts", () => {
    const lines = cardFigureLines("hunt", f({ kamasPerHour: 12_500, xpPerHour: 800, unitSeconds: 1500, unitsDone: 1, unitsStarted: 3 }), t, { sort: "completed" });
    expect(lines.map((l) => [l.slot, l.text, l.highlighted])).toEqual([
      ["kamasPerHour", "12,5K", false],
      ["xpPerHour", "800", false],
      ["unitSeconds", shortDuration(t, 1500), false],
      ["completion", "1 / 3", true],
    ]);
    expect(lines.map((l) => l.tooltip)).toEqual(["Kamas gagnés par heure, dépenses déduites", "Expérience gagnée par heure", "Durée moyenne d'une chasse", "Chasses gagnées sur chasses commencées"]);
  });

  it("a sequence shows resources per hour; for one session the tooltips say so; the duration sort lights the duration", () => {
    const lines = cardFigureLines("sequence", f({ resourcesPerHour: 1234, unitsStarted: 2 }), t, { ofSession: true, sort: "duration" });
    expect(lines.map((l) => l.slot)).toEqual(["kamasPerHour", "xpPerHour", "unitSeconds", "resourcesPerHour"]);
    expect(lines[3]).toMatchObject({ text: "1,2K", tooltip: "Ressources récoltées par heure, sur cette session", label: "Ressources / heure" });
    expect(lines.filter((l) => l.highlighted).map((l) => l.slot)).toEqual(["unitSeconds"]);
  });

  it.each([
    ["pending", PENDING, [PENDING_MARK, PENDING_MARK, PENDING_MARK, PENDING_MARK], true],
    ["never played", undefined, ["–", "–", "–", "–"], false],
    ["no completed dungeon out of none started", f({ unitsStarted: 0, unitsDone: 0 }), ["–", "–", "–", "–"], false],
  ] as const)("%s", (_, entry, texts, pending) => {
    const lines = cardFigureLines("dungeon", entry, t);
    expect(lines.map((l) => l.text)).toEqual(texts);
    expect(lines.every((l) => l.pending === pending)).toBe(true);
  });
});

describe("a dungeon's own figures", () => {
  it("completion with its share, kamas and experience per dungeon done, time per dungeon", () => {
    const got = dungeonViewFigures({ kamasPerHour: 1, xpPerHour: 1, unitSeconds: 900, resourcesPerHour: null, unitsDone: 3, unitsStarted: 4, sessions: null, kamasPerUnit: 25_000, xpPerUnit: 1_500_000 }, t);
    expect(got.map((x) => x.text)).toEqual(["3 / 4 (75\u00a0%)", "25K", "1,5M", shortDuration(t, 900)]);
    expect(got.map((x) => x.tooltip)).toEqual(["Donjons terminés sur donjons commencés", "Kamas gagnés par donjon terminé, dépenses déduites", "Expérience gagnée par donjon terminé", "Temps passé par donjon terminé"]);
  });

  it("a dungeon with 0 completed runs shows no time and no kamas per dungeon", () => {
    const got = dungeonViewFigures({ kamasPerHour: null, xpPerHour: null, unitSeconds: null, resourcesPerHour: null, unitsDone: 0, unitsStarted: 2, sessions: null, kamasPerUnit: null, xpPerUnit: null }, t);
    expect(got.map((x) => x.text)).toEqual(["0 / 2 (0\u00a0%)", "–", "–", "–"]);
  });
});
