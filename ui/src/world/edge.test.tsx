// Edge buttons and map tooltips against a small stand-in for the map: where the player's button
// goes, what a click does, and that every tooltip shows its texts as text.
import { act, fireEvent, render as bare } from "@testing-library/react";
import L from "leaflet";
import type { ReactElement } from "react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n";
import { EdgeIndicators, edgeTargets, panOffset, playerEdge, setEdgeInsets, setEdgeTarget } from "./EdgeIndicators";
import { clearTooltips, hideTooltip, mapTooltips, MapTooltips, showTooltip, TOOLTIP_KINDS, type TooltipKind } from "./tooltips";

const render = (ui: ReactElement) => bare(<I18nextProvider i18n={i18n()}>{ui}</I18nextProvider>);

/** A 1,000 × 600 view whose cell (0, 0) centre is at (500, 300); one cell = 70 × 50 px. */
function fakeMap() {
  const host = document.createElement("div");
  const container = document.createElement("div");
  host.appendChild(container);
  document.body.appendChild(host);
  const handlers = new Map<string, (() => void)[]>();
  let offset = { x: 0, y: 0 };
  const map = {
    getContainer: () => container,
    getSize: () => L.point(1000, 600),
    latLngToContainerPoint: (ll: L.LatLngExpression) => {
      const p = L.latLng(ll);
      return L.point(500 + (p.lng - 35) - offset.x, 300 + (-p.lat - 25) - offset.y);
    },
    on: (names: string, fn: () => void) => names.split(" ").forEach((n) => handlers.set(n, [...(handlers.get(n) ?? []), fn])),
    off: (names: string, fn: () => void) => names.split(" ").forEach((n) => handlers.set(n, (handlers.get(n) ?? []).filter((f) => f !== fn))),
    panBy: vi.fn((d: [number, number]) => {
      offset = { x: offset.x + d[0], y: offset.y + d[1] };
      (handlers.get("move") ?? []).forEach((f) => f());
    }),
    fire: vi.fn(),
  };
  return { map: map as unknown as L.Map & { panBy: typeof map.panBy }, host };
}

afterEach(() => {
  edgeTargets.setState({ targets: {}, insets: { top: 0, right: 0, bottom: 0, left: 0 } });
  clearTooltips();
  document.body.innerHTML = "";
});

describe("the player's edge target", () => {
  it.each([
    ["world unknown: no button", { playerWorld: null, playerLevel: 0, playerCell: [3, 4] as const }, 1, 0, null],
    ["no cell: no button", { playerWorld: 1, playerLevel: 0, playerCell: null }, 1, 0, null],
    ["shown world and level", { playerWorld: 1, playerLevel: 0, playerCell: [3, 4] as const }, 1, 0, { cell: [3, 4], pinned: false }],
    ["another world: pinned", { playerWorld: 2, playerLevel: 0, playerCell: [3, 4] as const }, 1, 0, { cell: [3, 4], pinned: true }],
    ["another level: pinned", { playerWorld: 1, playerLevel: -1, playerCell: [3, 4] as const }, 1, 0, { cell: [3, 4], pinned: true }],
  ])("%s", (_, where, world, level, expected) => {
    expect(playerEdge(where, world, level)).toEqual(expected);
  });

  it("pans a target to the middle of the view within the screen's insets", () => {
    expect(panOffset({ x: 1500, y: 300 }, { width: 1000, height: 600 }, { top: 0, right: 0, bottom: 0, left: 0 })).toEqual({ x: 1000, y: 0 });
    expect(panOffset({ x: 600, y: 300 }, { width: 1000, height: 600 }, { top: 28, right: 350, bottom: 0, left: 0 })).toEqual({ x: 275, y: -14 });
  });
});

describe("edge buttons", () => {
  it("a target inside the view has no button; outside, the button sits on the edge, turned to it, and a click pans there", () => {
    const { map } = fakeMap();
    setEdgeTarget("focus", { cell: [0, 0], identity: "Donjon des Bouftous" });
    const view = render(<EdgeIndicators map={map} flying={() => false} />);
    expect(view.baseElement.querySelector('[data-testid="edge-focus"]')).toBeNull();
    act(() => setEdgeTarget("focus", { cell: [20, 0], identity: "Donjon des Bouftous" }));
    const button = view.baseElement.querySelector<HTMLButtonElement>('[data-testid="edge-focus"]')!;
    expect(button.style.left).toBe(`${1000 - 56}px`);
    expect(button.getAttribute("aria-label")).toBe("Donjon des Bouftous");
    fireEvent.mouseEnter(button);
    const tip = mapTooltips.getState().shown.edgeIndicator!;
    expect(tip.title).toBe("Donjon des Bouftous");
    act(() => button.click());
    expect(map.panBy).toHaveBeenCalledWith([20 * 70, 0]);
    expect(view.baseElement.querySelector('[data-testid="edge-focus"]')).toBeNull();
    expect(mapTooltips.getState().shown.edgeIndicator).toBeUndefined();
  });

  it("the player's button is pinned at the bottom-left while the player is elsewhere, and goes there instead of panning", () => {
    const { map } = fakeMap();
    const goThere = vi.fn();
    setEdgeInsets({ top: 0, right: 0, bottom: 20, left: 10 });
    setEdgeTarget("player", { cell: [0, 0], identity: "Personnage", player: true, pinned: true, onPinned: goThere });
    const view = render(<EdgeIndicators map={map} flying={() => false} />);
    const button = view.baseElement.querySelector<HTMLButtonElement>('[data-testid="edge-player"]')!;
    expect([button.style.left, button.style.top, button.dataset.pinned]).toEqual(["66px", "524px", "true"]);
    expect(button.getAttribute("aria-label")).toBe("Recentrer sur ma position");
    act(() => button.click());
    expect(goThere).toHaveBeenCalledTimes(1);
    expect(map.panBy).not.toHaveBeenCalled();
  });

  it("no button is shown during a flight", () => {
    const { map } = fakeMap();
    setEdgeTarget("focus", { cell: [20, 0], identity: "Loin" });
    const view = render(<EdgeIndicators map={map} flying={() => true} />);
    expect(view.baseElement.querySelector('[data-testid="edge-focus"]')).toBeNull();
  });
});

describe("map tooltips", () => {
  const testId = (kind: string) => (kind === "layer" ? "layer-tooltip" : `tooltip-${kind}`);
  it("every kind shows names as text, and a tooltip near the right edge goes to the left of its point", () => {
    const { map } = fakeMap();
    const markup = `<img src=x onerror="window.__tipRan=1">Zaap`;
    const view = render(<MapTooltips map={map} />);
    for (const kind of TOOLTIP_KINDS) {
      act(() => {
        clearTooltips();
        showTooltip(kind, { anchor: { x: 990, y: 100 }, title: markup, lines: [markup], badge: markup });
      });
      const el = view.baseElement.querySelector<HTMLElement>(`[data-testid="${testId(kind)}"]`)!;
      expect(el.textContent).toContain(markup);
      expect(el.dataset.side).toMatch(/^left-/);
    }
    expect(view.baseElement.querySelector("img")).toBeNull();
    expect((window as unknown as { __tipRan?: number }).__tipRan).toBeUndefined();
    act(() => {
      clearTooltips();
      showTooltip("cell", { anchor: { x: 990, y: 100 }, title: markup });
      showTooltip("cell", { anchor: { x: 990, y: 100 }, title: "autre" });
    });
    const cells = view.baseElement.querySelectorAll('[data-testid="tooltip-cell"]');
    expect([cells.length, cells[0]?.textContent]).toEqual([1, "autre"]);
  });

  it.each([
    { steps: ["cell"], top: "cell" },
    { steps: ["cell", "layer"], top: "layer" },
    { steps: ["layer", "cell"], top: "layer" },
    { steps: ["cell", "layer", "-layer"], top: "cell" },
    { steps: ["layer", "stackSatellite"], top: "stackSatellite" },
    { steps: ["layer", "stackSatellite", "-stackSatellite"], top: "layer" },
    { steps: ["cell", "layer:player", "layer", "-layer:player"], top: "layer" },
    { steps: ["cell", "layer:player", "-layer:player"], top: "cell" },
    { steps: ["-cell"], top: null },
  ])("only one shows, the point's over the cell's: $steps → $top", ({ steps, top }) => {
    const { map } = fakeMap();
    const view = render(<MapTooltips map={map} />);
    act(() => {
      clearTooltips();
      for (const step of steps) {
        const [name, owner] = step.replace(/^-/, "").split(":") as [TooltipKind, string | undefined];
        if (step.startsWith("-")) hideTooltip(name, owner);
        else showTooltip(name, { anchor: { x: 100, y: 100 }, title: step, owner });
      }
    });
    const shown = view.baseElement.querySelectorAll<HTMLElement>('[role="tooltip"]');
    expect(shown).toHaveLength(top ? 1 : 0);
    if (top) expect(shown[0]!.dataset.testid).toBe(testId(top));
  });
});

describe("the cell tooltip", async () => {
  const { cellTooltip, setCellTooltipParts, cellTooltipParts } = await import("./tooltips");
  it("shows the zone over the cell label, or the label alone; the layer in charge adds its parts and makes it rich", () => {
    const { map } = fakeMap();
    const view = render(<MapTooltips map={map} />);
    act(() => showTooltip("cell", cellTooltip(3, -12, { x: 10, y: 10 }, "Plaine des Scarafeuilles", "[3, -12]", null)));
    const tip = () => view.baseElement.querySelector<HTMLElement>('[data-testid="tooltip-cell"]')!;
    expect([tip().querySelector(".zone")!.textContent, tip().querySelector(".cell")!.textContent]).toEqual(["Plaine des Scarafeuilles", "[3, -12]"]);
    expect(tip().style.maxWidth).toBe("280px");
    act(() => showTooltip("cell", cellTooltip(3, -12, { x: 10, y: 10 }, null, "[3, -12]", null)));
    expect(tip().querySelector(".cell.mono")!.textContent).toBe("[3, -12]");
    expect(tip().querySelector(".zone")).toBeNull();
    setCellTooltipParts("builder", { top: () => "Étape 2", extra: (x, y) => `Fer ×${x + y + 12}` });
    act(() => showTooltip("cell", cellTooltip(3, -12, { x: 10, y: 10 }, "Plaine", "[3, -12]", cellTooltipParts.getState().parts)));
    expect([tip().querySelector(".top")!.textContent, tip().querySelector(".extra")!.textContent, tip().style.maxWidth]).toEqual(["Étape 2", "Fer ×3", "320px"]);
    // only the layer in charge lets go of its parts
    setCellTooltipParts("other", null);
    expect(cellTooltipParts.getState().owner).toBe("builder");
    setCellTooltipParts("builder", null);
    expect(cellTooltipParts.getState().parts).toBeNull();
  });
});
