import { beforeEach, describe, expect, it } from "vitest";
import { useAccountStore } from "../stores/account";
import { isReplayOpen, useReplayStore } from "./replayStore";

describe("replay store", () => {
  beforeEach(() => useReplayStore.getState().close());
  it("holds one target: another replaces it, closing leaves none, shown only with a target", () => {
    const s = useReplayStore.getState();
    s.markShown();
    expect(useReplayStore.getState().shown).toBe(false);
    s.open({ combatId: 1, sessionId: "a" });
    s.markShown();
    s.open({ combatId: 2, sessionId: "a" });
    expect(useReplayStore.getState()).toMatchObject({ target: { combatId: 2 }, shown: false });
    expect([isReplayOpen(1), isReplayOpen(2)]).toEqual([false, true]);
    s.close();
    expect(useReplayStore.getState().target).toBeNull();
  });
  it("another account closes the replay", () => {
    useReplayStore.getState().open({ combatId: 3, sessionId: null });
    useAccountStore.setState({ user: { id: "someone-else" } as never });
    expect(useReplayStore.getState().target).toBeNull();
  });
});
