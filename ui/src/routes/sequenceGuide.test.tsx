import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n";
import { useSequenceBuilderStore, type BuilderStep } from "./builderStore";
import { guideSteps, SequenceGuide } from "./SequenceGuide";
import { setBot, testBackend } from "./testBackend";

const step = (x: number): BuilderStep => ({ map_id: 1000 + x, pos_x: x, pos_y: 0, harvest: true, direction: null, zones: null, level: 0 });
const steps = (n: number) => Array.from({ length: n }, (_, i) => step(i));

beforeEach(() => {
  testBackend();
  setBot("stopped");
  useSequenceBuilderStore.getState().reset();
});
afterEach(cleanup);

describe("the creation guide", () => {
  it.each([
    ["create", "zone", 0, false, "start · close · save"],
    ["create", "free", 1, false, "start✓ · trace · close · save"],
    ["create", "free", 2, false, "start✓ · trace✓ · close! · save"],
    ["create", "free", 3, true, "start✓ · trace✓ · close✓ · save"],
    ["edit", "zone", 2, false, "start✓ · close!"],
    ["edit", "free", 1, false, "start✓ · trace · close"],
  ] as const)("%s, %s mode, %i steps, closed %s: %s", (mode, builderMode, n, loopClosed, expected) => {
    const shown = guideSteps({ mode, builderMode, steps: steps(n), loopClosed }).map((g) => g.key + (g.blocking ? "!" : g.done ? "✓" : ""));
    expect(shown.join(" · ")).toBe(expected);
  });

  it("an open loop of two steps blocks with the three ways to close it; the reset asks first and clears the zones and the route", () => {
    useSequenceBuilderStore.getState().startCreate();
    useSequenceBuilderStore.setState({ builderMode: "free", steps: steps(2), selectedZones: [7], zoneStart: step(0) });
    render(
      <I18nextProvider i18n={i18n()}>
        <SequenceGuide />
      </I18nextProvider>,
    );
    const guide = screen.getByTestId("sequence-guide");
    expect(within(guide).getByTestId("guide-close-blocking").querySelectorAll("li")).toHaveLength(3);
    expect(within(guide).getByTestId("builder-close-loop").textContent).toBe("Relier automatiquement");
    expect(within(guide).getByTestId("builder-length").textContent).toBe("2 / 500 étapes");
    fireEvent.click(within(guide).getByTestId("builder-reset-path"));
    const dialog = screen.getByTestId("builder-reset-dialog");
    expect(useSequenceBuilderStore.getState().steps).toHaveLength(2);
    act(() => void fireEvent.click(within(dialog).getByTestId("builder-reset-confirm")));
    expect(useSequenceBuilderStore.getState()).toMatchObject({ steps: [], selectedZones: [], zoneStart: null });
    expect(screen.queryByTestId("builder-reset-dialog")).toBeNull();
    expect((within(guide).getByTestId("builder-reset-path") as HTMLButtonElement).disabled).toBe(true);
  });
});
