// The places opened over a mode (hunt spot, dungeon, zaap tour): one open at a time, framed on
// their cell and the view given back on close; their bar with the launch the panel publishes.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetBotStore } from "../bot/store";
import { f8Binding } from "../bot/shortcuts";
import { useDungeonsView } from "../dungeons/open";
import { useHuntView } from "../hunts/open";
import { HUNT_PLACES } from "../hunts/places";
import { createI18n } from "../i18n";
import { setBot, testBackend } from "../routes/testBackend";
import { mapControls } from "../world/controls";
import { recordingCamera } from "./recordingCamera";
import { useZaapTourView } from "../zaapTour/open";
import { useArrival } from "./arrivalRun";
import { forgetFraming } from "./framing";
import { closePlaces, currentPlace, openPlaceOf, showDungeon, showHunt, showZaapTour, usePlaceBar, usePublishPlaceBar, type PlaceBar } from "./places";
import { PlaceTopBar } from "./PlaceTopBar";
import { useTopBarState } from "./MapTopBar";

const i18n = createI18n("fr");
const [CHEST, TOWER] = HUNT_PLACES as [(typeof HUNT_PLACES)[0], (typeof HUNT_PLACES)[0]];

const twoFrames = () => new Promise<void>((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));

let cam: ReturnType<typeof recordingCamera>;
beforeEach(() => {
  resetBotStore();
  setBot("stopped");
  testBackend();
  useHuntView.setState({ placeId: null });
  useDungeonsView.setState({ open: false, dungeonId: null });
  useZaapTourView.setState({ open: false });
  usePlaceBar.setState({ bar: null });
  forgetFraming();
  cam = recordingCamera({ center: [3, 3], zoom: -1 }, 1.5);
  mapControls.camera = cam.camera;
  useArrival.setState({ phase: "ready" });
});
afterEach(() => {
  cleanup();
  mapControls.camera = null;
  useArrival.setState({ phase: "loading" });
});

describe("the open place", () => {
  it.each([
    [null, null, false, null],
    ["treasure-chest", null, false, "hunt"],
    [null, 7, false, "dungeon"],
    [null, null, true, "zaapTour"],
    // the top bar's order decides when more than one is set
    ["treasure-chest", 7, true, "hunt"],
    [null, 7, true, "dungeon"],
  ] as const)("hunt %s, dungeon %s, zaap tour %s: %s", (hunt, dungeon, zaap, place) => expect(openPlaceOf(hunt, dungeon, zaap)).toBe(place));

  it("a spot that cannot be launched only flies the map there, and only while no place is open", () => {
    showHunt(TOWER);
    expect(currentPlace()).toBeNull();
    expect(cam.calls).toEqual([{ kind: "fly", view: { center: [TOWER.coords[0] + 0.5, TOWER.coords[1] + 0.5], zoom: 1.5 }, duration: 0.5 }]);
    showZaapTour();
    showHunt(TOWER);
    expect(cam.calls).toHaveLength(1);
    expect(currentPlace()).toBe("zaapTour");
  });

  it("opening one place closes the other; the same place again does nothing; closing gives the view back", async () => {
    showDungeon(7, [10, 12]);
    expect(currentPlace()).toBe("dungeon");
    expect(cam.calls.at(-1)).toEqual({ kind: "fly", view: { center: [10.5, 12.5], zoom: 1.5 }, duration: 0.5 });
    showHunt(CHEST);
    expect([currentPlace(), useDungeonsView.getState().dungeonId]).toEqual(["hunt", null]);
    const flights = cam.calls.length;
    showHunt(CHEST);
    expect(cam.calls).toHaveLength(flights);
    closePlaces();
    expect(currentPlace()).toBeNull();
    await twoFrames();
    // back where the first place was opened from, not where the second one was
    expect(cam.calls.at(-1)).toEqual({ kind: "set", view: { center: [3, 3], zoom: -1 } });
  });

  it("the map's floor wins over a lower highest zoom; while the map arrives the view is set, not flown", () => {
    cam.camera.maxZoom = () => -3;
    useArrival.setState({ phase: "prepaint" });
    showDungeon(8, [0, 0]);
    expect(cam.calls).toEqual([{ kind: "set", view: { center: [0.5, 0.5], zoom: -2 } }]);
  });
});

function Publisher({ bar }: { bar: PlaceBar | null }) {
  usePublishPlaceBar(bar);
  return null;
}

function Bars({ bar }: { bar: PlaceBar | null }) {
  const state = useTopBarState();
  return (
    <I18nextProvider i18n={i18n}>
      <Publisher bar={bar} />
      <span data-testid="state">{state}</span>
      {(state === "hunt" || state === "dungeon" || state === "zaapTour") && <PlaceTopBar place={state} />}
    </I18nextProvider>
  );
}

describe("the place bar", () => {
  const HOSTILE = "<img src=x onerror=alert(1)>";

  it.each([
    ["hunt", "hunt-close", "Lancer la chasse", () => useHuntView.setState({ placeId: CHEST.id })],
    ["dungeon", "dungeon-close", "Lancer", () => useDungeonsView.setState({ open: true, dungeonId: 7 })],
    ["zaapTour", "zaap-tour-close", "Lancer le tour", () => useZaapTourView.setState({ open: true })],
  ] as const)("%s: the name as text, the launch pill on click and F8, close by %s", (kind, closeId, label, open) => {
    open();
    let launched = 0;
    render(<Bars bar={{ kind, name: HOSTILE, launch: () => launched++, cell: [1, 1] }} />);
    expect(screen.getByTestId("state").textContent).toBe(kind);
    expect(screen.getByTestId("map-topbar").dataset.bar).toBe(kind);
    expect(screen.getByTestId("entity-name").textContent).toBe(HOSTILE);
    expect(document.querySelector("header img")).toBeNull();
    const pill = screen.getByTestId("launch-pill");
    expect(pill.textContent).toContain(label);
    fireEvent.click(pill);
    f8Binding.action?.();
    expect(launched).toBe(2);
    fireEvent.click(screen.getByTestId(closeId));
    expect(currentPlace()).toBeNull();
    expect(screen.getByTestId("state").textContent).toBe("map");
    expect(f8Binding.action).toBeNull();
  });

  it("a place that cannot launch shows the pill disabled with its reason; while the bot runs the session controls take its place", () => {
    useDungeonsView.setState({ open: true, dungeonId: 7 });
    const { rerender } = render(<Bars bar={{ kind: "dungeon", name: "Crypte", launch: null, blockedReason: "Bientôt disponible", cell: null }} />);
    const pill = screen.getByTestId("launch-pill");
    expect([pill.getAttribute("aria-disabled"), pill.title]).toEqual(["true", "Bientôt disponible"]);
    expect(screen.queryByTestId("map-recenter")).toBeNull();
    expect(f8Binding.action).toBeNull();
    act(() => setBot("running"));
    rerender(<Bars bar={{ kind: "dungeon", name: "Crypte", launch: () => {}, cell: null }} />);
    expect(screen.queryByTestId("launch-pill")).toBeNull();
    expect(screen.getByTestId("entity-session-controls")).toBeTruthy();
  });

  it("recentre flies to the place's cell", () => {
    useHuntView.setState({ placeId: CHEST.id });
    render(<Bars bar={{ kind: "hunt", name: "Coffre", launch: null, cell: [4, -2] }} />);
    fireEvent.click(screen.getByTestId("map-recenter"));
    expect(cam.calls.at(-1)).toEqual({ kind: "fly", view: { center: [4.5, -1.5], zoom: 1.5 }, duration: 0.5 });
  });
});
