import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../api/backend";
import { resetBotStore, useBotStore } from "../bot/store";
import { createI18n, i18n, setI18n } from "../i18n";
import { emptyFeed, feedPart } from "../bot/liveFeed";
import { SMALL_FIGHT } from "../stats/fightFixture.test-data";
import { EMPTY_BOOK, onHuntReward, onHuntState } from "./bookkeeping";
import { useHuntBook } from "./huntBook";
import { HuntMapCard, HuntReward } from "./HuntMapCard";

const EVIL = "<img src=x onerror=alert(1)>";
beforeEach(() => {
  setI18n(createI18n("fr"));
  resetBotStore();
  useHuntBook.setState({ book: EMPTY_BOOK });
  setInvoke((async (cmd: string, args: Record<string, unknown>) => {
    if (cmd === "list_game_texts") return (args.textIds as number[]).map((id) => ({ textId: id, fr: id === 902 ? EVIL : `Objet ${id}` }));
    if (cmd === "list_items_refdata") return (args.itemIds as number[]).filter((id) => id !== 99).map((itemId) => ({ itemId, typeId: 1, categoryId: 2, nameId: itemId + 900 }));
    return [];
  }) as never);
});
afterEach(cleanup);

const ui = (node: React.ReactNode) => render(<I18nextProvider i18n={i18n()}>{node}</I18nextProvider>);
const state = (extra: Record<string, unknown>) => ({ huntId: 1, step: 1, stepCount: 3, startX: 0, startY: 0, clueCount: 3, ...extra });

describe("the hunt card", () => {
  it("names the chest's first four items with their quantities, then the rest as +N", async () => {
    const items = [1, 2, 99, 4, 5, 6].map((itemId, i) => ({ itemId, quantity: i + 1 }));
    useHuntBook.setState({ book: onHuntReward(EMPTY_BOOK, { opened: true, items }) });
    ui(<HuntReward />);
    await waitFor(() => expect(screen.getAllByTestId("hunt-reward-item")[0].textContent).toBe("Objet 901 × 1"));
    expect(screen.getAllByTestId("hunt-reward-item").map((li) => li.textContent)).toEqual([`Objet 901 × 1`, `${EVIL} × 2`, "Objet n°99 × 3", "Objet 904 × 4"]);
    expect(screen.getByTestId("hunt-reward-more").textContent).toBe("+2");
    expect(screen.getByTestId("hunt-reward").textContent).toContain("Coffre · Ouvert");
    expect(document.querySelector("[data-testid=hunt-reward] img")).toBeNull();
  });

  it("draws the step under way, then a past step the user picks, without the player", () => {
    let book = onHuntState(EMPTY_BOOK, state({ clues: [{ status: "found", x: 1, y: 0, poiId: 3 }, { status: "found", x: 2, y: 0, poiId: 4 }] }), 10);
    book = onHuntState(book, state({ step: 2, startX: 5, startY: 5, clues: [{ status: "current", x: 6, y: 5, poiId: 3 }] }), 20);
    useHuntBook.setState({ book });
    useBotStore.getState().setPlayerPosition({ x: 5, y: 5, mapId: null });
    const { rerender } = ui(<HuntMapCard />);
    expect(screen.getByTestId("hunt-map-leg").dataset.rank).toBe("1");
    expect(screen.getByTestId("hunt-map-player")).toBeTruthy();
    expect(screen.getByRole("img").getAttribute("aria-label")).toBe("Carte de l'étape");
    useHuntBook.setState({ book: { ...book, viewed: 1 } });
    rerender(<I18nextProvider i18n={i18n()}><HuntMapCard /></I18nextProvider>);
    expect(screen.getByTestId("hunt-live-map").dataset.step).toBe("1");
    expect(screen.getByTestId("hunt-map-leg").dataset.rank).toBe("2");
    expect(screen.queryByTestId("hunt-map-player")).toBeNull();
    expect(screen.getByRole("img").getAttribute("aria-label")).toBe("Carte de l'étape 1");
  });

  it("draws nothing before the first state with a position", () => {
    useHuntBook.setState({ book: onHuntState(EMPTY_BOOK, state({ startX: null, startY: null, clues: [] }), 10) });
    ui(<HuntMapCard />);
    expect(screen.queryByTestId("hunt-live-map")).toBeNull();
  });
});

describe("the hunt card in the final fight", () => {
  /** The small recorded fight with its one enemy as this monster; `upTo` moments held. */
  const fightAgainst = (monster: number, upTo = SMALL_FIGHT.moments.length) => {
    const fighters = SMALL_FIGHT.fighters.map((f) => (f.monster ? { ...f, monster: [monster, 1] } : f));
    const part = { ...SMALL_FIGHT, fighters, moments: SMALL_FIGHT.moments.slice(0, upTo), run: "r1", generation: 1, start: 0, room_map_id: 77 };
    useBotStore.setState({ liveFeed: feedPart(emptyFeed(), part) });
  };
  const clue = { status: "current", x: 1, y: 0, poiId: 3 };
  it.each([
    ["the final step against the guardian", state({ step: 3, final: true, clues: [] }), 7024, null, "fight"],
    ["another grade of the guardian", state({ step: 3, final: true, clues: [] }), 7027, null, "fight"],
    ["a last step without clue, unflagged", state({ step: 3, clues: [] }), 7025, null, "fight"],
    ["a fight against another monster on the final step", state({ step: 3, final: true, clues: [] }), 101, null, "map"],
    ["the guardian met before the last step", state({ step: 2, clues: [clue] }), 7024, null, "map"],
    ["a past step the user picks", state({ step: 3, final: true, clues: [] }), 7024, 1, "map"],
  ])("%s", async (_, hunt, monster, viewed, shown) => {
    let book = onHuntState(EMPTY_BOOK, state({ clues: [clue] }), 10);
    book = onHuntState(book, hunt, 20);
    useHuntBook.setState({ book: { ...book, viewed } });
    fightAgainst(monster);
    ui(<HuntMapCard />);
    expect([!!screen.queryByTestId("hunt-live-fight"), !!screen.queryByTestId("hunt-live-map")]).toEqual(shown === "fight" ? [true, false] : [false, true]);
  });

  it("gives the monsters standing and the character's life, and grows with the fight without going back", async () => {
    useHuntBook.setState({ book: onHuntState(EMPTY_BOOK, state({ step: 3, final: true, clues: [] }), 10) });
    fightAgainst(7024, 3);
    ui(<HuntMapCard />);
    const card = await screen.findByTestId("hunt-live-fight");
    expect(screen.getByTestId("hunt-live-fight-standing").textContent).toBe("1 monstre");
    expect(screen.getByTestId("hunt-live-fight-life").textContent).toBe("♥ 500 / 500");
    const before = Number(card.dataset.time);
    act(() => fightAgainst(7024));
    await waitFor(() => expect(screen.getByTestId("hunt-live-fight-standing").textContent).toBe("0 monstre"));
    expect(Number(screen.getByTestId("hunt-live-fight").dataset.time)).toBeGreaterThanOrEqual(before);
  });
});

describe("a fight drawn once its camp is cleared", () => {
  const frame = (alive: number) => ({ fighters: [{ dead: false, present: true }, { dead: false, present: true }], monstersAlive: alive }) as never;
  it.each([
    ["no monster stands: the guardian falls", 0, [null, 7024], [false, true]],
    ["a monster still stands: nothing changes", 1, [null, 7024], [false, false]],
    ["another monster is left as it is", 0, [null, 101], [false, false]],
  ])("%s", async (_, alive, monsters, dead) => {
    const { withCleared } = await import("../stats/LiveFightMap");
    expect(withCleared(frame(alive), monsters, [7024]).fighters.map((f) => f.dead)).toEqual(dead);
  });
});

