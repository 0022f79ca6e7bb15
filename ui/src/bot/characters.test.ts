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

  it("a snapshot of the sync stays first until a reloaded list holds it as recent", async () => {
    const h = intakeHandlers({ stateSeen: false, livenessSeen: false });
    h["bot:state-changed"]!("starting");
    for (const r of intakeReactions.other["bot:character_snapshot"]!) r({ character: { characterId: 5, name: "Eni" } });
    const at = useSyncedCharactersStore.getState().characters[0]!.syncedAt as number;
    const first = reloadCharacters();
    await vi.waitFor(() => expect(lists.length).toBe(1));
    lists[0]!([{ characterId: 5, name: "Eni (old)", syncedAt: at - 1 }, { characterId: 6, syncedAt: 1 }]);
    await first;
    expect(useSyncedCharactersStore.getState().characters.map((c) => c.name ?? c.characterId)).toEqual(["Eni", 6]);
    const second = reloadCharacters();
    await vi.waitFor(() => expect(lists.length).toBe(2));
    lists[1]!([{ characterId: 5, name: "Eni (stored)", syncedAt: at }]);
    await second;
    expect(useSyncedCharactersStore.getState().characters.map((c) => c.name)).toEqual(["Eni (stored)"]);
  });
});
