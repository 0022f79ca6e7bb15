import { act, cleanup, render, screen, within } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n, t } from "../i18n";
import { RoutesLayer } from "./RoutesLayer";
import { closeRoutesLibrary, openRoutesLibrary } from "./routesView";
import { setBot, testBackend } from "./testBackend";
import { useWorldmapData } from "./worldmapData";

beforeEach(() => {
  useWorldmapData.getState().resetForAccountSwitch();
  setBot("stopped");
});
afterEach(() => {
  cleanup();
  closeRoutesLibrary();
});

describe("routes library", () => {
  it("shows a row marked unreadable with what reads and its mark, and offers no deletion without an id", async () => {
    testBackend({
      list_sequences: [
        { id: "user_a", name: "Lisible", map_count: 2 },
        { id: "user_b", name: null, map_count: 1, unreadable: true },
        { id: null, name: "<b>sans id</b>", map_count: 0, unreadable: true },
      ],
      get_seasonal_closures: [],
      list_circuits: [{ id: null, name: null, unreadable: true }],
      get_circuit: null,
    });
    openRoutesLibrary();
    render(
      <I18nextProvider i18n={i18n()}>
        <RoutesLayer />
      </I18nextProvider>,
    );
    await act(async () => void (await useWorldmapData.getState().loadCircuits()));
    const sequences = screen.getByTestId("routes-sequences");
    expect(within(sequences).getAllByRole("listitem")).toHaveLength(3);
    expect(within(screen.getByTestId("sequence-user_a")).queryByTestId("routes-unreadable")).toBeNull();
    const unnamed = screen.getByTestId("sequence-user_b");
    expect(unnamed.querySelector(".name")?.textContent).toBe("user_b");
    expect(t("routes.library.unreadable")).not.toBe("routes.library.unreadable");
    expect(within(unnamed).getByTestId("routes-unreadable").textContent).toBe(t("routes.library.unreadable"));
    expect(within(unnamed).getByTestId("delete-sequence-user_b")).toBeTruthy();
    const noId = screen.getByTestId("sequence-unreadable");
    expect(noId.querySelector(".name")?.textContent).toBe("<b>sans id</b>"); // as text, never markup
    expect(noId.querySelector("button")).toBeNull();
    const circuit = screen.getByTestId("circuit-unreadable");
    expect(circuit.querySelector(".name")?.textContent).toBe("—");
    expect(within(circuit).getByTestId("routes-unreadable").getAttribute("title")).toBe(t("routes.library.unreadableTooltip"));
    expect(circuit.querySelector("button")).toBeNull();
  });
});
