import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../api/backend";
import { resetBotStore, useBotStore } from "../bot/store";
import { createI18n, i18n, setI18n } from "../i18n";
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
