// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../api/backend";
import { i18n } from "../i18n";
import type { CombatRecord } from "./combat";
import { HuntsView } from "./RunViews";
import { groupHunts } from "./runs";

const EVIL = "<img src=x onerror=alert(1)>";
afterEach(cleanup);
beforeEach(() =>
  setInvoke((async (cmd: string, args: Record<string, unknown>) => {
    if (cmd === "list_game_texts") return (args.textIds as number[]).map((id) => ({ textId: id, fr: id === 900 ? `Statue ${EVIL}` : id === 901 ? "Coffre doré" : id === 902 ? EVIL : "Plume" }));
    if (cmd === "list_items_refdata") return (args.itemIds as number[]).map((itemId) => ({ itemId, typeId: 1, categoryId: 2, nameId: itemId === 40 ? 901 : itemId === 41 ? 902 : 903 }));
    return [];
  }) as never),
);

const hunt = {
  sessionId: "h1",
  startedAt: "2026-01-01T10:00:00",
  endedAt: "2026-01-01T10:20:00",
  won: true,
  step: 2,
  stepCount: 2,
  retries: 1,
  steps: [{ step: 1, outcome: "ok" }, { step: 2, outcome: "ok", reason: "fight" }],
  clues: [
    { step: 1, x: 3, y: -4, poiId: 12, nameId: 900 },
    { step: 1, x: 4, y: -4, poiId: 13, nameId: null },
    { step: 2, x: 5, y: -4, poiId: null, nameId: null },
    { step: 2, x: 6, y: -4, poiId: 14, nameId: null, unknown: true },
  ],
  walked: [{ mapId: 1 }],
  bonusExperience: 50,
  chestItemId: 40,
  chestOpened: true,
  reward: [{ itemId: 41, quantity: 2 }],
};
const final = { combatId: 7, sessionId: "h1", startedAt: new Date(2026, 0, 1, 10, 15).getTime(), experienceGained: 100, turns: 6, lifeStart: 900, lifeEnd: 350, monsters: [], loot: [{ itemId: 42, quantity: 3, kamas: 120, resourceType: null }] } as unknown as CombatRecord;

describe("the hunt by hunt table, unfolded", () => {
  it("names each clue (game text, else its rank in the step; the guardian; unreadable) with its picture, lists the chest's items and the final combat's loot, all as text", async () => {
    const runs = groupHunts([hunt], ["h1"]).get("h1")!;
    const { container } = render(
      <I18nextProvider i18n={i18n()}>
        <HuntsView input={{ sessions: [{ id: "h1", runs, combats: [final] }], loading: false }} />
      </I18nextProvider>,
    );
    fireEvent.click(screen.getByRole("button", { expanded: false }));
    const clues = () => [...screen.getByTestId("stats-hunt-clues").querySelectorAll("li")].map((li) => li.textContent);
    await waitFor(() => expect(clues()[0]).toBe(`Statue ${EVIL} · [3, -4]`));
    expect(clues().slice(1)).toEqual(["Indice 2 · [4, -4]", "Phorreur · [5, -4]", "Indice illisible · [6, -4]"]);
    // pictures of the points of interest only, none for the guardian nor an unreadable clue
    expect([...screen.getByTestId("stats-hunt-clues").querySelectorAll("img")].map((i) => i.getAttribute("src"))).toEqual(["/hunt-poi/12.webp", "/hunt-poi/13.webp"]);
    await waitFor(() => expect(screen.getByText("Sorti du Coffre doré")).toBeTruthy());
    expect(screen.getByTestId("stats-hunt-reward").textContent).toBe(`${EVIL} × 2`);
    const finalPart = screen.getByTestId("stats-hunt-final");
    expect(finalPart.textContent).toContain("6 tours");
    expect(finalPart.textContent).toContain("350 / 900");
    expect(finalPart.textContent).toContain("Plume × 3");
    // the bot's and the game's texts never become markup
    expect(container.querySelectorAll("img:not([src^='/hunt-poi/'])")).toHaveLength(0);
  });
});
