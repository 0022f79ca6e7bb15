// @vitest-environment happy-dom
import { renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../api/backend";
import { noteSessionDataChanged, resetEntityFiguresForAccountSwitch } from "./entityFigures";
import { useEntityFigures } from "./figureHooks";

let answer: () => unknown;
beforeEach(() => {
  resetEntityFiguresForAccountSwitch();
  setInvoke((async (cmd: string) => (cmd === "get_entity_figures" ? answer() : [])) as never);
});

describe("the figures of screens outside the statistics", () => {
  it("a failed load reads as unknown, and the next invalidation loads them again", async () => {
    answer = () => {
      throw new Error("❌ Erreur lecture chiffres des parcours: disque");
    };
    const { result } = renderHook(() => useEntityFigures("routes"));
    await waitFor(() => expect(result.current.failed).toBe(true));
    expect(result.current.figures).toBeNull();
    answer = () => [{ source_file: "db://s1", sessions: 2, kamas_value: 3600, played_s: 3600, loop_count: 4 }];
    noteSessionDataChanged(null);
    await waitFor(() => expect(result.current.failed).toBe(false));
    expect(result.current.figures!.get("s1")).toMatchObject({ kamasPerHour: 3600, unitSeconds: 900 });
  });
});
