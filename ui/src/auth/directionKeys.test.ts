import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setUpSettingsModel } from "../settings/testing/modelSetup";
import type { SettingsDouble } from "../settings/testing/settingsDouble";
import { DIRECTIONS_MIGRATED_KEY, migrateLegacyDirectionKeys } from "./directionKeys";

let double: SettingsDouble;
const legacyGame = { "Common/mapUp": { code: "KeyZ" }, "Common/mapDown": { code: "KeyS" }, "Common/mapLeft": { code: "KeyQ" }, "Common/mapRight": { code: "KeyD" } };

beforeEach(() => {
  ({ double } = setUpSettingsModel());
  localStorage.clear();
});
afterEach(() => vi.useRealTimers());

describe("the one-time move of the game's direction keys", () => {
  it.each([
    ["written", { success: true, modifiedFiles: ["Shared/dofus.json"] }, "done"],
    ["refused as a value", { success: false, modifiedFiles: [], dofusRunning: false, error: "Shared/dofus.json introuvable", repairedFiles: [], repairBlocked: null }, null],
  ])("a push %s marks the move done only when the game took it", async (_name, answer, mark) => {
    const writes: unknown[] = [];
    double.fallback = async (cmd, args) => {
      if (cmd === "read_dofus_bindings") return legacyGame;
      if (cmd === "get_dofus_state") return { state: "not_running", sharedPathExists: true, accountsCount: 1, instances: [] };
      if (cmd === "write_dofus_bindings") {
        writes.push(args);
        return answer;
      }
      return null;
    };
    await migrateLegacyDirectionKeys(localStorage);
    expect(writes).toHaveLength(1);
    expect(localStorage.getItem(DIRECTIONS_MIGRATED_KEY)).toBe(mark);
  });
});
