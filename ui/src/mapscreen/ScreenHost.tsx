// The map screen's behaviours that have no place of their own: the keyboard (Ctrl+Tab cycles the
// modes, Ctrl+B the rail, Ctrl+Shift+B the panel, Tab and the arrows travel the catalogue, Enter
// opens or launches), the world switch with its veil, the player's world, and the transport
// worker warmed whenever the bot stops.
import { useCallback, useEffect } from "react";
import { backendApi } from "../api/backend";
import { guardedStart } from "../bot/launch";
import { useBotStore } from "../bot/store";
import { useWorldmapData } from "../routes/worldmapData";
import { useAppStore } from "../stores/app";
import { useScreenKeyboard, type KeyAction } from "./keyboard";
import { useMapFilter } from "./mapFilter";
import { takeInitialMode, useScreenStore } from "./screenStore";
import { entityActions } from "./slots";
import { startPlayerWorld, switchWorld, useWorldSwitch } from "./worldSwitch";
import { mapControls } from "../world/controls";
import { f8Binding } from "../bot/shortcuts";
import { useSequenceBuilderStore } from "../routes/builderStore";
import { useCircuitView } from "../circuit/view";
import { leaveEntity, openEntityOf, useViewedSequence } from "./entity";
import { startArrival, startRailShow } from "./arrivalRun";
import { closePlaces, currentPlace } from "./places";
import { mapCellClicked, mapCellPressed, mapCellHovered, mapCellRightClicked } from "./mapClick";
import { frameRoute, startFraming } from "./framing";

const entityOpen = (): boolean => openEntityOf(useSequenceBuilderStore.getState(), useCircuitView.getState().open, null, useViewedSequence.getState().id) !== null || currentPlace() !== null;

/** The id `step` entries away from `current` in the shown ids, wrapping; the first when none is focused. */
export function travel(ids: readonly string[], current: string | null, step: 1 | -1): string | null {
  if (ids.length === 0) return null;
  const i = current === null ? -1 : ids.indexOf(current);
  if (i < 0) return step === 1 ? ids[0]! : ids[ids.length - 1]!;
  return ids[(i + step + ids.length) % ids.length]!;
}

const nameOf = (kind: "sequence" | "circuit", id: string): string => {
  const data = useWorldmapData.getState();
  const list: { id: string; name: string }[] = kind === "sequence" ? data.sequences : data.circuits;
  return list.find((r) => String(r.id) === id)?.name ?? id;
};

export function ScreenHost() {
  useEffect(() => takeInitialMode(), []);
  useEffect(() => {
    const stopArrival = startArrival();
    const stopRail = startRailShow();
    const stopFraming = startFraming();
    return () => (stopFraming(), stopRail(), stopArrival());
  }, []);
  useEffect(() => {
    mapControls.switchWorld = (id) => void switchWorld(id);
    mapControls.cellClicked = (cell, e) => void mapCellClicked(cell, e);
    mapControls.cellRightClicked = (cell) => void mapCellRightClicked(cell);
    mapControls.cellPressed = mapCellPressed;
    mapControls.cellHovered = (cell) => void mapCellHovered(cell);
    const stop = startPlayerWorld();
    return () => {
      stop();
      mapControls.cellClicked = () => {};
      mapControls.cellRightClicked = () => {};
      mapControls.cellPressed = () => null;
      mapControls.cellHovered = () => {};
      mapControls.switchWorld = (id) => useAppStore.getState().setSelectedWorldId(id);
    };
  }, []);
  const switching = useWorldSwitch((s) => s.switching);
  // the transport worker warms up each time the bot stops, and on the circuit mode while stopped
  useEffect(() => {
    const warm = () => void backendApi.warmTransportWorker().catch(() => {});
    const stopBot = useBotStore.subscribe((s, prev) => s.botState === "stopped" && prev.botState !== "stopped" && warm());
    // the routes' footprints are the map's in modes "sequence" and "circuit"
    const loadFootprints = (mode: string) => (mode === "sequence" || mode === "circuit") && void useWorldmapData.getState().loadFootprints();
    loadFootprints(useScreenStore.getState().mapMode);
    const stopMode = useScreenStore.subscribe((s, prev) => {
      if (s.mapMode === prev.mapMode) return;
      loadFootprints(s.mapMode);
      // a mode change closes the place that was open
      closePlaces();
      if (s.mapMode === "circuit" && useBotStore.getState().botState === "stopped") warm();
    });
    return () => {
      stopBot();
      stopMode();
    };
  }, []);
  const context = useCallback(() => {
    const s = useScreenStore.getState();
    return {
      overlayOpen: useAppStore.getState().activeOverlay !== null,
      botStopped: useBotStore.getState().botState === "stopped",
      // the open entity's bar binds its launch pill to F8, and Enter launches it too
      launchOffered: entityOpen() && f8Binding.action !== null,
      entityFocused: entityOpen(),
      mode: s.mapMode,
      catalogueFocus: s.keyboardFocusId !== null,
    };
  }, []);
  const run = useCallback((a: Exclude<KeyAction, null>) => {
    const s = useScreenStore.getState();
    const kind = s.mapMode === "circuit" ? "circuit" : "sequence";
    switch (a.kind) {
      case "cycleMode":
        return void s.cycle(a.step);
      case "toggleRail":
        return s.toggleRail();
      case "togglePanel":
        return s.togglePanel();
      case "travel": {
        const next = travel(useMapFilter.getState().visibleIds[kind] ?? [], s.keyboardFocusId, a.step);
        s.setKeyboardFocus(next);
        // the map pans to the entry's footprint
        if (next) void frameRoute(kind, next, "fit");
        return;
      }
      case "openFocused":
        return s.keyboardFocusId && entityActions.configure(kind, s.keyboardFocusId);
      case "quickStartFocused":
        return s.keyboardFocusId && void guardedStart({ name: nameOf(kind, s.keyboardFocusId), mode: kind, id: s.keyboardFocusId });
      case "back": {
        if (s.keyboardFocusId) return s.setKeyboardFocus(null);
        if (currentPlace() !== null) return closePlaces();
        if (entityOpen()) return void leaveEntity();
        const app = useAppStore.getState();
        if (app.selectedLevel !== 0) app.setSelectedLevel(0);
        return;
      }
      case "launch":
        return f8Binding.action?.();
    }
  }, []);
  useScreenKeyboard(context, run);
  return switching ? <div className="world-veil" data-testid="world-veil" aria-hidden /> : null;
}
