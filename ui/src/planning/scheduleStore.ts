// The schedules as the backend keeps them, one per entity: loading, the master switch, slot edits
// and the 800 ms save per entity. The store writes only valid slots (days 0 to 6, times 00:00 to
// 24:00, the end after the start); a slot read back outside that stays as read and never runs.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { useBotStore } from "../bot/store";
import { lastSavedStamp, routeCloudHooks } from "../routes/hooks";
import { loadAppSettings, updateAppSettings } from "../settings/appSettings";
import { askLidSleepOnce } from "./lidSleep";
import { formatTime, isValidSlot, parseTime, placeInDay, type EntityType, type Schedule, type Slot } from "./rules";

export const scheduleTimings = { saveMs: 800 };

export interface ScheduleState {
  schedules: Record<string, Schedule>;
  entityNames: Record<string, string>;
  allSchedulesLoaded: boolean;
  loading: boolean;
  masterEnabled: boolean;
}

export interface ScheduleActions {
  loadSchedule(entityId: string, type: EntityType): Promise<Schedule>;
  loadAllSchedules(force?: boolean): Promise<void>;
  isScheduleEffective(entityId: string): boolean;
  /** Turning it on asks the lid question once, unless told not to ask. */
  setMasterEnabled(on: boolean, options?: { ask?: boolean }): Promise<void>;
  setEnabled(entityId: string, on: boolean): void;
  addSlot(entityId: string, type: EntityType, name: string, day: number): Slot | null;
  addSlotsWithTimes(entityId: string, type: EntityType, name: string, list: { day: number; startTime: string; endTime: string }[]): Slot[];
  removeSlot(entityId: string, slotId: string): void;
  updateSlot(entityId: string, slotId: string, patch: Partial<Omit<Slot, "id">>): boolean;
  applyToAllDays(entityId: string, day: number): void;
  removeEntity(entityId: string): void;
  clearEntitySlots(entityId: string): void;
  clearAllSlots(): void;
  resetForAccountSwitch(): void;
}

export type ScheduleStore = ScheduleState & ScheduleActions;

const INITIAL: ScheduleState = { schedules: {}, entityNames: {}, allSchedulesLoaded: false, loading: false, masterEnabled: false };
const timers = new Map<string, ReturnType<typeof setTimeout>>();
const uuid = () => globalThis.crypto.randomUUID();
export const newSlotId = (): string => `slot_${uuid()}`;

/** Reads one schedule record; null when it is not one. Slots keep what was stored, valid or not. */
export function readSchedule(v: unknown): Schedule | null {
  if (typeof v !== "object" || v === null) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.circuit_id !== "string" || o.circuit_id === "") return null;
  const type = o.entity_type;
  return {
    id: typeof o.id === "string" && o.id ? o.id : `sched_${uuid()}`,
    circuit_id: o.circuit_id,
    enabled: o.enabled === true,
    entity_type: type === "sequence" || type === "dungeon" || type === "hunt" ? type : "circuit",
    slots: Array.isArray(o.slots) ? (o.slots as Slot[]).filter((s) => typeof s === "object" && s !== null) : [],
    days: o.days ?? null,
    ...(typeof o.circuit_name === "string" ? { circuit_name: o.circuit_name } : {}),
  };
}

const flushCloud = (type: EntityType) => {
  if (type === "sequence") routeCloudHooks.flushSequences();
  else if (type === "circuit" || type === "dungeon") routeCloudHooks.flushCircuits();
};

const saveWaiting = (): boolean => timers.size > 0;
/** Whether a save waits for an entity (or any). */
export const hasPendingScheduleSave = (entityId?: string): boolean => (entityId ? timers.has(entityId) : saveWaiting());

/** Sends every waiting save now. */
export async function flushScheduleSaves(): Promise<void> {
  const ids = [...timers.keys()];
  for (const id of ids) clearTimeout(timers.get(id)!), timers.delete(id);
  await Promise.all(ids.map((id) => writeSchedule(id)));
}

async function writeSchedule(entityId: string): Promise<void> {
  const schedule = useScheduleStore.getState().schedules[entityId];
  if (!schedule) return;
  const { circuit_name: _name, ...record } = schedule;
  try {
    await backendApi.saveCircuitSchedule(record as never);
    lastSavedStamp.touch();
    flushCloud(schedule.entity_type);
  } catch (err) {
    console.error("Failed to save circuit schedule:", err);
  }
}

export const useScheduleStore = create<ScheduleStore>((set, get) => {
  /** Replaces one entity's schedule and (re)starts its save timer. */
  function change(entityId: string, type: EntityType, name: string | null, edit: (s: Schedule) => Schedule | null): boolean {
    const current = get().schedules[entityId] ?? { id: `sched_${uuid()}`, circuit_id: entityId, enabled: false, slots: [], entity_type: type, days: null };
    const next = edit(current);
    if (!next) return false;
    set((s) => ({ schedules: { ...s.schedules, [entityId]: next }, entityNames: name ? { ...s.entityNames, [entityId]: name } : s.entityNames }));
    flushCloud(next.entity_type);
    clearTimeout(timers.get(entityId));
    timers.set(
      entityId,
      setTimeout(() => {
        timers.delete(entityId);
        void writeSchedule(entityId);
      }, scheduleTimings.saveMs),
    );
    return true;
  }
  const typeOf = (id: string): EntityType => get().schedules[id]?.entity_type ?? "circuit";
  const othersEnabled = (entityId: string, day: number): Slot[] =>
    Object.values(get().schedules)
      .filter((s) => s.enabled && s.circuit_id !== entityId)
      .flatMap((s) => s.slots.filter((x) => x.day === day));

  return {
    ...INITIAL,

    async loadSchedule(entityId, type) {
      const known = get().schedules[entityId];
      if (known) return known;
      let read: Schedule | null = null;
      try {
        read = readSchedule(await backendApi.getCircuitSchedule(entityId));
      } catch (err) {
        console.error("Failed to load circuit schedule:", err);
      }
      const schedule = read ?? { id: `sched_${uuid()}`, circuit_id: entityId, enabled: false, slots: [], entity_type: type, days: null };
      if (!get().schedules[entityId]) set((s) => ({ schedules: { ...s.schedules, [entityId]: schedule } }));
      return get().schedules[entityId]!;
    },

    async loadAllSchedules(force = false) {
      if (get().allSchedulesLoaded && !force) return;
      set({ loading: true });
      try {
        const [list, settings] = await Promise.all([backendApi.listAllCircuitSchedules(), loadAppSettings()]);
        const read = (Array.isArray(list) ? list : []).map(readSchedule).filter((s): s is Schedule => !!s);
        const listed = new Set(read.map((s) => s.circuit_id));
        set((s) => {
          const schedules: Record<string, Schedule> = {};
          // entities no longer listed are dropped, except one disabled here (the list has enabled ones only) or with a save waiting
          for (const [id, sc] of Object.entries(s.schedules)) if (!listed.has(id) && (!sc.enabled || timers.has(id))) schedules[id] = sc;
          const names = { ...s.entityNames };
          for (const sc of read) {
            schedules[sc.circuit_id] = timers.has(sc.circuit_id) ? s.schedules[sc.circuit_id]! : sc;
            if (sc.circuit_name) names[sc.circuit_id] = sc.circuit_name;
          }
          return { schedules, entityNames: names, allSchedulesLoaded: true, loading: false, masterEnabled: settings.schedule.masterEnabled };
        });
      } catch (err) {
        console.error("Failed to load all schedules:", err);
        set({ loading: false });
      }
    },

    isScheduleEffective(entityId) {
      const s = get().schedules[entityId];
      return get().masterEnabled && !!s && s.enabled && s.slots.length > 0;
    },

    async setMasterEnabled(on, options) {
      set({ masterEnabled: on });
      if (on && options?.ask !== false) void askLidSleepOnce(useBotStore.getState().botState === "stopped");
      try {
        await updateAppSettings((c) => ({ ...c, schedule: { ...c.schedule, masterEnabled: on } }));
      } catch (err) {
        console.error("❌ Échec de l'enregistrement de l'interrupteur général de planification", err);
      }
    },

    setEnabled: (entityId, on) => void change(entityId, typeOf(entityId), null, (s) => (s.enabled === on ? null : { ...s, enabled: on })),

    addSlot(entityId, type, name, day) {
      if (!Number.isInteger(day) || day < 0 || day > 6) return null;
      const own = (get().schedules[entityId]?.slots ?? []).filter((s) => s.day === day);
      const { start, end } = placeInDay(own, othersEnabled(entityId, day));
      const slot: Slot = { id: newSlotId(), day, start_time: formatTime(start), end_time: formatTime(end) };
      return change(entityId, type, name, (s) => ({ ...s, enabled: true, slots: [...s.slots, slot] })) ? slot : null;
    },

    addSlotsWithTimes(entityId, type, name, list) {
      const slots = list
        .map((e) => ({ id: newSlotId(), day: e.day, start_time: e.startTime, end_time: e.endTime }))
        .filter(isValidSlot);
      if (slots.length === 0) return [];
      change(entityId, type, name, (s) => ({ ...s, enabled: true, slots: [...s.slots, ...slots] }));
      return slots;
    },

    removeSlot: (entityId, slotId) =>
      void change(entityId, typeOf(entityId), null, (s) => (s.slots.some((x) => x.id === slotId) ? { ...s, slots: s.slots.filter((x) => x.id !== slotId) } : null)),

    updateSlot(entityId, slotId, patch) {
      return change(entityId, typeOf(entityId), null, (s) => {
        const i = s.slots.findIndex((x) => x.id === slotId);
        if (i < 0) return null;
        const next = { ...s.slots[i]!, ...patch };
        if (!isValidSlot(next) || JSON.stringify(next) === JSON.stringify(s.slots[i])) return null;
        const slots = [...s.slots];
        slots[i] = next;
        return { ...s, slots };
      });
    },

    applyToAllDays(entityId, day) {
      void change(entityId, typeOf(entityId), null, (s) => {
        const model = s.slots.filter((x) => x.day === day && isValidSlot(x));
        if (model.length === 0) return null;
        const copies = [0, 1, 2, 3, 4, 5, 6].filter((d) => d !== day).flatMap((d) => model.map((m) => ({ ...m, id: newSlotId(), day: d })));
        return { ...s, slots: [...s.slots.filter((x) => x.day === day), ...copies] };
      });
    },

    removeEntity(entityId) {
      clearTimeout(timers.get(entityId));
      timers.delete(entityId);
      set((s) => {
        const { [entityId]: _gone, ...rest } = s.schedules;
        return { schedules: rest };
      });
    },
    clearEntitySlots: (entityId) => void change(entityId, typeOf(entityId), null, (s) => (s.slots.length ? { ...s, slots: [] } : null)),
    clearAllSlots() {
      for (const id of Object.keys(get().schedules)) get().clearEntitySlots(id);
    },

    resetForAccountSwitch() {
      for (const t of timers.values()) clearTimeout(t);
      timers.clear();
      set({ ...INITIAL });
    },
  };
});

/** Some enabled schedule has slots. */
export const selectHasSchedules = (s: ScheduleState): boolean => Object.values(s.schedules).some((x) => x.enabled && x.slots.length > 0);
/** The minutes of a slot's start, for sorting; invalid slots last. */
export const slotStartMinutes = (s: Slot): number => parseTime(s.start_time) ?? Infinity;
