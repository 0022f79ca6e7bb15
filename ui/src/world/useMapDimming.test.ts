import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useSequenceBuilderStore } from "../routes/builderStore";
import { useRevealState } from "./revealState";
import { useMapDimming } from "./useMapDimming";

const idle = useSequenceBuilderStore.getState();
afterEach(() => {
  useSequenceBuilderStore.setState(idle, true);
  useRevealState.setState({ active: null });
});

describe("the map's dimming follows the builder's reveal", () => {
  it.each([
    ["the plain map revealing resources", "idle", "res", { picture: false, ambient: false }],
    ["the builder without trace nor reveal", "create", null, { picture: false, ambient: false }],
    ["the builder revealing resources", "create", "res", { picture: true, ambient: false }],
    ["the builder revealing fauna", "edit", "fauna", { picture: false, ambient: false }],
    ["the builder editing a sequence, revealing resources", "edit", "res", { picture: true, ambient: false }],
  ] as const)("%s", (_, mode, active, want) => {
    useSequenceBuilderStore.setState({ mode, steps: [] });
    useRevealState.setState({ active });
    expect(renderHook(() => useMapDimming()).result.current).toEqual(want);
  });

  it("dims while the key is held and clears when it is let go", () => {
    useSequenceBuilderStore.setState({ mode: "create", steps: [] });
    const view = renderHook(() => useMapDimming());
    expect(view.result.current.picture).toBe(false);
    act(() => useRevealState.setState({ active: "res" }));
    expect(view.result.current.picture).toBe(true);
    act(() => useRevealState.setState({ active: null }));
    expect(view.result.current.picture).toBe(false);
  });
});
