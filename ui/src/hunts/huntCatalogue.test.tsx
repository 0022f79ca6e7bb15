import { cleanup, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { createI18n, i18n, setI18n } from "../i18n";
import { resetEntityFiguresForAccountSwitch } from "../stats/entityFigures";
import { useAppStore } from "../stores/app";
import { HuntCatalogue } from "./HuntLayer";

// one played hunt place: two sessions of one hunt each, one won; one hour played, 12,000 kamas
const FIGURES = [{ source_file: "hunt://128452097", kamas_value: 12_000, played_s: 3600, loop_count: 0, experience: 0, sessions: 2, hunt_session_ids: ["s1", "s2"] }];
const HUNTS = [
  { sessionId: "s1", huntId: 1, won: true },
  { sessionId: "s2", huntId: 2, won: false },
];

let failing = false;
beforeEach(() => {
  setI18n(createI18n("fr"));
  resetEntityFiguresForAccountSwitch();
  useAppStore.setState({ selectedWorldId: 1 });
  failing = false;
  setInvoke((async (cmd: string) => {
    if (cmd === "get_entity_figures") {
      if (failing) throw new Error("❌ Erreur lecture chiffres");
      return FIGURES;
    }
    if (cmd === "get_sessions_hunts") return HUNTS;
    return null;
  }) as never);
});
afterEach(cleanup);

const rowFigures = async (placeId: string) => {
  render(<I18nextProvider i18n={i18n()}><HuntCatalogue /></I18nextProvider>);
  const row = (await screen.findAllByTestId("hunt-row")).find((r) => r.dataset.huntId === placeId)!;
  const slots = await vi.waitFor(() => {
    const s = row.querySelector<HTMLElement>('[data-testid="hunt-row-figures"]');
    if (!s || s.getAttribute("aria-busy")) throw new Error("still loading");
    return s;
  });
  return Object.fromEntries([...slots.querySelectorAll<HTMLElement>("[data-slot]")].map((s) => [s.dataset.slot, s.querySelector(".figure-slot-value")!.textContent]));
};

describe("the hunt catalogue's figures", () => {
  it("a played place shows its hunts won of those started and its kamas per hour", async () => {
    const f = await rowFigures("treasure-chest");
    expect(f.completion).toBe("1 / 2");
    expect(f.kamasPerHour).toBe("12K");
  });

  it.each([
    ["a place never played", "travelers-tower", false],
    ["a failed load", "treasure-chest", true],
  ])("%s shows no value, never a pending mark", async (_name, place, fails) => {
    failing = fails;
    const f = await rowFigures(place);
    expect(Object.values(f)).toEqual(["–", "–", "–", "–"]);
  });
});
