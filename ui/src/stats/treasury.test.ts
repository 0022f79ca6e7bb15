import { describe, expect, it } from "vitest";
import { TREASURY_POINTS, treasurySeries } from "./sale";

const b = (place: string, kamas: number, observedAt: number) => ({ place, kamas, observedAt });

describe("the treasury's evolution", () => {
  it.each<[string, ReturnType<typeof b>[], number, { at: number; total: number }[]]>([
    ["sums the latest balance of each place", [b("inventory", 100, 10), b("bank", 1000, 20), b("inventory", 50, 30)], 0, [{ at: 10, total: 100 }, { at: 20, total: 1100 }, { at: 30, total: 1050 }]],
    ["balances before the start count without a point of their own", [b("bank", 500, 5), b("inventory", 10, 15)], 10, [{ at: 15, total: 510 }]],
    ["observations at one instant make one point", [b("bank", 500, 20), b("inventory", 10, 20)], 0, [{ at: 20, total: 510 }]],
    ["unreadable times are left out, in any order given", [b("bank", 7, NaN), b("inventory", 3, 40), b("bank", 2, 30)], 0, [{ at: 30, total: 2 }, { at: 40, total: 5 }]],
    ["nothing observed", [], 0, []],
  ])("%s", (_, balances, since, expected) => {
    expect(treasurySeries(balances, since)).toEqual(expected);
  });

  it("thins a long series to sixty points, keeping the first and the last", () => {
    const long = Array.from({ length: 500 }, (_, i) => b("bank", i, i));
    const s = treasurySeries(long, 0);
    expect(s).toHaveLength(TREASURY_POINTS);
    expect([s[0]!.at, s[s.length - 1]!.at]).toEqual([0, 499]);
    expect(s.every((p, i) => i === 0 || p.at > s[i - 1]!.at)).toBe(true);
  });
});
