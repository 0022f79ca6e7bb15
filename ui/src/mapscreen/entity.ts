// Opening a sequence or a circuit into its view and leaving it: both go through the navigation
// guard, so unsaved work is asked about first. Also the rules the entity bars apply to a name
// being typed, the save shortcut and the bar's primary action.
import type { BotState } from "../bot/store";
import { closeCircuitEditor, useCircuitView } from "../circuit/view";
import { useSequenceBuilderStore, MAX_NAME } from "../routes/builderStore";
import { sameName } from "../routes/shared";
import { useCircuitStore } from "../routes/circuitStore";
import { useNavigationGuard } from "../routes/navigationGuard";
import { useWorldmapData } from "../routes/worldmapData";
import { availabilityOf } from "../routes/availability";
import { create } from "zustand";
import { entityActions } from "./slots";
import { exitFraming, frameRoute } from "./framing";

/** A sequence shown without its builder: a reference sequence, or one locked out of season. */
export const useViewedSequence = create<{ id: string | null }>(() => ({ id: null }));

/** What a name field lets the user type. */
export const NAME_TYPED_MAX = 80;

export type OpenEntity = { kind: "sequence"; id: string | null; draft: boolean } | { kind: "circuit"; id: string | null; draft: boolean } | null;

/** The entity the map screen shows, from the builder and the circuit editor. */
export function openEntityOf(builder: { mode: "idle" | "create" | "edit"; editingSequenceId: string | null }, circuitOpen: boolean, circuitId: string | null, viewedSequence: string | null = null): OpenEntity {
  if (builder.mode !== "idle") return { kind: "sequence", id: builder.editingSequenceId, draft: true };
  if (viewedSequence !== null) return { kind: "sequence", id: viewedSequence, draft: false };
  if (circuitOpen) return { kind: "circuit", id: circuitId, draft: true };
  return null;
}


export type NameVerdict = { kind: "commit"; name: string } | { kind: "unchanged" } | { kind: "error"; key: "sequence.builderNameDuplicate" | "common.nameTooLong" };

/** Enter on the name field: a trimmed, non-empty, changed name is committed unless another route carries it or it is too long. */
export function judgeName(typed: string, current: string, others: readonly string[]): NameVerdict {
  const name = typed.trim();
  if (name === "" || name === current.trim()) return { kind: "unchanged" };
  if (name.length > MAX_NAME) return { kind: "error", key: "common.nameTooLong" };
  if (others.some((o) => sameName(o, name))) return { kind: "error", key: "sequence.builderNameDuplicate" };
  return { kind: "commit", name };
}

/** What the field keeps of a keystroke or a paste. */
export const typedName = (value: string): string => value.slice(0, NAME_TYPED_MAX);

/** Ctrl+S (Command+S on macOS) asks for a save; the caller saves only when saving is allowed. */
export const isSaveShortcut = (e: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean; shiftKey: boolean }, mac = false): boolean =>
  e.key.toLowerCase() === "s" && (mac ? e.metaKey : e.ctrlKey) && !e.altKey && !e.shiftKey;

export type PrimaryAction = "session" | "draft" | "launch" | "none";

/** The bar's primary action: the session controls while the bot runs, save/cancel on a draft, otherwise the launch pill (none for a locked entity). */
export function primaryAction(botState: BotState, draft: boolean, locked: boolean): PrimaryAction {
  if (botState !== "stopped") return "session";
  if (draft) return "draft";
  return locked ? "none" : "launch";
}

/** Open a route from the catalogue into its view. */
export function openEntity(kind: "sequence" | "circuit", id: string, near: readonly [number, number] | null = null): Promise<void> {
  // the routes layer is its own chunk, loaded with the map screen
  if (kind === "circuit") return import("../routes/RoutesLayer").then((m) => m.editCircuit(id)).then(() => void (useCircuitView.getState().open && frameRoute("circuit", id, "enter")));
  return useNavigationGuard.getState().guardedNavigate(() => {
    void frameRoute("sequence", id, "enter", near);
    const data = useWorldmapData.getState();
    const a = availabilityOf("sequence", id, data);
    if (a.isReferential || a.lockKind !== null) return void useViewedSequence.setState({ id });
    useViewedSequence.setState({ id: null });
    const seq = data.sequences.find((s) => String(s.id) === id);
    const category = (seq as { category?: unknown } | undefined)?.category;
    void useSequenceBuilderStore.getState().startEdit(id, typeof category === "string" ? category : null);
  });
}

/** Leave the open entity back to the catalogue, asking first about unsaved work. */
export function leaveEntity(): Promise<void> {
  return useNavigationGuard.getState().guardedNavigate(() => {
    exitFraming();
    useViewedSequence.setState({ id: null });
    if (useSequenceBuilderStore.getState().mode !== "idle") useSequenceBuilderStore.getState().reset();
    if (useCircuitView.getState().open) {
      closeCircuitEditor();
      void useCircuitStore.getState().clearSelection();
    }
  });
}

entityActions.configure = (kind, id, near) => void openEntity(kind, id, near ?? null);
