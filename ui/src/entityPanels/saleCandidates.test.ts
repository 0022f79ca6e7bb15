import { describe, expect, it } from "vitest";
import { defaultSaleSettings } from "../settings/records";
import { candidateKey, readSaleCandidates, saleCandidates, saleExclusions, saleFilter, saleSummary, SALE_ITEM_TYPES, type SaleCandidate } from "./saleCandidates";
import { itemState } from "./panelRules";

const ANSWER = readSaleCandidates({
  dropItemIds: [10, 11, 12],
  soulMonsters: { "50": 900 },
  pouchContentIds: [12, 60],
  bags: [{ itemId: 70, frName: "Sac de blé" }],
  collected: { "11": 8, "80": 3 },
});
// 10 an "other" consumable, 11 a pouch, 12 a bag found in drops, 50 a soul, 60 only inside pouches, 70 a bag without reference, 80 looted earlier (unknown type)
const TYPES = new Map([
  [10, 12],
  [11, 184],
  [12, 100],
  [50, 328],
  [60, 43],
]);

describe("the sale candidates", () => {
  it("asks for the catalogue's types in order: the other consumables, bags, pouches, then the soul types", () => {
    expect(SALE_ITEM_TYPES.slice(0, 3)).toEqual([172, 89, 176]);
    expect(SALE_ITEM_TYPES.slice(-6)).toEqual([100, 184, 83, 259, 327, 328]);
    expect(SALE_ITEM_TYPES).toHaveLength(37);
  });

  it.each([
    ["bags and pouches opened: neither shown, pouch contents shown", { openBags: true, openPouches: true }, [[10, "other"], [50, "souls"], [60, "other"], [80, "other"]]],
    ["bags kept closed: bags shown, the referenced-less one as a bag", { openBags: false, openPouches: true }, [[10, "other"], [12, "bags"], [50, "souls"], [60, "other"], [70, "bags"], [80, "other"]]],
    ["pouches kept closed: pouches shown, what only pouches hold hidden", { openBags: true, openPouches: false }, [[10, "other"], [11, "pouches"], [50, "souls"], [80, "other"]]],
  ])("%s", (_n, open, expected) => {
    const got = saleCandidates(ANSWER, (i) => TYPES.get(i), open);
    expect(got.map((c) => [c.itemId, c.family])).toEqual(expected);
    expect(got.filter((c) => c.house === "souls").map((c) => c.itemId)).toEqual([50]);
  });

  it("carries the looted quantity and the bag's own name", () => {
    const got = saleCandidates(ANSWER, (i) => TYPES.get(i), { openBags: false, openPouches: false });
    expect(got.find((c) => c.itemId === 11)).toMatchObject({ quantity: 8, fallbackName: null });
    expect(got.find((c) => c.itemId === 70)).toMatchObject({ quantity: null, fallbackName: "Sac de blé" });
  });

  it.each([
    ["nothing", null],
    ["a text", "oops"],
    ["wrong kinds in every part", { dropItemIds: "1", soulMonsters: [1], pouchContentIds: {}, bags: "x", collected: null }],
    ["bad ids", { dropItemIds: [0, -1, 1.5, "2", 2 ** 60], soulMonsters: { "-3": 1, abc: 2, "4": "x" }, bags: [{ itemId: "7" }, null], collected: { "1e3": 4 } }],
  ])("reads %s as empty", (_n, raw) => {
    const a = readSaleCandidates(raw);
    expect([a.dropItemIds, [...a.soulMonsters], a.pouchContentIds, a.bags, [...a.collected]]).toEqual([[], [], [], [], []]);
  });

  it("bounds the lists and the bag names it reads", () => {
    const a = readSaleCandidates({ dropItemIds: Array.from({ length: 6000 }, (_, i) => i + 1), bags: [{ itemId: 1, frName: "x".repeat(5000) }] });
    expect(a.dropItemIds).toHaveLength(5000);
    expect(a.bags[0]!.frName).toHaveLength(200);
  });
});

describe("the items to sell over the houses", () => {
  const candidates = saleCandidates(ANSWER, (i) => TYPES.get(i), { openBags: true, openPouches: true });
  const stored = () => {
    const s = defaultSaleSettings();
    return { ...s, excludedResourceTypes: ["fer", "orge"], consumables: { ...s.consumables, excludedItemIds: [10, 999] }, souls: { ...s.souls, excludedItemIds: [] } };
  };

  it("shows excluded types and items deselected, the rest selected", () => {
    const f = saleFilter(["ble", "orge"], candidates, stored());
    expect(["ble", "orge", candidateKey(10), candidateKey(50)].map((k) => itemState(f, k))).toEqual(["selected", "unselected", "unselected", "selected"]);
  });

  it("writes each house's exclusions apart, keeping entries off the route and off the candidates", () => {
    const s = stored();
    const f = saleFilter(["ble", "orge"], candidates, s);
    const next = new Set(f.selected);
    next.delete(candidateKey(50));
    next.add("orge");
    next.add(candidateKey(10));
    const out = saleExclusions(["ble", "orge"], candidates, { ...f, selected: next }, s);
    expect(out.excludedResourceTypes).toEqual(["fer"]);
    expect(out.consumables.excludedItemIds).toEqual([999]);
    expect(out.souls.excludedItemIds).toEqual([50]);
    expect(out.consumables.pricing).toBe(s.consumables.pricing);
  });
});

describe("the sale row's summary", () => {
  const candidates: SaleCandidate[] = [
    { itemId: 7, house: "consumables", family: "other", quantity: null, fallbackName: null },
    { itemId: 8, house: "souls", family: "souls", quantity: null, fallbackName: null },
  ];
  const sale = (types: string[], consumables: number[], souls: number[]) => {
    const d = defaultSaleSettings();
    return { ...d, excludedResourceTypes: types, consumables: { ...d.consumables, excludedItemIds: consumables }, souls: { ...d.souls, excludedItemIds: souls } };
  };
  it.each([
    ["nothing left out", sale([], [], []), { types: 0, items: 0 }],
    ["a route type and one item per house", sale(["ble"], [7], [8]), { types: 1, items: 2 }],
    ["types off the route and items no longer offered do not count", sale(["fer"], [99], []), { types: 0, items: 0 }],
    ["an item counts in its own house only", sale([], [8], [7]), { types: 0, items: 0 }],
  ])("%s", (_n, s, expected) => expect(saleSummary(["ble", "orge"], candidates, s)).toEqual(expected));
});
