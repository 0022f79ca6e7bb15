// The pre-launch gate: the steps a start shows first (recommended configuration, session tips,
// zones with access conditions, dungeon keys), each dismissible for the signed-in account; the
// start waits for the user to proceed or cancel.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { registerAccountService } from "../auth/services";
import { i18n } from "../i18n";
import { accepted } from "../dofus/gameFiles";
import { useAccountStore } from "../stores/account";
import {
  addDismissed,
  allDismissed,
  circuitBlocks,
  collectAccess,
  runDungeons,
  runMapIds,
  worldAccessIds,
  type AccessRequirement,
  type CircuitBlock,
  type DungeonEntry,
  type PaidSubarea,
} from "./accessSteps";
import { intOrNull } from "./execution";
import type { EntityKind } from "./runView";
import { useBotStore } from "./store";

export type GateStep = "config" | "tips" | "world" | "dungeon";
export interface GateDungeon extends DungeonEntry {
  nameId: number | null;
  level: number | null;
  keyring: boolean;
  keys: { itemId: number; quantity: number }[];
}
/** What the steps show, collected before the gate opens. */
export interface GateData {
  entityKind: EntityKind | null;
  worldRequirements: AccessRequirement[];
  paidSubareas: PaidSubarea[];
  dungeons: GateDungeon[];
}
export interface GateChoice {
  go: boolean;
  /** The steps the user chose not to be shown again. */
  dismiss: Partial<Record<"tips" | "world" | "dungeon", boolean>>;
}
interface GateState extends GateData {
  open: boolean;
  steps: GateStep[];
  verb: "launch" | "relaunch";
  settle: ((choice: GateChoice) => void) | null;
}
const NO_DATA: GateData = { entityKind: null, worldRequirements: [], paidSubareas: [], dungeons: [] };
export const useGateStore = create<GateState>(() => ({ open: false, steps: [], verb: "launch", settle: null, ...NO_DATA }));

const tipsKey = () => {
  const id = useAccountStore.getState().user?.id;
  return id ? `pellmora_session_tips_dismissed_${id}` : null;
};
export function tipsDismissed(): boolean {
  const key = tipsKey();
  try {
    return !!key && globalThis.localStorage?.getItem(key) === "1";
  } catch {
    return false;
  }
}

/** Whether the texts describe a world (its requirements are worth showing even without conditions). */
export const hasWorldText = (worldMap: number): boolean => i18n().exists(`worldAccessDialog.desc.${worldMap}`);

async function dungeonCards(entries: DungeonEntry[]): Promise<GateDungeon[]> {
  if (!entries.length) return [];
  const list = (await backendApi.listDungeons()) as unknown;
  const byId = new Map((Array.isArray(list) ? (list as Record<string, unknown>[]) : []).map((d) => [intOrNull(d?.id), d]));
  return entries.flatMap((e) => {
    const d = byId.get(e.dungeonId);
    if (!d) return [];
    const keys = (Array.isArray(d.keys) ? (d.keys as Record<string, unknown>[]) : []).flatMap((k) => {
      const itemId = intOrNull(k?.itemId);
      return itemId === null ? [] : [{ itemId, quantity: intOrNull(k.quantity) ?? 1 }];
    });
    return [{ ...e, nameId: intOrNull(d.nameId), level: intOrNull(d.level), keyring: d.keyring === true, keys }];
  });
}

/** The world step's data when the run crosses zones not all dismissed; none otherwise or on failure. */
async function worldData(kind: EntityKind, id: string, blocks: Promise<CircuitBlock[]> | undefined, given?: AccessRequirement[]): Promise<Pick<GateData, "worldRequirements" | "paidSubareas"> | null> {
  try {
    let requirements: AccessRequirement[] = given ?? [];
    let paidSubareas: PaidSubarea[] = [];
    if (!given) {
      const maps = await runMapIds(kind, id, blocks);
      if (!maps.length) return null;
      ({ requirements, paidSubareas } = await collectAccess(maps, hasWorldText));
    }
    const ids = worldAccessIds(requirements, paidSubareas);
    return ids.length && !allDismissed("world", ids) ? { worldRequirements: requirements, paidSubareas } : null;
  } catch {
    return null;
  }
}
async function dungeonData(kind: EntityKind, id: string, blocks: Promise<CircuitBlock[]> | undefined): Promise<GateDungeon[]> {
  try {
    const entries = await runDungeons(kind, id, blocks);
    if (!entries.length || allDismissed("dungeon", entries.map((e) => e.dungeonId))) return [];
    return await dungeonCards(entries);
  } catch {
    return [];
  }
}

/** Filled by the dungeon screens: what the dungeon step waits for before it shows (the strategy). */
export const gateHooks = {
  beforeDungeonStep: async (): Promise<void> => {},
};

/**
 * The steps to show before this start, in order, with what they show. A panel that knows the
 * run's access requirements itself (the zaap tour's conditioned zaaps) gives them as `access`.
 */
export async function gateSteps(kind: EntityKind, id: string, access?: AccessRequirement[]): Promise<{ steps: GateStep[]; data: GateData }> {
  const steps: GateStep[] = [];
  if (!(accepted.settings() && accepted.interface())) steps.push("config");
  if (!tipsDismissed()) steps.push("tips");
  // a circuit is read once for both steps (each step reads a failure as nothing to show)
  const blocks = kind === "circuit" ? circuitBlocks(id) : undefined;
  blocks?.catch(() => undefined);
  const [world, dungeons] = await Promise.all([worldData(kind, id, blocks, access), dungeonData(kind, id, blocks)]);
  if (world) steps.push("world");
  if (dungeons.length) {
    steps.push("dungeon");
    await gateHooks.beforeDungeonStep().catch(() => undefined);
  }
  return { steps, data: { entityKind: kind, worldRequirements: world?.worldRequirements ?? [], paidSubareas: world?.paidSubareas ?? [], dungeons } };
}

function remember(dismiss: GateChoice["dismiss"], data: GateData): void {
  const key = tipsKey();
  if (dismiss.tips && key) {
    try {
      globalThis.localStorage?.setItem(key, "1");
    } catch {
      // storage errors are ignored: the tips show again
    }
  }
  if (dismiss.world) addDismissed("world", worldAccessIds(data.worldRequirements, data.paidSubareas));
  if (dismiss.dungeon) addDismissed("dungeon", data.dungeons.map((d) => d.dungeonId));
}

/** Opens the gate; resolves true when the user proceeds (storing the choices not to show again). */
export function passGate(steps: GateStep[], verb: "launch" | "relaunch", data: GateData = NO_DATA): Promise<boolean> {
  if (!steps.length) return Promise.resolve(true);
  return new Promise((resolve) => {
    let settled = false;
    const settle: NonNullable<GateState["settle"]> = ({ go, dismiss }) => {
      // a late answer (an apply that ends after a cancel) must not close a newer gate
      if (settled) return;
      settled = true;
      if (useGateStore.getState().settle === settle) useGateStore.setState({ open: false, steps: [], settle: null, ...NO_DATA });
      // a bot that started meanwhile only closes the gate
      const stopped = useBotStore.getState().botState === "stopped";
      if (go && stopped) remember(dismiss, data);
      resolve(go && stopped);
    };
    useGateStore.setState({ open: true, steps, verb, ...data, settle });
  });
}

/** A stop asked, a maintenance shut-down or a change of account drops a waiting start. */
export function dropGate(): void {
  useGateStore.getState().settle?.({ go: false, dismiss: {} });
}
registerAccountService({ name: "launchGate", stop: dropGate, reset: dropGate });
