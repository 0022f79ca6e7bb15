// Starting a dungeon run: the dungeon's stored rules turned into its start options, through the
// shared gate and launch flow; the same path serves the relaunch and the continue of a run.
import { guardedStart } from "../bot/launch";
import { panelLaunchers, type RelaunchBlock } from "../bot/relaunch";
import type { ExecutionContext } from "../bot/runView";
import { i18n, t } from "../i18n";
import { gameTextNames } from "../i18n/gameTexts";
import { dungeonLaunchOptions, type BotStartOptions } from "../settings/botOptions";
import { loadSettings, settingsWritesSettled } from "../settings/entitySettings";
import { mergeWithDefaults } from "../settings/records";
import { isFeatureOpen } from "../stores/account";
import { dungeonAvailability, type DungeonAvailability, type DungeonRecord } from "./catalogue";
import { loadDungeons, useDungeonCatalogue } from "./store";

/** A dungeon's display name: its game text, else "Donjon". */
export async function dungeonName(d: DungeonRecord): Promise<string> {
  if (d.nameId === null) return t("dungeon.label");
  const texts = await gameTextNames([d.nameId], i18n().language).catch(() => new Map<number, string>());
  return texts.get(d.nameId) ?? t("dungeon.label");
}

/** The availability of a dungeon by id, with the catalogue loaded. */
export async function availabilityOf(id: number): Promise<DungeonAvailability> {
  await loadDungeons();
  return dungeonAvailability(useDungeonCatalogue.getState().byId.get(id), isFeatureOpen("dungeons"));
}

const BLOCKS: Record<"notReady" | "seasonal" | "comingSoon", RelaunchBlock> = { notReady: "notReady", seasonal: "seasonal", comingSoon: "comingSoon" };
const blockOf = (a: DungeonAvailability): RelaunchBlock | null => (a.state === "deleted" ? "unavailable" : a.state === "locked" ? BLOCKS[a.reason] : null);

/** The dungeon-only start fields from the stored rules, once pending writes have settled. */
export async function dungeonStartFields(d: DungeonRecord, name: string): Promise<BotStartOptions> {
  const id = String(d.id);
  await settingsWritesSettled("dungeon", id).catch(() => []);
  const stored = await loadSettings("dungeon", id).catch(() => ({}));
  return dungeonLaunchOptions(mergeWithDefaults(stored, "dungeon"), { name });
}

/**
 * Launches a dungeon. A dungeon that is not active sends nothing: one not yet open keeps its
 * button, marked so, and the others show none.
 */
export async function launchDungeon(d: DungeonRecord, extra: BotStartOptions = {}): Promise<boolean> {
  const block = blockOf(await availabilityOf(d.id));
  if (block) return false;
  const name = await dungeonName(d);
  const context: ExecutionContext = { name, mode: "dungeon", id: String(d.id) };
  return guardedStart(context, { ...(await dungeonStartFields(d, name)), ...extra });
}

/** Registers the dungeon launcher for the relaunch and the continue of a run. */
export function registerDungeonLauncher(): () => void {
  panelLaunchers.dungeon = {
    availability: async (id) => blockOf(await availabilityOf(Number(id))),
    async start(context, extra) {
      await loadDungeons();
      const d = useDungeonCatalogue.getState().byId.get(Number(context.id));
      if (!d) return false;
      return launchDungeon(d, extra);
    },
  };
  return () => {
    delete panelLaunchers.dungeon;
  };
}
