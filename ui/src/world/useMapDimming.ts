// What the map screen is busy with, read for the map's dimming.
import { useCircuitView } from "../circuit/view";
import { useHuntView } from "../hunts/open";
import { useViewedSequence } from "../mapscreen/entity";
import { useCircuitStore } from "../routes/circuitStore";
import { useSequenceBuilderStore } from "../routes/builderStore";
import { mapDimming } from "./ambient";
import { useRevealState } from "./revealState";

export function useMapDimming(): { picture: boolean; ambient: boolean } {
  const circuitOpen = useCircuitView((s) => s.open);
  const draft = useCircuitStore((s) => s.draftMode);
  const blocks = useCircuitStore((s) => s.selectedCircuit?.blocks.length ?? 0);
  const builder = useSequenceBuilderStore((s) => s.mode !== "idle");
  const trace = useSequenceBuilderStore((s) => s.steps.length > 0);
  const sequenceOpen = useViewedSequence((s) => s.id !== null);
  const hunt = useHuntView((s) => s.placeId !== null);
  const revealingResources = useRevealState((s) => s.active === "res");
  return mapDimming({
    circuitBuilderBlocks: circuitOpen && draft ? blocks : 0,
    circuitSettingsOpen: circuitOpen && !draft,
    sequenceBuilder: builder,
    sequenceBuilderTrace: builder && trace,
    sequenceBuilderRevealing: builder && revealingResources,
    sequenceOpen,
    huntViewOpen: hunt,
  });
}
