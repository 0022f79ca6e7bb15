import { describe, expect, it } from "vitest";
import { DUNGEON_TOP, dungeonDonut, dungeonTop, type DungeonSums } from "./runs";

const sums = (dungeonId: number, started: number, completed: number, seconds: number, kamasGained: number, kamasSpent: number, experience: number | null): DungeonSums => ({ dungeonId, started, completed, seconds, kamasGained, kamasSpent, experience, fights: 0, fightsWon: 0 });

describe("the dungeons' donut", () => {
  it("keeps the completed dungeons, the most completed first, then by id", () => {
    expect(dungeonDonut([sums(3, 2, 2, 60, 0, 0, 0), sums(1, 5, 0, 60, 0, 0, 0), sums(2, 2, 2, 60, 0, 0, 0), sums(4, 9, 7, 60, 0, 0, 0)])).toEqual([
      { dungeonId: 4, completed: 7 },
      { dungeonId: 2, completed: 2 },
      { dungeonId: 3, completed: 2 },
    ]);
  });
});

describe("the most profitable dungeons", () => {
  const list = [
    sums(1, 2, 2, 3600, 10_000, 2_000, 500), // 8,000 k/h, 500 xp/h
    sums(2, 1, 1, 1800, 5_000, 0, 2_000), // 10,000 k/h, 4,000 xp/h
    sums(3, 3, 0, 0, 0, 0, null), // no time: unknown rates
    sums(4, 0, 0, 0, 0, 0, null), // never started: left out
    sums(5, 1, 0, 3600, 1_000, 0, null), // 1,000 k/h, no experience
  ];
  it.each<[string, "kamas" | "experience", number[]]>([
    ["by kamas per hour, unknown last", "kamas", [2, 1, 5, 3]],
    ["by experience per hour, unknown last then by id", "experience", [2, 1, 3, 5]],
  ])("%s", (_, tab, order) => {
    expect(dungeonTop(list, tab).map((l) => l.dungeonId)).toEqual(order);
  });

  it.each<[string, number, { kamasPerRun: number | null; xpPerRun: number | null }]>([
    ["net kamas and experience per completed run", 1, { kamasPerRun: 4_000, xpPerRun: 250 }],
    ["nothing per run without a completed one", 5, { kamasPerRun: null, xpPerRun: null }],
  ])("%s", (_, id, expected) => {
    expect(dungeonTop(list).find((l) => l.dungeonId === id)).toMatchObject(expected);
  });

  it("shows at most ten dungeons", () => {
    const many = Array.from({ length: 14 }, (_, i) => sums(i + 1, 1, 1, 3600, (i + 1) * 1000, 0, 0));
    const top = dungeonTop(many);
    expect(top).toHaveLength(DUNGEON_TOP);
    expect(top[0]!.dungeonId).toBe(14);
  });
});
