// The player's figure: shown only on the player's world, level and (inside) shown cells; its
// tooltip names the character as text; the live figure pulses, the last place does not.
import { describe, expect, it } from "vitest";
import { PLAYER_FIGURE, playerCell, playerElement, playerTip, tourFallback, type PlayerSighting, type ShownMap } from "./player";

const at = (x: number, y: number, mapId: number | null = null) => ({ x, y, mapId });
const exterior: ShownMap = { world: 1, level: 0, cells: null };
const caves: ShownMap = { world: 1, level: -1, cells: new Set(["4,0", "5,0"]) };

describe("where the figure stands", () => {
  it.each<[string, PlayerSighting, ShownMap, [number, number] | null]>([
    ["no position: nowhere", { position: null, world: 1, level: 0, cell: [2, 2] }, exterior, null],
    ["in the shown world's exterior", { position: at(2, 2, 42), world: 1, level: 0, cell: [2, 2] }, exterior, [2, 2]],
    ["the world lookup's cell wins over the raw position", { position: at(2, 2, 42), world: 1, level: 0, cell: [3, 1] }, exterior, [3, 1]],
    ["in another world: not drawn", { position: at(2, 2, 42), world: 2, level: 0, cell: [2, 2] }, exterior, null],
    ["inside while the exterior is shown: not drawn", { position: at(4, 0, 500), world: 1, level: -1, cell: [4, 0] }, exterior, null],
    ["on the exterior while a level is shown: not drawn", { position: at(4, 0, 42), world: 1, level: 0, cell: [4, 0] }, caves, null],
    ["inside, on a shown cell", { position: at(4, 0, 500), world: 1, level: -1, cell: [4, 0] }, caves, [4, 0]],
    ["inside, on a cell of another place", { position: at(9, 9, 600), world: 1, level: -1, cell: [9, 9] }, caves, null],
    ["a map not yet placed in a world waits for the lookup", { position: at(2, 2, 42), world: null, level: 0, cell: null }, exterior, null],
    ["a position without a map is the shown exterior's", { position: at(2, 2), world: null, level: 0, cell: null }, exterior, [2, 2]],
    ["a position without a map is not drawn inside", { position: at(4, 0), world: null, level: 0, cell: null }, caves, null],
  ])("%s", (_, sighting, shown, cell) => expect(playerCell(sighting, shown)).toEqual(cell));
});

const say = (key: string) => ({ "playerPosition.tag": "Personnage", "playerPosition.lastPlace": "Dernier emplacement", "playerPosition.unknownPlayer": "Personnage inconnu" })[key] ?? key;

describe("the player's tooltip", () => {
  it.each([
    ["the live name first", { liveName: "Live", syncedName: "Synced" }, "Live"],
    ["else the synced character's", { liveName: "  ", syncedName: "Synced" }, "Synced"],
    ["else unknown", { liveName: null, syncedName: null }, "Personnage inconnu"],
  ])("%s", (_, names, title) => {
    expect(playerTip(say, { cell: [3, -12], ...names })).toEqual({ badge: "Personnage", title, lines: ["[3, -12]"] });
  });

  it("says last place before the cell, and names the other world after it", () => {
    expect(playerTip(say, { cell: [1, 2], lastPlace: true, otherWorld: "Incarnam" }).lines).toEqual(["Dernier emplacement", "[1, 2] · Incarnam"]);
  });
});

describe("the figure's element", () => {
  it("is a 31 × 40 figure named as text, with a halo while live", () => {
    const name = "<img src=x onerror=alert(1)>";
    const e = playerElement(name, { lastPlace: false, passenger: false });
    expect([e.style.width, e.style.height]).toEqual([`${PLAYER_FIGURE.width}px`, `${PLAYER_FIGURE.height}px`]);
    expect(e.getAttribute("aria-label")).toBe(name);
    expect(e.querySelector("img")).toBeNull();
    expect(e.querySelector(".pm-player-halo")).not.toBeNull();
    expect(e.classList.contains("passenger")).toBe(false);
  });

  it("has no halo at the last place, and lets the pointer through as a stack's passenger", () => {
    const e = playerElement("Ana", { lastPlace: true, passenger: true });
    expect(e.querySelector(".pm-player-halo")).toBeNull();
    expect([...e.classList]).toEqual(["pm-player", "last-place", "passenger"]);
  });
});

describe("the zaap tour's stand-in for a lost position", () => {
  const c = { coords: [5, -3] as const, syncedAt: 1_000_000 };
  it.each([
    ["no tour: none", false, c, 1_000_000, null],
    ["no character: none", true, null, 1_000_000, null],
    ["a character without a cell: none", true, { coords: null, syncedAt: 1_000_000 }, 1_000_000, null],
    ["a recent snapshot: the live look", true, c, 1_000_000 + 299_999, false],
    ["an old snapshot: the last-place look", true, c, 1_000_000 + 300_000, true],
  ] as const)("%s", (_, open, character, now, lastPlace) => {
    const f = tourFallback(open, character, now);
    expect(f?.lastPlace ?? null).toBe(lastPlace);
    if (f) expect(playerCell(f.sighting, exterior)).toEqual([5, -3]);
  });
});
