import { afterEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { gameTextNames, gameTextRows } from "./gameTexts";

afterEach(() => vi.restoreAllMocks());

describe("the game's texts", () => {
  it("asks each id once, keeps rows with a whole-number id, and names them in a language or else in French", async () => {
    const asked: unknown[] = [];
    setInvoke(async (_cmd, args) => {
      asked.push((args as { textIds: number[] }).textIds);
      return [{ textId: 1, fr: "Astrub", en: "Astrub town" }, { textId: 2, fr: "Bonta", en: "  " }, { textId: 3, fr: "" }, { textId: "4", fr: "x" }] as never;
    });
    const names = await gameTextNames([1, 2, 2, 3, 4], "en");
    expect(asked).toEqual([[1, 2, 3, 4]]);
    expect([...names]).toEqual([
      [1, "Astrub town"],
      [2, "Bonta"],
    ]);
    expect(await gameTextNames([], "fr")).toEqual(new Map());
    expect(asked).toHaveLength(1);
  });

  it("a failed read: the rows' reader logs and throws, the names' reader answers none", async () => {
    setInvoke(async () => Promise.reject(new Error("base absente")));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await expect(gameTextRows([1], "⚠️ Noms indisponibles :")).rejects.toThrow("base absente");
    expect(warn).toHaveBeenCalledWith("⚠️ Noms indisponibles :", expect.any(Error));
    warn.mockClear();
    expect(await gameTextNames([1], "fr")).toEqual(new Map());
    expect(warn).not.toHaveBeenCalled();
  });
});
