import { cleanup, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../api/backend";
import { resetBotStore, useBotStore } from "../bot/store";
import { createI18n, i18n, setI18n } from "../i18n";
import { HuntFollow } from "./HuntLayer";

beforeEach(() => {
  setI18n(createI18n("fr"));
  resetBotStore();
  useBotStore.getState().initExecution();
  setInvoke(async () => null as never);
});
afterEach(cleanup);

const show = (hunt: unknown) => {
  useBotStore.getState().update((e) => ({ ...e, hunt }));
  render(<I18nextProvider i18n={i18n()}><HuntFollow /></I18nextProvider>);
};

describe("the hunt followed clue by clue", () => {
  it("shows the step, the clue under way and one gauge part per announced clue", () => {
    show({ huntId: 1, step: 1, stepCount: 3, clueCount: 3, clues: [{ status: "found", x: 0, y: 0, poiId: 12 }, { status: "current", x: null, y: null, poiId: null }] });
    expect(screen.getByTestId("hunt-stage").textContent).toBe("Étape 1 sur 3");
    expect(screen.getByTestId("hunt-clue-progress").textContent).toBe("Indice 2 / 3");
    expect(screen.getByRole("progressbar").children).toHaveLength(3);
    expect(screen.getByText("Phorreur")).toBeTruthy();
    expect(document.querySelector("img")?.getAttribute("src")).toBe("/hunt-poi/12.webp");
  });

  it.each([
    ["no state yet", null],
    ["a payload that breaks its types", { huntId: "1", step: 1, stepCount: 3 }],
    ["a step without clues", { huntId: 1, step: 1, stepCount: 3, clueCount: 0, clues: [] }],
  ])("waits for the first step with %s", (_name, hunt) => {
    show(hunt);
    expect(screen.getByTestId("hunt-follow-empty").textContent).toContain("En route vers la chasse");
  });

  it.each([
    ["abandon", "Chasse abandonnée"],
    ["tries", "Essais épuisés"],
    [null, "Chasse perdue"],
  ])("a lost hunt (reason %s) reads %s", (reason, text) => {
    show({ huntId: 1, step: 2, stepCount: 3, clueCount: 1, clues: [{ status: "current", x: 1, y: 1, poiId: 3 }], outcome: "lost", reason });
    expect(screen.getByRole("status").textContent).toBe(text);
  });
});
