// Names from the game data are shown as text, never as markup.
import { render as bare } from "@testing-library/react";
import type { ReactElement } from "react";
import { I18nextProvider } from "react-i18next";
import { i18n } from "../i18n";
import { describe, expect, it } from "vitest";
import { LevelSelector } from "./LevelSelector";
import { readWorldRef } from "./sources";
import { WorldPanel } from "./WorldPanel";

const render = (ui: ReactElement) => bare(<I18nextProvider i18n={i18n()}>{ui}</I18nextProvider>);
const MARKUP = `<img src=x onerror="window.__ran=1">Île`;

describe("game names in the map's page elements", () => {
  it("shows a markup world name as text in the world panel", () => {
    const refs = [readWorldRef({ worldMap: 1, nature: "monde_ouvert", coverage: "actif" })!, readWorldRef({ worldMap: 2, nature: "dimension", coverage: "actif" })!];
    const view = render(<WorldPanel open onOpenChange={() => {}} recordIds={[1, 2]} refs={refs} shownWorld={1} label={(r) => (r.worldMap === 2 ? MARKUP : "Monde")} locale="fr" onSelect={() => {}} />);
    const row = view.baseElement.querySelector('[data-testid="world-row-2"]')!;
    expect(row.textContent).toContain(MARKUP);
    expect(view.baseElement.querySelector("img")).toBeNull();
    expect((window as unknown as { __ran?: number }).__ran).toBeUndefined();
    view.unmount();
  });
  it("shows a markup place name as text in the level selector", () => {
    const view = render(<LevelSelector level={-1} exteriorLabel="Extérieur" currentLabel={MARKUP} zones={[]} otherZones={[]} onExterior={() => {}} onPlace={() => {}} />);
    expect(view.getByTestId("level-menu").textContent).toContain(MARKUP);
    expect(view.container.querySelector("img")).toBeNull();
    view.unmount();
  });
});
