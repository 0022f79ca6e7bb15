import { beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { installSyncedCharacters, reloadCharacters, useSyncedCharactersStore } from "./characters";
import { intakeHandlers, intakeReactions } from "./intake";
import { resetBotStore, useBotStore } from "./store";

let lists: ((v: unknown) => void)[];
beforeEach(() => {
  lists = [];
  resetBotStore();
  useSyncedCharactersStore.setState({ characters: [], outcome: null, loaded: false, failed: false });
  setInvoke(async (cmd) => (cmd === "list_synced_characters" ? (new Promise((r) => lists.push(r)) as never) : ([] as never)));
  installSyncedCharacters();
});

describe("synced characters", () => {
  it("follow the sync run's events and keep only the newest reload", async () => {
    const h = intakeHandlers({ stateSeen: false, livenessSeen: false });
    h["bot:state-changed"]!("starting");
    for (const r of intakeReactions.other["bot:character_snapshot"]!) r({ character: { characterId: 5, name: "Eni" } });
    expect(useSyncedCharactersStore.getState()).toMatchObject({ outcome: "stored", characters: [{ characterId: 5, name: "Eni" }] });
    for (const r of intakeReactions.other["bot:character_snapshot"]!) r({});
    expect(useSyncedCharactersStore.getState().outcome).toBe("unrecognized");
    for (const r of intakeReactions.other["characters:changed"]!) r({ stored: false, reason: "account_mismatch" });
    expect(useSyncedCharactersStore.getState().outcome).toBe("failed");
    const older = reloadCharacters();
    const newer = reloadCharacters();
    await vi.waitFor(() => expect(lists.length).toBe(3));
    lists[2]!([{ name: "new" }]);
    await newer;
    lists[1]!([{ name: "old" }]);
    await older;
    expect(useSyncedCharactersStore.getState().characters).toEqual([{ name: "new" }]);
  });

  it.each([
    ["a sync", "sync", "failed"],
    ["another run", "sequence", "stored"],
  ])("a start the backend refuses for %s sets the sync's outcome accordingly", (_, kind, outcome) => {
    useSyncedCharactersStore.setState({ outcome: "stored" });
    useBotStore.getState().beginLaunch({ kind: kind as "sync", entityId: "character" });
    useBotStore.getState().setLauncherError({ category: "start_refused", message: "Character sync is not available yet" });
    expect(useSyncedCharactersStore.getState().outcome).toBe(outcome);
  });
});
