import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { mapHarvestables, itemIconUrl, resetItemSources, setHarvestClock } from "./itemIcons";
import { clearPublicAnswers, PUBLIC_ANSWER_TTL_MS, setPublicClock } from "./publicClient";

let asked: string[] = [];
const answers = new Map<string, () => unknown>();
beforeEach(() => {
  asked = [];
  resetItemSources();
  clearPublicAnswers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  setInvoke((async (cmd: string, args: { name: string }) => {
    if (cmd !== "fetch_item_icon") throw new Error(`Command ${cmd} not found`);
    asked.push(args.name);
    return answers.get(args.name)!();
  }) as never);
});
afterEach(() => {
  vi.restoreAllMocks();
  answers.clear();
});

describe("item icons", () => {
  it("shares one request per name and remembers a found icon", async () => {
    answers.set("303", () => "/cache/icons/303.webp");
    const [a, b] = await Promise.all([itemIconUrl("303"), itemIconUrl("303")]);
    expect(a).toBe(b);
    expect(a).toContain("303.webp");
    await itemIconUrl("303");
    expect(asked).toEqual(["303"]);
  });
  it.each([
    ["a refused name", () => Promise.reject(new Error("❌ Nom d'icône refusé : « ../x »")), 1],
    ["a refused service address", () => Promise.reject("❌ Adresse du service refusée"), 1],
    ["a null answer", () => null, 2],
    ["a network failure", () => Promise.reject(new Error("HTTP 503")), 2],
  ])("after %s asks %s time(s) in two displays", async (_, answer, times) => {
    answers.set("n", answer);
    expect(await itemIconUrl("n")).toBeNull();
    expect(await itemIconUrl("n")).toBeNull();
    expect(asked).toHaveLength(times);
  });
});

describe("harvestables of a map", () => {
  it("keeps a failure as empty for five minutes only, then asks again", async () => {
    let t = 0;
    setHarvestClock(() => t);
    setPublicClock(() => t);
    const fetchMock = vi.spyOn(globalThis, "fetch").mockImplementation(async () => new Response("", { status: 502, statusText: "Bad Gateway" }));
    expect(await mapHarvestables(1000)).toEqual({});
    t += 60_000;
    expect(await mapHarvestables(1000)).toEqual({});
    expect(fetchMock).toHaveBeenCalledTimes(1);
    fetchMock.mockImplementation(async () => new Response(JSON.stringify({ data: [{ id: 1000, details: { "303": 4, bad: "x" } }], total: 1 }), { status: 200 }));
    t += PUBLIC_ANSWER_TTL_MS;
    expect(await mapHarvestables(1000)).toEqual({ "303": 4 });
    t += 10 * PUBLIC_ANSWER_TTL_MS;
    await mapHarvestables(1000);
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });
});
