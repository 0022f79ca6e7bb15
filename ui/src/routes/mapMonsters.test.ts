import { describe, expect, it, vi } from "vitest";
import { clearMapMonsters, monstersOfMaps } from "./mapMonsters";
import { testBackend } from "./testBackend";

describe("map monsters", () => {
  it("asks integer map ids once each, keeps maps without fauna as none, and does not keep a failure", async () => {
    clearMapMonsters();
    const backend = testBackend({ get_map_monsters: { "10": [31, 47] } });
    expect([...(await monstersOfMaps([10, 11, 10]))]).toEqual([[10, [31, 47]], [11, []]]);
    await monstersOfMaps([11, 10]);
    expect(backend.of("get_map_monsters")).toEqual([{ mapIds: [10, 11] }]);
    backend.answers.get_map_monsters = () => {
      throw new Error('invalid type: string "12", expected i64');
    };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect((await monstersOfMaps([12])).size).toBe(0);
    backend.answers.get_map_monsters = { "12": [5] };
    expect((await monstersOfMaps([12])).get(12)).toEqual([5]);
    expect(warn).toHaveBeenCalledWith("⚠️ Monstres des cartes indisponibles :", expect.any(Error));
    warn.mockRestore();
  });
});
