import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { createI18n, i18n, setI18n } from "../i18n";
import { dungeonFactsOf, roomLabel, shortRoomName, travelCommand } from "../bot/dungeonFacts";
import { resetBotStore, useBotStore } from "../bot/store";
import { InterruptionDialog } from "./InterruptionDialog";

const CATALOGUE = [
  {
    id: 12,
    nameId: 900,
    coords: [-3, 14],
    rooms: [
      { mapId: 1, fightMapId: 11, rank: 2, nameId: null },
      { mapId: 2, fightMapId: 12, rank: 1, nameId: null },
      { mapId: 3, fightMapId: null, rank: 3, nameId: 901 },
      { mapId: 4, fightMapId: null, rank: null, nameId: null },
    ],
  },
];

describe("dungeon facts", () => {
  it("reads the catalogue defensively and labels rooms by rank, own name or none", () => {
    expect(dungeonFactsOf(CATALOGUE, 99)).toBeNull();
    expect(dungeonFactsOf([{ id: 1, coords: { x: 2, y: "3" } }], 1)).toMatchObject({ entrance: null, rooms: [] });
    const facts = dungeonFactsOf(CATALOGUE, 12)!;
    expect(facts.entrance).toEqual({ x: -3, y: 14 });
    expect(travelCommand(facts.entrance!.x, facts.entrance!.y)).toBe("/travel -3,14");
    expect(roomLabel(facts, 11)).toEqual({ key: "interrupt.dungeon.room", values: { index: 2, total: 2 } });
    expect(roomLabel(facts, 2)).toEqual({ key: "interrupt.dungeon.room", values: { index: 1, total: 2 } });
    expect(roomLabel(facts, 3)).toEqual({ nameId: 901 }); // ranked but without a fight map: not counted
    expect(roomLabel(facts, 4)).toEqual({ key: "dungeon.view.roomUnnamed" });
    expect(roomLabel(facts, 77)).toBeNull();
    expect(shortRoomName("Donjon des Bouftous - Salle du Chef")).toBe("Salle du Chef");
  });
});

describe("dungeon interruption dialog", () => {
  let writeText: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    setI18n(createI18n("fr"));
    setInvoke(async (cmd) => {
      if (cmd === "list_dungeons") return CATALOGUE as never;
      if (cmd === "list_game_texts") return [{ textId: 900, fr: "Donjon des <b>Bouftous</b>", en: "Gobball Dungeon" }] as never;
      return null as never;
    });
    resetBotStore();
    writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  });
  afterEach(() => cleanup());

  it("names the dungeon as text, shows the entrance and copies the travel command", async () => {
    useBotStore.getState().setBotState("paused");
    useBotStore.getState().setInterrupted({
      reason: "dungeon_unreachable", blockIndex: null, sessionId: "s", blockName: null,
      inventory: { pods: null, podsMax: null, harvestedSinceDeposit: null }, dungeon: { dungeonId: 12, mapId: null, defeats: null }, deadline: null, chests: [],
    });
    render(<I18nextProvider i18n={i18n()}><InterruptionDialog /></I18nextProvider>);
    const button = await screen.findByTestId("dungeon-copy-travel");
    expect(button.textContent).toBe("Copier « /travel -3,14 »");
    expect(screen.getByTestId("dungeon-entrance").textContent).toContain("Entrée du donjon · -3, 14");
    await vi.waitFor(() => expect(screen.getByTestId("interrupt-finding").textContent).toContain("Donjon des <b>Bouftous</b>"));
    expect(screen.getByTestId("interrupt-finding").querySelectorAll("b").length).toBe(2); // only the text's own emphasis
    await act(async () => void fireEvent.click(button));
    expect(writeText).toHaveBeenCalledWith("/travel -3,14");
    expect(screen.getByRole("status").textContent).toBe("Commande copiée");
  });
});
