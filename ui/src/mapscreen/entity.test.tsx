// The entity bars' rules and the way into and out of a route's view: the name typed, the save
// shortcut, the primary action, and the navigation guard asked on the way in and out.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetBotStore } from "../bot/store";
import { createI18n } from "../i18n";
import { useSequenceBuilderStore } from "../routes/builderStore";
import { registerBuildingGuards } from "../routes/buildingGuards";
import { useCircuitStore } from "../routes/circuitStore";
import { useNavigationGuard } from "../routes/navigationGuard";
import { setBot, testBackend } from "../routes/testBackend";
import { useWorldmapData } from "../routes/worldmapData";
import { isSaveShortcut, judgeName, leaveEntity, NAME_TYPED_MAX, openEntity, openEntityOf, primaryAction, typedName, useViewedSequence } from "./entity";
import { EntityTopBar } from "./EntityTopBar";
import { deletionOffered, EntityMenu } from "./EntityMenu";
import { entityActions } from "./slots";

const i18n = createI18n("fr");
const step = (x: number) => ({ map_id: 100 + x, pos_x: x, pos_y: 0, harvest: true, direction: null, zones: null, level: 0 });
let unregister: () => void;

beforeEach(() => {
  resetBotStore();
  setBot("stopped");
  testBackend();
  useNavigationGuard.setState({ guards: new Map(), pendingAction: null, pendingPrompt: null, pendingRelease: null, pendingProgress: null, exitHolds: 0 });
  unregister = registerBuildingGuards();
  useSequenceBuilderStore.getState().reset();
  useCircuitStore.getState().resetForAccountSwitch();
  useViewedSequence.setState({ id: null });
  useWorldmapData.setState({
    sequences: [
      { id: "ref", name: "Tour de Bonta", is_default: true, map_count: 4 },
      { id: "own", name: "Ma route", map_count: 2 },
    ] as never,
    circuits: [],
  });
});
afterEach(() => {
  unregister();
  cleanup();
});

describe("the name field", () => {
  it.each([
    ["a changed name is committed trimmed", "  Forêt d'Amakna ", "Ma route", { kind: "commit", name: "Forêt d'Amakna" }],
    ["blank keeps the name", "   ", "Ma route", { kind: "unchanged" }],
    ["the same name, spaced, is no change", " Ma route ", "Ma route", { kind: "unchanged" }],
    ["another route's name, whatever its case", "tour de BONTA", "Ma route", { kind: "error", key: "sequence.builderNameDuplicate" }],
    ["over 100 characters", "x".repeat(101), "Ma route", { kind: "error", key: "common.nameTooLong" }],
    ["exactly 100 characters", "y".repeat(100), "Ma route", { kind: "commit", name: "y".repeat(100) }],
  ])("%s", (_, typed, current, verdict) => {
    expect(judgeName(typed, current, ["Tour de Bonta", "Ma route"].filter((n) => n !== current))).toEqual(verdict);
  });

  it("keeps at most 80 typed characters", () => {
    expect(typedName("a".repeat(120))).toHaveLength(NAME_TYPED_MAX);
    expect(typedName("Bois")).toBe("Bois");
  });
});

describe("the save shortcut and the primary action", () => {
  const key = (over: Partial<{ key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }>) => ({ key: "s", ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...over });
  it.each([
    [key({ ctrlKey: true }), false, true],
    [key({ ctrlKey: true, key: "S" }), false, true],
    [key({ metaKey: true }), true, true],
    [key({ ctrlKey: true }), true, false],
    [key({ ctrlKey: true, shiftKey: true }), false, false],
    [key({ ctrlKey: true, altKey: true }), false, false],
    [key({ ctrlKey: true, key: "d" }), false, false],
  ])("%o on mac=%s saves: %s", (e, mac, saves) => expect(isSaveShortcut(e, mac)).toBe(saves));

  it.each([
    ["running", false, false, "session"],
    ["paused", true, false, "session"],
    ["starting", false, true, "session"],
    ["stopped", true, false, "draft"],
    ["stopped", false, false, "launch"],
    ["stopped", false, true, "none"],
  ] as const)("bot %s, draft %s, locked %s: %s", (bot, draft, locked, action) => expect(primaryAction(bot, draft, locked)).toBe(action));

  it.each([
    [{ mode: "edit", editingSequenceId: "own" }, false, null, null, { kind: "sequence", id: "own", draft: true }],
    [{ mode: "create", editingSequenceId: null }, true, "c1", null, { kind: "sequence", id: null, draft: true }],
    [{ mode: "idle", editingSequenceId: null }, true, "c1", null, { kind: "circuit", id: "c1", draft: true }],
    [{ mode: "idle", editingSequenceId: null }, false, null, "ref", { kind: "sequence", id: "ref", draft: false }],
    [{ mode: "idle", editingSequenceId: null }, false, null, null, null],
  ] as const)("open entity of %o, circuit %s", (builder, circuitOpen, circuitId, viewed, open) => expect(openEntityOf(builder, circuitOpen, circuitId, viewed)).toEqual(open));
});

describe("into and out of a route's view", () => {
  it("a reference sequence opens in its view, and leaves without asking", async () => {
    await openEntity("sequence", "ref");
    expect(useViewedSequence.getState().id).toBe("ref");
    expect(useSequenceBuilderStore.getState().mode).toBe("idle");
    await leaveEntity();
    expect(useViewedSequence.getState().id).toBeNull();
  });

  it("unsaved steps ask first on the way in and on the way out; cancelling keeps the draft, confirming leaves", async () => {
    useSequenceBuilderStore.getState().startCreate();
    useSequenceBuilderStore.getState().appendPath([step(0)]);
    await openEntity("sequence", "ref");
    expect(useNavigationGuard.getState().pendingPrompt).toMatchObject({ title: "sequence.unsavedTitle" });
    expect(useViewedSequence.getState().id).toBeNull();
    useNavigationGuard.getState().cancelPending();
    expect(useSequenceBuilderStore.getState().steps).toHaveLength(1);

    await leaveEntity();
    expect(useNavigationGuard.getState().pendingPrompt).not.toBeNull();
    await useNavigationGuard.getState().confirmPending();
    expect(useSequenceBuilderStore.getState().mode).toBe("idle");
  });
});

describe("the entity bar", () => {
  const show = () =>
    render(
      <I18nextProvider i18n={i18n}>
        <EntityTopBar entity={openEntityOf(useSequenceBuilderStore.getState(), false, null, useViewedSequence.getState().id)!} />
      </I18nextProvider>,
    );

  it("a viewed reference sequence offers the launch pill with its name as text; running, the session controls replace it", () => {
    useWorldmapData.setState({ sequences: [{ id: "ref", name: "<b>Bonta</b>", is_default: true, map_count: 4 }] as never });
    useViewedSequence.setState({ id: "ref" });
    show();
    expect(screen.getByTestId("entity-name").textContent).toBe("<b>Bonta</b>");
    expect(screen.getByTestId("launch-pill").textContent).toContain("Lancer la séquence");
    expect(screen.queryByTestId("sequence-enregistrer")).toBeNull();
    act(() => setBot("running"));
    expect(screen.queryByTestId("launch-pill")).toBeNull();
    expect(screen.getByTestId("entity-session-controls")).toBeTruthy();
  });

  it("a new draft: statistics wait for a first save, Ctrl+S is kept from the browser and saves nothing while blocked, names are checked on Enter", () => {
    useSequenceBuilderStore.getState().startCreate();
    const save = vi.spyOn(useSequenceBuilderStore.getState(), "save");
    show();
    expect(screen.getByTestId("entity-stats").getAttribute("title")).toBe("Enregistrez d'abord pour y accéder.");
    expect(screen.queryByTestId("launch-pill")).toBeNull();
    const e = new KeyboardEvent("keydown", { key: "s", ctrlKey: true, cancelable: true });
    window.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
    expect(save).not.toHaveBeenCalled();
    const input = screen.getByTestId("sequence-name-input") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "Tour de Bonta" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(screen.getByRole("alert").textContent).toBe(i18n.t("sequence.builderNameDuplicate"));
    fireEvent.keyDown(input, { key: "Escape" });
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.change(input, { target: { value: "Champs de Cania" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(useSequenceBuilderStore.getState().name).toBe("Champs de Cania");
  });
});

describe("the entity bar's menu", () => {
  const renderMenu = (props: { kind: "sequence" | "circuit"; id: string; name: string; reference: boolean }) =>
    render(
      <I18nextProvider i18n={i18n}>
        <EntityMenu {...props} world={null} />
      </I18nextProvider>,
    );
  const openMenu = async () => {
    const trigger = screen.getByTestId("entity-menu");
    await act(async () => {
      fireEvent.pointerDown(trigger, { button: 0, pointerType: "mouse" });
    });
  };

  it.each([
    ["stopped, an own route", true, false, true],
    ["while the bot runs", false, false, false],
    ["a reference sequence", true, true, false],
  ])("delete offered: %s", (_, stopped, reference, offered) => expect(deletionOffered(stopped, reference)).toBe(offered));

  it("reset asks first, then removes the route's settings and writes its defaults back; delete asks the routes' dialog", async () => {
    const backend = testBackend({ delete_settings: null, save_settings: null });
    const removed: string[] = [];
    entityActions.remove = (kind, id) => removed.push(`${kind}:${id}`);
    renderMenu({ kind: "circuit", id: "c1", name: "<b>Tour</b>", reference: false });
    await openMenu();
    await act(async () => fireEvent.click(await screen.findByTestId("entity-reset")));
    const dialog = await screen.findByTestId("entity-reset-dialog");
    expect(dialog.textContent).toContain("« <b>Tour</b> »");
    expect(backend.of("delete_settings")).toEqual([]);
    await act(async () => fireEvent.click(screen.getByTestId("entity-reset-confirm")));
    await vi.waitFor(() => expect(screen.queryByTestId("entity-reset-dialog")).toBeNull());
    expect(backend.of("delete_settings")).toEqual([{ resourceType: "circuit", resourceId: "c1" }]);
    expect(backend.calls.map((c) => c.cmd)).toEqual(["delete_settings", "save_settings"]);
    expect(backend.of("save_settings")[0]).toMatchObject({ resourceType: "circuit", resourceId: "c1", options: { transportStrategy: "3" } });
    await openMenu();
    await act(async () => fireEvent.click(await screen.findByTestId("entity-delete")));
    expect(removed).toEqual(["circuit:c1"]);
  });

  it("a failed reset keeps the dialog open with the error", async () => {
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    testBackend({ delete_settings: () => Promise.reject(new Error("disque plein")) });
    renderMenu({ kind: "sequence", id: "own", name: "Ma route", reference: false });
    await openMenu();
    await act(async () => fireEvent.click(await screen.findByTestId("entity-reset")));
    await act(async () => fireEvent.click(await screen.findByTestId("entity-reset-confirm")));
    expect((await screen.findByRole("alert")).textContent).toBe("La réinitialisation a échoué. Réessayez.");
    expect(screen.getByTestId("entity-reset-dialog")).toBeTruthy();
    quiet.mockRestore();
  });
});
