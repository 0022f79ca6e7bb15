// The keyboard hints of the world chrome: which keys reveal what in the current view.

export type HintKey = "Control" | "Shift" | " ";
export interface KeyHint {
  key: HintKey;
  /** Text key of the hint. */
  text: string;
}
export type HintView = "map" | "sequenceBuilder" | "circuitBuilder" | "circuitSettings";
export interface HintContext {
  view: HintView;
  /** The shown world has resource types to reveal (and no underground sequence is open). */
  resourcesActive: boolean;
  /** Zone geometry and the fauna of the shown cells are known. */
  faunaKnown: boolean;
}

/** Ctrl reveals resources and Shift the fauna on the map; Shift the markers in the sequence builder; Space pans in the builders. */
export function keyHints(c: HintContext): KeyHint[] {
  const out: KeyHint[] = [];
  if (c.view === "map" || c.view === "sequenceBuilder") {
    if (c.resourcesActive) out.push({ key: "Control", text: "sequence.builderResourcesHint" });
    if (c.view === "map" && c.faunaKnown) out.push({ key: "Shift", text: "sequence.worldmapFaunaHint" });
    if (c.view === "sequenceBuilder") out.push({ key: "Shift", text: "sequence.circuitBuilderPoisHint" });
  }
  if (c.view !== "map") out.push({ key: " ", text: "sequence.builderPanHint" });
  return out;
}
/** How a key is written in its hint (Space by its text, `common.space`). */
export const keyLabel = (k: HintKey, space: string): string => (k === "Control" ? "Ctrl" : k === "Shift" ? "Shift" : space);
