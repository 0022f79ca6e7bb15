import { act, cleanup, fireEvent, render as renderBare, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { I18nextProvider } from "react-i18next";
import { i18n } from "../i18n";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import fr from "../i18n/locales/fr.json";
import { flatten } from "../i18n/parity";
import { useAccountStore } from "../stores/account";
import { useAppStore } from "../stores/app";
import { anchorBox, registerMapLocator } from "./anchors";
import { TUTORIALS } from "./catalogue";
import { FeatureGuide, GUIDES, guideKeys, guideSeenKey, guideTimings } from "./FeatureGuide";
import { clipLeft, panesAround, placeCard, visibleShare } from "./geometry";
import { useTutorialSignals } from "./signals";
import { useTutorialStore } from "./store";
import { blockersOf } from "./host";
import { useBusyStore } from "../maintenance/busy";
import { layerTimings, TutorialLayer } from "./TutorialLayer";
import { TutorialsEntry } from "./TutorialsEntry";

const FR = flatten(fr);
afterEach(cleanup);
const render = (ui: ReactNode) => renderBare(<I18nextProvider i18n={i18n()}>{ui}</I18nextProvider>);
const V = { width: 1280, height: 800 };

describe("texts of the tutorials and guides", () => {
  it("every card and guide text exists in French", () => {
    const keys = TUTORIALS.flatMap((t) => [t.title, ...t.steps.flatMap((s) => [s.title, ...s.body, ...(s.note ?? [])].map((e) => e.key))]);
    keys.push(...GUIDES.flatMap(guideKeys));
    expect(keys.filter((k) => !FR.has(k))).toEqual([]);
  });
});

describe("layer geometry", () => {
  it.each([
    { name: "room on the right", spot: { left: 20, top: 300, width: 100, height: 40 }, side: "right" },
    { name: "target at the right edge", spot: { left: 1100, top: 300, width: 150, height: 40 }, side: "left" },
    { name: "full-width target near the top", spot: { left: 0, top: 10, width: 1280, height: 60 }, side: "bottom" },
    { name: "full-width target at the bottom", spot: { left: 0, top: 600, width: 1280, height: 190 }, side: "top" },
  ])("the card goes where there is room: $name → $side", ({ spot, side }) => {
    const p = placeCard(spot, 200, V);
    expect(p.side).toBe(side);
    expect(p.left).toBeGreaterThanOrEqual(0);
    expect(p.left + 340).toBeLessThanOrEqual(V.width);
    expect(p.top).toBeGreaterThanOrEqual(0);
  });

  it("four panes cover everything but the spotlight", () => {
    const s = { left: 100, top: 200, width: 50, height: 30 };
    const panes = panesAround(s, V);
    const covered = (x: number, y: number) => panes.some((p) => x >= p.left && x < p.left + p.width && y >= p.top && y < p.top + p.height);
    expect(covered(120, 210)).toBe(false);
    for (const [x, y] of [[0, 0], [99, 210], [151, 210], [120, 199], [120, 231], [1279, 799]] as const) expect(covered(x, y)).toBe(true);
  });

  it("clips a target under the expanded sidebar at its edge; counts the visible share", () => {
    expect(clipLeft({ left: 200, top: 0, width: 200, height: 10 }, 240)).toEqual({ left: 240, top: 0, width: 160, height: 10 });
    expect(clipLeft({ left: 300, top: 0, width: 100, height: 10 }, 240).left).toBe(300);
    expect(clipLeft({ left: 200, top: 0, width: 20, height: 10 }, null).left).toBe(200);
    expect(visibleShare({ left: 0, top: 90, width: 10, height: 20 }, { left: 0, top: 0, width: 100, height: 100 })).toBeCloseTo(0.5);
  });

  it("a map cell is present only while the map screen locates it", () => {
    expect(anchorBox("litnegCell")).toBeNull();
    const stop = registerMapLocator({ cellBox: (w, x, y) => (w === 1 && x === -15 && y === -47 ? { left: 400, top: 300, width: 40, height: 20 } : null), onMove: () => () => {} });
    expect(anchorBox("litnegCell")).toEqual({ left: 400, top: 300, width: 40, height: 20 });
    stop();
    expect(anchorBox("litnegCell")).toBeNull();
  });
});

/** Gives elements with a test id a box, as a browser would. */
function layout(boxes: Record<string, DOMRect>) {
  return vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    return boxes[this.dataset.testid ?? ""] ?? new DOMRect(0, 0, 0, 0);
  });
}

function Page({ onToggle }: { onToggle: () => void }) {
  return (
    <div>
      <aside data-testid="app-sidebar">
        <button type="button" data-testid="rail-toggle" onClick={onToggle}>
          »
        </button>
        <button type="button" data-testid="nav-journal">
          Journal
        </button>
      </aside>
      <TutorialLayer />
    </div>
  );
}

describe("tutorial layer", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    useTutorialStore.setState({ active: null, blockers: [] });
    useTutorialSignals.setState({ signals: {} });
    layout({ "app-sidebar": new DOMRect(0, 0, 240, 800), "rail-toggle": new DOMRect(10, 10, 30, 30), "nav-journal": new DOMRect(10, 60, 200, 30) });
  });
  afterEach(() => {
    act(() => useTutorialStore.setState({ active: null }));
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("a do step keeps its target usable inside four panes; a press outside shakes the card", () => {
    let toggles = 0;
    render(<Page onToggle={() => toggles++} />);
    act(() => void useTutorialStore.getState().start("menus"));
    expect(screen.getAllByTestId("tutorial-pane")).toHaveLength(4);
    expect(screen.getByTestId("tutorial-arrow")).toBeTruthy();
    fireEvent.pointerDown(screen.getAllByTestId("tutorial-pane")[1]!);
    expect(screen.getByTestId("tutorial-card").className).toContain("shake");
    act(() => void vi.advanceTimersByTime(layerTimings.shakeMs));
    expect(screen.getByTestId("tutorial-card").className).not.toContain("shake");
    fireEvent.click(screen.getByTestId("rail-toggle"));
    expect(toggles).toBe(1);
  });

  it("Montre-moi moves a ghost cursor and clicks the target at 1,150 ms, then ends at 1,650 ms", () => {
    let toggles = 0;
    render(<Page onToggle={() => (toggles++, useTutorialSignals.getState().set({ sidebarOpen: true }))} />);
    act(() => void useTutorialStore.getState().start("menus"));
    fireEvent.click(screen.getByTestId("tutorial-showme"));
    expect(screen.getByTestId("tutorial-ghost")).toBeTruthy();
    expect(screen.getByTestId("tutorial-showme").textContent).toBe("Regardez…");
    expect(screen.queryByTestId("tutorial-arrow")).toBeNull();
    expect(screen.getByTestId("tutorial-card").textContent).toContain("Regardez la souris.");
    act(() => void vi.advanceTimersByTime(layerTimings.demoPressMs - 1));
    expect(toggles).toBe(0);
    act(() => void vi.advanceTimersByTime(1));
    expect(toggles).toBe(1);
    expect(screen.getByTestId("tutorial-card").textContent).toContain("Bien joué.");
    act(() => void vi.advanceTimersByTime(layerTimings.demoEndMs - layerTimings.demoPressMs));
    expect(screen.queryByTestId("tutorial-ghost")).toBeNull();
    // 1.1 s after the success the see step "journal" comes, with one pane and its button focused
    act(() => void vi.advanceTimersByTime(layerTimings.advanceMs));
    expect(screen.getByTestId("tutorial-card").textContent).toContain("Journal");
    expect(screen.getAllByTestId("tutorial-pane")).toHaveLength(1);
    expect(document.activeElement).toBe(screen.getByTestId("tutorial-next"));
    // Tab stays in the card
    fireEvent.keyDown(window, { key: "Tab" });
    expect(screen.getByTestId("tutorial-card").contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(window, { key: "Tab" });
    fireEvent.keyDown(window, { key: "Tab", shiftKey: true });
    expect(screen.getByTestId("tutorial-card").contains(document.activeElement)).toBe(true);
  });

  it("hides while a dialog outside the layer is open; Escape ends the tutorial", async () => {
    const { container } = render(<Page onToggle={() => {}} />);
    act(() => void useTutorialStore.getState().start("menus"));
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    dialog.dataset.testid = "other-dialog";
    vi.mocked(HTMLElement.prototype.getBoundingClientRect).mockImplementation(function (this: HTMLElement) {
      return this.dataset.testid === "other-dialog" || this.dataset.testid === "rail-toggle" ? new DOMRect(10, 10, 30, 30) : new DOMRect(0, 0, 0, 0);
    });
    await act(async () => void container.appendChild(dialog));
    expect((screen.getByTestId("tutorial-layer") as HTMLElement).hidden).toBe(true);
    await act(async () => dialog.remove());
    expect((screen.getByTestId("tutorial-layer") as HTMLElement).hidden).toBe(false);
    act(() => void fireEvent.keyDown(window, { key: "Escape" }));
    expect(useTutorialStore.getState().active).toBeNull();
    expect(screen.queryByTestId("tutorial-layer")).toBeNull();
  });
});

describe("tutorial host", () => {
  it.each([
    { bot: "stopped", signals: {}, blockers: [] },
    { bot: "running", signals: {}, blockers: ["bot"] },
    { bot: "paused", signals: { sessionOpen: true }, blockers: ["bot", "session"] },
    { bot: "stopped", signals: { entityView: "sequence" }, blockers: ["sequenceView"] },
    { bot: "stopped", signals: { entityView: "circuit" }, blockers: ["circuitView"] },
    { bot: "stopped", signals: { entityView: "place" }, blockers: ["placeView"] },
  ])("bot $bot with $signals → $blockers", ({ bot, signals, blockers }) => expect(blockersOf(bot, signals)).toEqual(blockers));

  it("a bot that starts running ends the tutorial", () => {
    vi.useFakeTimers();
    try {
      layout({ "app-sidebar": new DOMRect(0, 0, 240, 800), "rail-toggle": new DOMRect(10, 10, 30, 30) });
      render(<Page onToggle={() => {}} />);
      act(() => void useTutorialStore.getState().start("menus"));
      expect(screen.getByTestId("tutorial-card")).toBeTruthy();
      act(() => useBusyStore.getState().setBotState("running"));
      expect(useTutorialStore.getState().active).toBeNull();
    } finally {
      act(() => useBusyStore.getState().setBotState("stopped"));
      vi.useRealTimers();
      vi.restoreAllMocks();
    }
  });
});

describe("tutorials entry", () => {
  it("is dimmed with the refusal while the bot runs, and its menu stays shut", () => {
    useTutorialStore.setState({ active: null, blockers: ["bot"] });
    render(<TutorialsEntry />);
    const entry = screen.getByTestId("nav-tutorials");
    expect(entry.getAttribute("title")).toBe("Arrêtez le bot avant de lancer un didacticiel.");
    expect(entry.className).toContain("dimmed");
    fireEvent.click(entry);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("lists the tutorials in catalogue order; choosing one starts it", () => {
    useTutorialStore.setState({ active: null, blockers: [] });
    render(<TutorialsEntry />);
    fireEvent.click(screen.getByTestId("nav-tutorials"));
    const rows = screen.getAllByRole("menuitem") as HTMLButtonElement[];
    expect(rows.map((r) => r.textContent?.trim())).toEqual(["Tour des menus", "Créer une séquence", "Régler la séquence", "Créer un circuit", "Régler le circuit", "Planifier"]);
    fireEvent.click(rows[1]!);
    expect(useTutorialStore.getState().active).toBe("sequence");
    expect(screen.queryByRole("menu")).toBeNull();
    act(() => useTutorialStore.setState({ active: null, blockers: [] }));
  });
});

describe("feature guides", () => {
  const sequence = GUIDES.find((g) => g.id === "sequence")!;
  const planning = GUIDES.find((g) => g.id === "planning")!;
  const store = new Map<string, string>();
  const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => void store.set(k, v) };
  beforeEach(() => {
    vi.useFakeTimers();
    store.clear();
    useTutorialStore.setState({ active: null, blockers: [] });
    useTutorialSignals.setState({ signals: {} });
    useAccountStore.setState({ user: { id: "u1", email: "a@b.c", role: "user" }, isAuthenticated: true });
    useAppStore.setState({ maintenanceShutdown: null });
  });
  afterEach(() => {
    vi.useRealTimers();
    useAccountStore.setState({ user: null, isAuthenticated: false });
  });

  it("opens 300 ms after its screen is used, walks three steps and starts its tutorial", () => {
    render(<FeatureGuide guide={sequence} storage={storage} />);
    act(() => useTutorialSignals.getState().set({ seqEditor: true }));
    act(() => void vi.advanceTimersByTime(guideTimings.openMs - 1));
    expect(screen.queryByTestId("feature-guide-sequence")).toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.getByTestId("feature-guide-sequence").textContent).toContain("Qu'est-ce qu'une séquence ?");
    expect(screen.queryByTestId("guide-back")).toBeNull();
    fireEvent.click(screen.getByTestId("guide-next"));
    expect(screen.getByTestId("feature-guide-sequence").textContent).toContain("2 / 3");
    expect(screen.getByTestId("feature-guide-sequence").querySelector("b")?.textContent).toBe("toutes ses cartes");
    fireEvent.click(screen.getByTestId("guide-next"));
    fireEvent.click(screen.getByTestId("guide-with-tutorial"));
    expect(useTutorialStore.getState().active).toBe("sequence");
    expect(store.get(guideSeenKey("sequence", "u1"))).toBe("1");
    expect(screen.queryByTestId("feature-guide-sequence")).toBeNull();
  });

  it("offers no tutorial while one is refused, and never comes back once seen", () => {
    useTutorialStore.setState({ blockers: ["bot"] });
    const { unmount } = render(<FeatureGuide guide={sequence} storage={storage} />);
    act(() => useTutorialSignals.getState().set({ seqEditor: true }));
    act(() => void vi.advanceTimersByTime(guideTimings.openMs));
    fireEvent.click(screen.getByTestId("guide-next"));
    fireEvent.click(screen.getByTestId("guide-next"));
    expect(screen.queryByTestId("guide-with-tutorial")).toBeNull();
    fireEvent.click(screen.getByTestId("guide-start"));
    unmount();
    render(<FeatureGuide guide={sequence} storage={storage} />);
    act(() => void vi.advanceTimersByTime(guideTimings.openMs * 2));
    expect(screen.queryByTestId("feature-guide-sequence")).toBeNull();
  });

  it("closes when its screen goes or a tutorial starts; the planning guide ends with Commencer; storage errors are ignored", () => {
    const failing = { getItem: () => null, setItem: () => { throw new Error("quota"); } };
    render(<FeatureGuide guide={planning} storage={failing} />);
    act(() => useTutorialSignals.getState().set({ planningOpen: true }));
    act(() => void vi.advanceTimersByTime(guideTimings.openMs));
    expect(screen.getByTestId("feature-guide-planning")).toBeTruthy();
    act(() => void useTutorialStore.setState({ active: "menus" }));
    expect(screen.queryByTestId("feature-guide-planning")).toBeNull();
    act(() => void useTutorialStore.setState({ active: null }));
    act(() => void vi.advanceTimersByTime(guideTimings.openMs));
    fireEvent.click(screen.getByTestId("guide-next"));
    fireEvent.click(screen.getByTestId("guide-next"));
    expect(screen.getByTestId("feature-guide-planning").textContent).toContain("Deux créneaux ne peuvent pas se chevaucher.");
    fireEvent.click(screen.getByTestId("guide-start"));
    expect(screen.queryByTestId("feature-guide-planning")).toBeNull();
    act(() => useTutorialSignals.getState().set({ planningOpen: false }));
  });
});
