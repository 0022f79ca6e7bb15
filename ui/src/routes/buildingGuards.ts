// The two building guards: an unsaved circuit draft, an unsaved sequence being drawn.
import { useSequenceBuilderStore, isDirtyDraft as sequenceDirty } from "./builderStore";
import { isDirtyDraft as circuitDirty, useCircuitStore } from "./circuitStore";
import { useNavigationGuard, type GuardAnswer } from "./navigationGuard";

export function circuitBuildingGuard(): GuardAnswer {
  const s = useCircuitStore.getState();
  if (!s.draftMode || !circuitDirty(s)) return undefined;
  return {
    prompt: {
      title: "circuit.unsavedTitle",
      description: "circuit.unsavedDesc",
      confirmLabel: "circuit.abandonChanges",
      cancelLabel: "circuit.resumeEditing",
      variant: "amber",
      reverseButtons: true,
      testId: "circuit-unsaved-dialog",
    },
  };
}

export function sequenceBuildingGuard(): GuardAnswer {
  const s = useSequenceBuilderStore.getState();
  if (s.mode === "idle" || s.steps.length === 0 || !sequenceDirty(s)) return undefined;
  return {
    prompt: {
      title: "sequence.unsavedTitle",
      description: "sequence.unsavedDesc",
      confirmLabel: "sequence.abandonChanges",
      cancelLabel: "sequence.resumeEditing",
      variant: "amber",
      reverseButtons: true,
      testId: "sequence-unsaved-dialog",
    },
  };
}

/** Registers the building guards after "bot-running"; answers their removal. */
export function registerBuildingGuards(): () => void {
  const g = useNavigationGuard.getState();
  g.registerGuard("circuit-building", circuitBuildingGuard);
  g.registerGuard("sequence-building", sequenceBuildingGuard);
  return () => {
    useNavigationGuard.getState().unregisterGuard("circuit-building");
    useNavigationGuard.getState().unregisterGuard("sequence-building");
  };
}
