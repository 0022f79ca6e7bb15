import { describe, expect, it } from "vitest";
import { cardActions, routeCardOf, type CardLists, type RouteCard } from "./routeCard";
import type { SessionRow } from "./sessions";

const lists: CardLists = {
  sequences: [{ id: "s1", name: "Frênes" }, { id: "s2", name: "Blé" }],
  circuits: [{ id: "c1", name: "Tour" }],
  seasonalSequenceIds: new Set(["s2"]),
  seasonalCircuitIds: new Set(),
  sequencesLoaded: true,
  circuitsLoaded: true,
} as unknown as CardLists;
const row = (extra: Record<string, unknown>): SessionRow => ({ id: "x", ...extra });

describe("a session's card", () => {
  it.each<[string, Record<string, unknown>, Partial<RouteCard>]>([
    ["an existing sequence", { type: "sequence", source_file: "db://s1" }, { kind: "sequence", entityId: "s1", status: "active" }],
    ["a farm run is a sequence", { type: "farm", source_file: "db://s1" }, { kind: "sequence", status: "active" }],
    ["a seasonal sequence is locked", { type: "combat", source_file: "db://s2" }, { kind: "sequence", status: "locked", lockKind: "seasonal" }],
    ["a deleted sequence", { type: "sequence", source_file: "db://gone" }, { kind: "sequence", entityId: "gone", status: "deleted" }],
    ["an existing circuit", { type: "circuit", source_file: "db://c1" }, { kind: "circuit", status: "active" }],
    ["a circuit id among sequences only is deleted", { type: "circuit", source_file: "db://s1" }, { kind: "circuit", status: "deleted" }],
    ["a file route cannot be checked", { type: "farm", source_file: "route_3.json" }, { kind: "sequence", entityId: null, status: null }],
    ["no source", { type: "farm", source_file: null }, { kind: "sequence", entityId: null, status: null }],
    ["a dungeon", { type: "dungeon", dungeon_id: 42 }, { kind: "dungeon", entityId: "42", status: null }],
    ["a hunt place that can be launched", { type: "hunt", source_file: "hunt://128452097" }, { kind: "hunt", entityId: "128452097", status: "active" }],
    ["a hunt place that cannot be launched reads as deleted", { type: "hunt", source_file: "hunt://164496396" }, { kind: "hunt", status: "deleted" }],
    ["a hunt place the list does not know reads as deleted", { type: "hunt", source_file: "hunt://8812" }, { kind: "hunt", entityId: "8812", status: "deleted" }],
    ["a hunt without a place cannot be checked", { type: "hunt", source_file: null }, { kind: "hunt", entityId: null, status: null }],
    ["an unknown type is generic", { type: "other", source_file: "db://s1" }, { kind: null, entityId: null }],
    ["no type is generic", { source_file: "db://s1" }, { kind: null }],
  ])("%s", (_, extra, expected) => {
    expect(routeCardOf(row(extra), lists)).toMatchObject(expected);
  });

  it("says nothing of existence before the lists are loaded", () => {
    const card = routeCardOf(row({ type: "sequence", source_file: "db://gone" }), { ...lists, sequencesLoaded: false });
    expect(card).toMatchObject({ kind: "sequence", entityId: "gone", status: null });
  });
});

describe("a card's actions", () => {
  const card = (status: RouteCard["status"], kind: RouteCard["kind"] = "sequence", entityId: string | null = "s1"): RouteCard => ({ kind, entityId, status, lockKind: null });
  it.each<[string, RouteCard, boolean, { play: boolean; configure: boolean }]>([
    ["active, bot stopped", card("active"), true, { play: true, configure: true }],
    ["active, bot running", card("active"), false, { play: false, configure: true }],
    ["locked: configure only", card("locked", "circuit"), true, { play: false, configure: true }],
    ["deleted: none", card("deleted"), true, { play: false, configure: false }],
    ["unchecked: none", card(null), true, { play: false, configure: false }],
    ["a dungeon card has none here", card("active", "dungeon", "42"), true, { play: false, configure: false }],
  ])("%s", (_, c, stopped, expected) => {
    expect(cardActions(c, stopped)).toEqual(expected);
  });
});
