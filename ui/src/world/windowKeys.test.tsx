import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useLaunchModifier } from "./windowKeys";

afterEach(cleanup);
const key = (type: "keydown" | "keyup", k: string) => window.dispatchEvent(new KeyboardEvent(type, { key: k }));

describe("the launch modifier held over the window", () => {
  it.each([
    ["Alt on Linux", "Linux x86_64", [["keydown", "Alt"]], true],
    ["Command is not it on Linux", "Linux x86_64", [["keydown", "Meta"]], false],
    ["Command on macOS", "MacIntel", [["keydown", "Meta"]], true],
    ["Alt is not it on macOS", "MacIntel", [["keydown", "Alt"]], false],
    ["let go", "Linux x86_64", [["keydown", "Alt"], ["keyup", "Alt"]], false],
    ["leaving the window lets it go", "Linux x86_64", [["keydown", "Alt"], ["blur", ""]], false],
  ] as const)("%s", (_, platform, events, held) => {
    const { result } = renderHook(() => useLaunchModifier(platform));
    act(() => events.forEach(([type, k]) => (type === "blur" ? window.dispatchEvent(new Event("blur")) : key(type, k))));
    expect(result.current).toBe(held);
  });
});
