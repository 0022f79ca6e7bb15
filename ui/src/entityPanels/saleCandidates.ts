// What a route may sell besides its resources: the drops of its monsters among the sale
// catalogue's item types, its archmonsters' souls, pouch contents, harvest bags and what the
// account already looted there. Each candidate goes to a house (consumables or souls) whose
// excluded items and pricing are stored apart.
import { useEffect, useState } from "react";
import { backendApi } from "../api/backend";
import type { SaleSettings } from "../settings/records";
import { useItemRefs } from "../stats/itemRefs";
import { itemState, typesFilter, type FilterState } from "./panelRules";

/** The consumable families "others", then harvest bags, loot pouches and the archmonster soul types. */
const OTHER_TYPES = [172, 89, 176, 216, 12, 43, 165, 214, 33, 69, 49, 42, 79, 37, 76, 13, 75, 173, 200, 188, 94, 226, 25, 74, 218, 302, 303, 112, 236, 310, 166] as const;
export const BAG_TYPE = 100;
export const POUCH_TYPE = 184;
const SOUL_TYPES = [83, 259, 327, 328] as const;
export const SALE_ITEM_TYPES: readonly number[] = [...OTHER_TYPES, BAG_TYPE, POUCH_TYPE, ...SOUL_TYPES];
const SOULS = new Set<number>(SOUL_TYPES);

export type SaleHouse = "consumables" | "souls";
export type CandidateFamily = "bags" | "pouches" | "other" | "souls";

export interface SaleCandidatesAnswer {
  dropItemIds: number[];
  /** Soul item → its archmonster. */
  soulMonsters: Map<number, number>;
  pouchContentIds: number[];
  bags: { itemId: number; frName: string }[];
  /** Item → quantity looted on earlier runs of the route. */
  collected: Map<number, number>;
}

// the backend is ours, but its answer still decides what is drawn: bound every list
const MAX_IDS = 5000;
const MAX_NAME = 200;
const itemId = (v: unknown): number | null => (typeof v === "number" && Number.isSafeInteger(v) && v > 0 ? v : null);
const idList = (v: unknown): number[] => (Array.isArray(v) ? [...new Set(v.slice(0, MAX_IDS).flatMap((x) => (itemId(x) === null ? [] : [x as number])))] : []);
const idMap = (v: unknown): Map<number, number> => {
  const out = new Map<number, number>();
  if (!v || typeof v !== "object" || Array.isArray(v)) return out;
  for (const [k, x] of Object.entries(v).slice(0, MAX_IDS)) {
    const id = /^\d{1,15}$/.test(k) ? itemId(Number(k)) : null;
    if (id !== null && typeof x === "number" && Number.isFinite(x)) out.set(id, x);
  }
  return out;
};

/** The answer of `get_sale_candidates`, every part checked; a malformed part reads as empty. */
export function readSaleCandidates(raw: unknown): SaleCandidatesAnswer {
  const a = (raw && typeof raw === "object" ? raw : {}) as Record<string, unknown>;
  const bags = Array.isArray(a.bags)
    ? a.bags.slice(0, MAX_IDS).flatMap((b) => {
        const r = (b ?? {}) as Record<string, unknown>;
        const id = itemId(r.itemId);
        return id === null ? [] : [{ itemId: id, frName: typeof r.frName === "string" ? r.frName.slice(0, MAX_NAME) : "" }];
      })
    : [];
  return { dropItemIds: idList(a.dropItemIds), soulMonsters: idMap(a.soulMonsters), pouchContentIds: idList(a.pouchContentIds), bags, collected: idMap(a.collected) };
}

export interface SaleCandidate {
  itemId: number;
  house: SaleHouse;
  family: CandidateFamily;
  /** Looted on earlier runs of the route, when known. */
  quantity: number | null;
  /** The bag's French name from the answer, used when the item reference has none. */
  fallbackName: string | null;
}

/**
 * The candidates shown, in item order. Souls go to the souls house, everything else to the
 * consumables house. Bags are hidden while bags are opened, pouches while pouches are opened,
 * and items only found inside pouches unless pouches are opened. An item of a bag whose type is
 * unknown counts as a bag.
 */
export function saleCandidates(c: SaleCandidatesAnswer, typeOf: (item: number) => number | undefined, open: Pick<SaleSettings, "openBags" | "openPouches">): SaleCandidate[] {
  const bagNames = new Map(c.bags.map((b) => [b.itemId, b.frName]));
  const direct = new Set([...c.dropItemIds, ...c.soulMonsters.keys(), ...c.collected.keys(), ...bagNames.keys()]);
  const ids = [...new Set([...direct, ...c.pouchContentIds])].sort((a, b) => a - b);
  return ids.flatMap((id): SaleCandidate[] => {
    if (!direct.has(id) && !open.openPouches) return [];
    const type = typeOf(id) ?? (bagNames.has(id) ? BAG_TYPE : undefined);
    const soul = c.soulMonsters.has(id) || (type !== undefined && SOULS.has(type));
    const family: CandidateFamily = soul ? "souls" : type === BAG_TYPE ? "bags" : type === POUCH_TYPE ? "pouches" : "other";
    if ((family === "bags" && open.openBags) || (family === "pouches" && open.openPouches)) return [];
    return [{ itemId: id, house: soul ? "souls" : "consumables", family, quantity: c.collected.get(id) ?? null, fallbackName: bagNames.get(id) || null }];
  });
}

/** The grid id of a candidate (resource types keep their own ids). */
export const candidateKey = (item: number): string => `item:${item}`;

/** The grid state of the route's resource types and the candidates from what the sale leaves out. */
export function saleFilter(routeTypes: readonly string[], candidates: readonly SaleCandidate[], sale: Pick<SaleSettings, "excludedResourceTypes" | "consumables" | "souls">): FilterState {
  const left = [...sale.excludedResourceTypes, ...candidates.filter((c) => sale[c.house].excludedItemIds.includes(c.itemId)).map((c) => candidateKey(c.itemId))];
  return typesFilter([...routeTypes, ...candidates.map((c) => candidateKey(c.itemId))], left);
}

/**
 * What a grid state leaves out: the resource types, and each house's items. Entries for types off
 * the route and items no longer among the candidates stay.
 */
export function saleExclusions(
  routeTypes: readonly string[],
  candidates: readonly SaleCandidate[],
  f: FilterState,
  sale: Pick<SaleSettings, "excludedResourceTypes" | "consumables" | "souls">,
): Pick<SaleSettings, "excludedResourceTypes" | "consumables" | "souls"> {
  const shown = new Set(candidates.map((c) => c.itemId));
  const out = (house: SaleHouse) =>
    [...new Set([...sale[house].excludedItemIds.filter((i) => !shown.has(i)), ...candidates.filter((c) => c.house === house && itemState(f, candidateKey(c.itemId)) !== "selected").map((c) => c.itemId)])].sort((a, b) => a - b);
  return {
    excludedResourceTypes: [...new Set([...sale.excludedResourceTypes.filter((t) => !routeTypes.includes(t)), ...routeTypes.filter((t) => itemState(f, t) !== "selected")])].sort(),
    consumables: { ...sale.consumables, excludedItemIds: out("consumables") },
    souls: { ...sale.souls, excludedItemIds: out("souls") },
  };
}

/** What the sale row's summary counts: the route's resource types left out, and the candidates left out by their house. */
export function saleSummary(routeTypes: readonly string[], candidates: readonly SaleCandidate[], sale: Pick<SaleSettings, "excludedResourceTypes" | "consumables" | "souls">): { types: number; items: number } {
  const types = new Set(sale.excludedResourceTypes);
  return {
    types: new Set(routeTypes).size - new Set(routeTypes.filter((t) => !types.has(t))).size,
    items: new Set(candidates.filter((c) => sale[c.house].excludedItemIds.includes(c.itemId)).map((c) => c.itemId)).size,
  };
}

export interface SaleCandidateView {
  candidates: SaleCandidate[];
  names: Map<number, string>;
}

/**
 * The candidates of a route for the sale block: asked once per route and monster list, then typed
 * and named from the item reference. A failed query logs and shows none.
 */
export function useSaleCandidates(monsterIds: readonly number[] | null, routeSource: string | null, open: Pick<SaleSettings, "openBags" | "openPouches">): SaleCandidateView {
  const [answer, setAnswer] = useState<SaleCandidatesAnswer | null>(null);
  const key = monsterIds && routeSource ? `${routeSource}|${[...monsterIds].sort((a, b) => a - b).join(",")}` : null;
  useEffect(() => {
    setAnswer(null);
    if (key === null || !monsterIds || !routeSource) return;
    let live = true;
    backendApi
      .getSaleCandidates([...new Set(monsterIds)].sort((a, b) => a - b), [...SALE_ITEM_TYPES], routeSource)
      .then((raw) => live && setAnswer(readSaleCandidates(raw)))
      .catch((err: unknown) => {
        console.warn("Objets à vendre indisponibles :", err);
        if (live) setAnswer(null);
      });
    return () => {
      live = false;
    };
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  const ids = answer ? [...new Set([...answer.dropItemIds, ...answer.soulMonsters.keys(), ...answer.collected.keys(), ...answer.bags.map((b) => b.itemId), ...answer.pouchContentIds])].sort((a, b) => a - b) : [];
  const { refs, names } = useItemRefs(ids);
  if (!answer) return { candidates: [], names };
  return { candidates: saleCandidates(answer, (i) => refs.get(i)?.typeId, open), names };
}
