// The combat choice a panel is editing, published so that the map can tint its maps by it
// before it is saved. One entry per panel, under "sequence id:scope type:scope id".
import { create } from "zustand";
import type { CombatSettings } from "../settings/records";

export interface CombatDraft {
  enabled: boolean;
  excludedMonsterIds: number[];
  untargetedMonsterIds: number[];
}

interface CombatDraftState {
  drafts: Record<string, CombatDraft>;
  publish(key: string, combat: Pick<CombatSettings, "enabled" | "excludedMonsterIds" | "untargetedMonsterIds">): void;
  clear(key: string): void;
}

const sorted = (ids: readonly number[]) => [...ids].sort((a, b) => a - b);
const same = (a: CombatDraft, b: CombatDraft) => a.enabled === b.enabled && JSON.stringify(a.excludedMonsterIds) === JSON.stringify(b.excludedMonsterIds) && JSON.stringify(a.untargetedMonsterIds) === JSON.stringify(b.untargetedMonsterIds);

export const combatDraftKey = (sequenceId: string, type: string, id: string): string => `${sequenceId}:${type}:${id}`;

export const useCombatDraftStore = create<CombatDraftState>((set, get) => ({
  drafts: {},
  publish(key, combat) {
    const draft = { enabled: combat.enabled, excludedMonsterIds: sorted(combat.excludedMonsterIds), untargetedMonsterIds: sorted(combat.untargetedMonsterIds) };
    const held = get().drafts[key];
    // a value with the same content changes nothing, so the map does not redraw
    if (held && same(held, draft)) return;
    set({ drafts: { ...get().drafts, [key]: draft } });
  },
  clear(key) {
    if (!(key in get().drafts)) return;
    const { [key]: _gone, ...rest } = get().drafts;
    set({ drafts: rest });
  },
}));
