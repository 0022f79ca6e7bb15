// The planning overlay: the rail of hunts, dungeons, circuits and sequences with the master switch
// (cards added by their button or dragged onto a day), and the week's calendar of slots. The
// entities picked on opening (the one the planning was opened from, else every planned one) and
// those added since are the editable ones: their slots are selected by click, Shift-click or a
// rectangle, moved and copied by dragging them or with the arrow keys, resized by their edges,
// duplicated and deleted, with a question before deleting the slot that is running now.
import { DndContext, DragOverlay, PointerSensor, pointerWithin, useDraggable, useDroppable, useSensor, useSensors, type DragEndEvent, type DragStartEvent } from "@dnd-kit/core";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent, type ReactNode } from "react";
import { DialogDescription, DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { availabilityOf } from "../routes/availability";
import { useWorldmapData } from "../routes/worldmapData";
import { dungeonAvailability } from "../dungeons/catalogue";
import { loadDungeons, useDungeonCatalogue } from "../dungeons/store";
import { HUNT_PLACES, huntAvailability } from "../hunts/places";
import { useGameTextMap } from "../i18n/gameTexts";
import { useCircuitStore } from "../routes/circuitStore";
import { useFeatureOpen } from "../stores/account";
import { useAppStore } from "../stores/app";
import { activeSlot, DEFAULT_LENGTH, dropStart, formatTime, overlappingSlots, isValidSlot, oneHuntPerDay, parseTime, placeAfter, placeFromNow, planDrag, resizeSpan, scheduledSlots, slotMinutes, STEP, weekMinute, type DropTarget, type EntityType, type PlacedSlot } from "./rules";
import { useScheduleRuntime } from "./runtime";
import { useScheduleStore } from "./scheduleStore";
import { planningClock } from "./timings";
import { mergeTraits, NO_FILTER, NO_TRAITS, railChoices, railPasses, toggled, traitsOf, type RailFilter, type Traits } from "./railFilter";
import { bestiary } from "../world/pointSources";
import { textIn } from "../i18n/gameTexts";

const HOUR_PX = 70;
const STEP_PX = (HOUR_PX * STEP) / 60;
/** The pointer travel that turns a press on a slot into a drag. */
const DRAG_START_PX = 5;
type Key = { entityId: string; slotId: string };
const keyText = (k: Key) => `${k.entityId}|${k.slotId}`;

/** A slot drag in progress: a move (or copy) of slots, or one slot's edge. */
type Drag =
  | { kind: "move"; keys: Key[]; x0: number; y0: number; columnPx: number; days: number; minutes: number; copy: boolean; active: boolean }
  | { kind: "resize"; key: Key; edge: "start" | "end"; y0: number; minutes: number };
const ARROWS: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -STEP], ArrowDown: [0, STEP] };

function gmtLabel(now: Date): string {
  const off = -now.getTimezoneOffset();
  const sign = off < 0 ? "-" : "+";
  const h = Math.floor(Math.abs(off) / 60);
  const m = Math.abs(off) % 60;
  return `GMT${sign}${h}${m ? `:${String(m).padStart(2, "0")}` : ""}`;
}

interface Entity {
  id: string;
  name: string;
  type: EntityType;
  locked: boolean;
  traits: Traits;
}

/** A rail card: its name picks or unpicks the entity for editing; an active one is dragged onto a day. */
function RailCard({ entity, picked, onPick, children }: { entity: Entity; picked: boolean; onPick: () => void; children: ReactNode }) {
  const { listeners, setNodeRef, isDragging } = useDraggable({ id: `rail:${entity.id}`, data: { entity }, disabled: entity.locked });
  return (
    <li ref={setNodeRef} data-testid={`rail-${entity.id}`} data-locked={entity.locked} className={isDragging ? "dragging" : undefined}>
      <button type="button" className={entity.locked ? "name locked" : "name"} aria-pressed={picked} data-testid={`rail-pick-${entity.id}`} {...listeners} onClick={onPick}>
        {entity.name}
      </button>
      {children}
    </li>
  );
}

/** A day column of the calendar, where rail cards are dropped. */
function DayColumn({ day, className, label, children, onPointerDown }: { day: number; className: string; label: string; children: ReactNode; onPointerDown: (e: PointerEvent<HTMLUListElement>) => void }) {
  const { setNodeRef, isOver } = useDroppable({ id: `day:${day}`, data: { day } });
  return (
    <ul ref={setNodeRef} className={isOver ? `${className} drop-over` : className} aria-label={label} data-testid={`planning-day-${day}`} style={{ height: 24 * HOUR_PX }} onPointerDown={onPointerDown}>
      {children}
    </ul>
  );
}

/** The monsters' names from the bestiary, as they arrive (none when it cannot be read). */
function useMonsterNames(): Map<number, string> {
  const [names, setNames] = useState<Map<number, string>>(() => new Map());
  const lang = useAppStore((s) => s.locale);
  useEffect(() => {
    let live = true;
    void bestiary().then((b) => {
      if (live && b) setNames(new Map(b.monsters.flatMap((m) => (m.nameId === null ? [] : [[m.id, textIn(b.texts.get(m.nameId), lang)] as [number, string]]))));
    });
    return () => void (live = false);
  }, [lang]);
  return names;
}

/** The rail's resource and monster filters: the choices the listed entities offer. */
function RailFilters({ entities, filter, onChange }: { entities: Entity[]; filter: RailFilter; onChange: (f: RailFilter) => void }) {
  const t = useT();
  const names = useMonsterNames();
  const choices = useMemo(() => railChoices(entities.map((e) => e.traits)), [entities]);
  const monsterName = (id: number) => names.get(id) || `#${id}`;
  const monsters = [...choices.monsters].sort((a, b) => monsterName(a.id).localeCompare(monsterName(b.id), "fr"));
  const any = filter.categories.length > 0 || filter.monsters.length > 0;
  const count = filter.categories.length + filter.monsters.length;
  return (
    <details className="planning-filters" data-testid="planning-filters">
      <summary>
        {t("catalogue.filterTitle")}
        {count > 0 && (
          <span className="badge" data-testid="planning-filter-count">
            {count}
          </span>
        )}
      </summary>
      <fieldset data-testid="planning-filter-resources">
        <legend>{t("catalogue.filterGroupJobs")}</legend>
        {choices.categories.map(({ category, count }) => (
          <button key={category} type="button" aria-pressed={filter.categories.includes(category)} data-testid={`planning-filter-category-${category}`} onClick={() => onChange({ ...filter, categories: toggled(filter.categories, category) })}>
            {t(`resourceCategory.${category}`)} <span className="muted">{count}</span>
          </button>
        ))}
      </fieldset>
      <fieldset data-testid="planning-filter-monsters">
        <legend>{t("catalogue.filterGroupFauna")}</legend>
        {monsters.length === 0 && <p className="muted">{t("catalogue.noFauna")}</p>}
        <div className="planning-filter-monsters">
          {monsters.map(({ id, count }) => (
            <button key={id} type="button" aria-pressed={filter.monsters.includes(id)} data-testid={`planning-filter-monster-${id}`} onClick={() => onChange({ ...filter, monsters: toggled(filter.monsters, id) })}>
              {monsterName(id)} <span className="muted">{count}</span>
            </button>
          ))}
        </div>
      </fieldset>
      {any && (
        <button type="button" data-testid="planning-filter-reset" onClick={() => onChange(NO_FILTER)}>
          {t("catalogue.resetFilter")}
        </button>
      )}
    </details>
  );
}

function Rail({ entities, onAdd, initialQuery, picked, onPick }: { entities: Entity[]; onAdd: (e: Entity) => void; initialQuery: string; picked: ReadonlySet<string>; onPick: (id: string) => void }) {
  const t = useT();
  const schedules = useScheduleStore((s) => s.schedules);
  const master = useScheduleStore((s) => s.masterEnabled);
  const [query, setQuery] = useState(initialQuery);
  const [hidePlanned, setHidePlanned] = useState(true);
  const [filter, setFilter] = useState<RailFilter>(NO_FILTER);
  const planned = (id: string) => !!schedules[id]?.enabled && (schedules[id]?.slots.length ?? 0) > 0;
  const count = entities.filter((e) => planned(e.id)).length;
  const q = query.trim().toLowerCase();
  const shown = entities
    .filter((e) => (!q || e.name.toLowerCase().includes(q)) && (!hidePlanned || !planned(e.id) || q) && railPasses(e.traits, filter))
    .sort((a, b) => Number(planned(b.id)) - Number(planned(a.id)) || a.name.localeCompare(b.name));
  const section = (type: EntityType, title: string) => {
    const list = shown.filter((e) => e.type === type);
    if (list.length === 0) return null;
    return (
      <section aria-label={t(title)}>
        <h3>{t(title)}</h3>
        <ul>
          {list.map((e) => (
            <RailCard key={e.id} entity={e} picked={picked.has(e.id)} onPick={() => onPick(e.id)}>
              {planned(e.id) ? (
                <button type="button" data-testid={`rail-remove-${e.id}`} onClick={() => useScheduleStore.getState().clearEntitySlots(e.id)}>
                  {t("planning.removeFromCalendar")}
                </button>
              ) : (
                !e.locked && (
                  <button type="button" data-testid={`rail-add-${e.id}`} onClick={() => onAdd(e)}>
                    {t("planning.addToCalendar")}
                  </button>
                )
              )}
            </RailCard>
          ))}
        </ul>
      </section>
    );
  };
  return (
    <aside className="planning-rail" data-testid="planning-rail">
      <h2 id="planning-title">{t("planning.title")}</h2>
      <p className="routes-empty">{t("planning.subtitle", { count })}</p>
      <label className="switch">
        <input type="checkbox" role="switch" checked={master} data-testid="planning-master" onChange={(e) => void useScheduleStore.getState().setMasterEnabled(e.target.checked)} />
        {t("planning.masterToggle")}
      </label>
      <ul className="planning-conditions">
        <li>{t("planningGuide.tooltip.appOpen")}</li>
        <li>{t("planningGuide.tooltip.systemLock")}</li>
        <li>{t("planningGuide.tooltip.limits")}</li>
      </ul>
      <input type="search" aria-label={t("planning.searchPlaceholder")} placeholder={t("planning.searchPlaceholder")} value={query} data-testid="planning-search" onChange={(e) => setQuery(e.target.value)} />
      <label className="switch">
        <input type="checkbox" checked={hidePlanned} onChange={(e) => setHidePlanned(e.target.checked)} />
        {t("planning.hidePlanned")}
      </label>
      <RailFilters entities={entities} filter={filter} onChange={setFilter} />
      {section("hunt", "planning.hunts")}
      {section("dungeon", "planning.dungeons")}
      {section("circuit", "planning.circuits")}
      {section("sequence", "planning.sequences")}
    </aside>
  );
}

export default function PlanningOverlay() {
  const t = useT();
  const locale = useAppStore((s) => s.locale);
  const schedules = useScheduleStore((s) => s.schedules);
  const names = useScheduleStore((s) => s.entityNames);
  const w = useWorldmapData();
  const current = useScheduleRuntime((s) => s.currentEntity);
  const [selection, setSelection] = useState<Key[]>([]);
  const [confirmDelete, setConfirmDelete] = useState<Key[] | null>(null);
  const [now, setNow] = useState(() => planningClock.now());
  const [drag, setDrag] = useState<Drag | null>(null);
  const [focusSlot, setFocusSlot] = useState<string | null>(null);
  // opened from an entity's bar: that circuit alone is picked and the rail searches its name
  const [scope] = useState(() => (useAppStore.getState().planningFromEntity ? (useCircuitStore.getState().selectedCircuit ?? null) : null));
  const plannedIds = () => Object.values(useScheduleStore.getState().schedules).filter((s) => s.enabled && s.slots.length > 0).map((s) => s.circuit_id);
  const [picked, setPicked] = useState<ReadonlySet<string>>(() => new Set(scope?.id ? [scope.id] : plannedIds()));
  const pick = (id: string, on?: boolean) =>
    setPicked((p) => {
      const want = on ?? !p.has(id);
      if (want === p.has(id)) return p;
      const next = new Set(p);
      if (want) next.add(id);
      else next.delete(id);
      return next;
    });
  const pickFromRail = (id: string) => {
    // an unpicked entity's slots leave the selection
    if (picked.has(id)) setSelection((sel) => sel.filter((k) => k.entityId !== id));
    pick(id);
  };
  const [railDrag, setRailDrag] = useState<Entity | null>(null);
  // where the pointer is while a card is dragged (the drag's own delta counts the scrolled panes)
  const lastPointerY = useRef<number | null>(null);
  useEffect(() => {
    if (!railDrag) return;
    const follow = (e: globalThis.PointerEvent) => void (lastPointerY.current = e.clientY);
    window.addEventListener("pointermove", follow, true);
    return () => window.removeEventListener("pointermove", follow, true);
  }, [railDrag]);
  const [band, setBand] = useState<{ x0: number; y0: number; x1: number; y1: number; additive: boolean } | null>(null);
  const dragged = useRef(false);
  const grid = useRef<HTMLDivElement>(null);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: DRAG_START_PX } }));
  const dungeons = useDungeonCatalogue((s) => s.all);
  const dungeonsOpen = useFeatureOpen("dungeons");
  const gameNames = useGameTextMap(useMemo(() => [...HUNT_PLACES.map((h) => h.nameId), ...dungeons.flatMap((d) => (d.nameId === null ? [] : [d.nameId]))], [dungeons]));
  useEffect(() => {
    if (!focusSlot) return;
    grid.current?.querySelector<HTMLElement>(`[data-testid="slot-${CSS.escape(focusSlot)}"] button`)?.focus();
    setFocusSlot(null);
  }, [focusSlot]);
  useEffect(() => {
    let live = true;
    void useScheduleStore
      .getState()
      .loadAllSchedules(true)
      .then(() => live && !scope?.id && setPicked((p) => new Set([...p, ...plannedIds()])));
    void w.loadSequences();
    void w.loadCircuits();
    void loadDungeons().catch(() => []);
    const id = setInterval(() => setNow(planningClock.now()), 60_000);
    return () => {
      live = false;
      clearInterval(id);
    };
  }, []);
  useEffect(() => {
    if (grid.current) grid.current.scrollTop = Math.max(0, now.getHours() - 1) * HOUR_PX;
  }, []);
  const entities: Entity[] = useMemo(() => {
    const sequenceTraits = new Map(w.sequences.map((s) => [s.id, traitsOf(s.categories, s.resources, s.monster_ids)]));
    return [
      ...HUNT_PLACES.map((h) => ({ id: String(h.mapId), name: gameNames.get(h.nameId) ?? t("hunt.marker.fallbackName"), type: "hunt" as const, locked: huntAvailability(h) !== "active", traits: NO_TRAITS })),
      ...dungeons.map((d) => ({ id: String(d.id), name: (d.nameId !== null ? gameNames.get(d.nameId) : undefined) ?? t("dungeon.unnamed", { id: d.id }), type: "dungeon" as const, locked: dungeonAvailability(d, dungeonsOpen).state !== "active", traits: traitsOf([], [], [...d.bosses.flatMap((b) => b.monsterIds), ...d.monsterIds]) })),
      ...w.circuits.map((c) => ({
        id: c.id,
        name: c.name,
        type: "circuit" as const,
        locked: availabilityOf("circuit", c.id, w).status !== "active",
        traits: mergeTraits([traitsOf([], c.resources, []), ...(c.sequenceIds ?? []).map((id) => sequenceTraits.get(id) ?? NO_TRAITS)]),
      })),
      ...w.sequences.map((s) => ({ id: s.id, name: s.name, type: "sequence" as const, locked: availabilityOf("sequence", s.id, w).status !== "active", traits: sequenceTraits.get(s.id) ?? NO_TRAITS })),
    ];
  }, [w.circuits, w.sequences, dungeons, dungeonsOpen, gameNames, t]);
  const entityById = useMemo(() => new Map(entities.map((e) => [e.id, e])), [entities]);
  const nameOf = (id: string) => entityById.get(id)?.name ?? names[id] ?? id;
  // each entity's availability, once per render
  const availability = new Map<string, ReturnType<typeof availabilityOf>>();
  const availabilityFor = (type: "circuit" | "sequence", id: string) => {
    if (!availability.has(id)) availability.set(id, availabilityOf(type, id, w));
    return availability.get(id)!;
  };
  const enabled = Object.values(schedules).filter((s) => s.enabled);
  const allSlots = enabled.flatMap((s) => s.slots.map((slot) => ({ schedule: s, slot })));
  const today = (now.getDay() + 6) % 7;
  const huntSlots = () => enabled.filter((s) => s.entity_type === "hunt").flatMap((s) => s.slots);
  const placed: PlacedSlot[] = allSlots.map(({ schedule, slot }) => ({ entityId: schedule.circuit_id, hunt: schedule.entity_type === "hunt", slot }));
  const draggedKeys = (k: Key) => (selection.some((s) => keyText(s) === keyText(k)) ? selection : [k]);
  // moved slots keep their ids; copies become the selection
  const commitDrag = (targets: DropTarget[], copy: boolean): Key[] => {
    const store = useScheduleStore.getState();
    const when = (t: DropTarget) => ({ day: t.day, start_time: formatTime(t.start), end_time: formatTime(t.end) });
    if (!copy) {
      for (const t of targets) store.updateSlot(t.entityId, t.slotId, when(t));
      return targets.map((t) => ({ entityId: t.entityId, slotId: t.slotId }));
    }
    const made: Key[] = [];
    for (const t of targets) {
      const w = when(t);
      const [copyOf] = store.addSlotsWithTimes(t.entityId, schedules[t.entityId]!.entity_type, nameOf(t.entityId), [{ day: w.day, startTime: w.start_time, endTime: w.end_time }]);
      if (copyOf) made.push({ entityId: t.entityId, slotId: copyOf.id });
    }
    setSelection(made);
    return made;
  };
  const movePlan = drag?.kind === "move" && drag.active ? planDrag(placed, drag.keys, drag.days, drag.minutes, drag.copy, now) : null;
  const resized = (slot: { id: string; day: number }, k: Key) => {
    if (drag?.kind !== "resize" || keyText(drag.key) !== keyText(k)) return null;
    const full = allSlots.find((x) => x.slot.id === slot.id)!.slot;
    return resizeSpan(full, allSlots.filter((x) => x.slot.day === slot.day).map((x) => x.slot), drag.edge, drag.minutes);
  };
  const pressSlot = (e: PointerEvent<HTMLButtonElement>, k: Key) => {
    if (e.button !== 0) return;
    const column = e.currentTarget.closest("ul.day")?.getBoundingClientRect().width ?? 100;
    e.currentTarget.setPointerCapture(e.pointerId);
    dragged.current = false;
    setDrag({ kind: "move", keys: draggedKeys(k), x0: e.clientX, y0: e.clientY, columnPx: column, days: 0, minutes: 0, copy: e.altKey, active: false });
  };
  const pressHandle = (e: PointerEvent<HTMLElement>, k: Key, edge: "start" | "end") => {
    if (e.button !== 0) return;
    e.stopPropagation();
    e.currentTarget.setPointerCapture(e.pointerId);
    setDrag({ kind: "resize", key: k, edge, y0: e.clientY, minutes: 0 });
  };
  const movePointer = (e: PointerEvent) => {
    if (!drag) return;
    const dy = e.clientY - drag.y0;
    if (drag.kind === "resize") return setDrag({ ...drag, minutes: (dy / HOUR_PX) * 60 });
    const dx = e.clientX - drag.x0;
    if (!drag.active && Math.hypot(dx, dy) < DRAG_START_PX) return;
    setDrag({ ...drag, active: true, days: Math.round(dx / drag.columnPx), minutes: Math.round(dy / STEP_PX) * STEP, copy: e.altKey });
  };
  const releasePointer = (e: PointerEvent) => {
    if (!drag) return;
    setDrag(null);
    if (drag.kind === "resize") {
      const slot = allSlots.find((x) => x.schedule.circuit_id === drag.key.entityId && x.slot.id === drag.key.slotId)?.slot;
      if (!slot) return;
      const span = resizeSpan(slot, allSlots.filter((x) => x.slot.day === slot.day).map((x) => x.slot), drag.edge, drag.minutes);
      useScheduleStore.getState().updateSlot(drag.key.entityId, drag.key.slotId, { start_time: formatTime(span.start), end_time: formatTime(span.end) });
      return;
    }
    if (!drag.active) return;
    dragged.current = true;
    const plan = planDrag(placed, drag.keys, drag.days, drag.minutes, e.altKey, planningClock.now());
    if (!plan.refused && plan.targets.length && (drag.days || drag.minutes)) commitDrag(plan.targets, e.altKey);
  };
  // the arrow keys move a focused slot (or the selection it is in) by a day or 15 minutes; Alt copies
  const arrowKey = (e: KeyboardEvent, k: Key) => {
    const step = ARROWS[e.key];
    if (!step || e.shiftKey || e.ctrlKey || e.metaKey) return;
    e.preventDefault();
    e.stopPropagation();
    const plan = planDrag(placed, draggedKeys(k), step[0], step[1], e.altKey, planningClock.now());
    if (plan.refused || plan.targets.length === 0) return;
    const made = commitDrag(plan.targets, e.altKey);
    const own = plan.targets.findIndex((t) => keyText(t) === keyText(k));
    if (own >= 0) setFocusSlot(made[own]?.slotId ?? null);
  };
  const placeSlot = (e: Entity, place: { day: number; start: number; end: number }) => {
    const made = useScheduleStore.getState().addSlotsWithTimes(e.id, e.type, e.name, [{ day: place.day, startTime: formatTime(place.start), endTime: formatTime(place.end) }]);
    pick(e.id, true);
    setSelection(made.map((s) => ({ entityId: e.id, slotId: s.id })));
  };
  const add = (e: Entity) => {
    const place = placeFromNow(allSlots.map((x) => x.slot), planningClock.now(), DEFAULT_LENGTH[e.type], e.type === "hunt" ? huntSlots() : undefined);
    if (place) placeSlot(e, place);
  };
  // a rail card dropped on a day: a slot of the default length from the pointer's quarter hour
  const dropCard = (e: DragEndEvent) => {
    setRailDrag(null);
    const entity = (e.active.data.current as { entity?: Entity } | undefined)?.entity;
    const day = (e.over?.data.current as { day?: number } | undefined)?.day;
    const column = day === undefined ? null : grid.current?.querySelector(`[data-testid="planning-day-${day}"]`);
    const pointerY = lastPointerY.current;
    if (!entity || entity.locked || day === undefined || !column || pointerY === null) return;
    const y = pointerY - column.getBoundingClientRect().top;
    const span = dropStart((y / HOUR_PX) * 60, DEFAULT_LENGTH[entity.type]);
    // a hunt keeps to one slot per hunt day
    if (entity.type === "hunt" && !oneHuntPerDay(huntSlots(), planningClock.now())(day, span.start)) return;
    placeSlot(entity, { day, ...span });
  };
  // a slot whose entity is running it now asks before it goes
  const isRunningNow = (k: Key) => {
    if (!current || current.id !== k.entityId) return false;
    const sc = schedules[k.entityId];
    const slot = sc?.slots.find((s) => s.id === k.slotId);
    if (!sc || !slot || !isValidSlot(slot)) return false;
    return !!activeSlot(scheduledSlots([{ ...sc, slots: [slot] }]), weekMinute(planningClock.now())) || current.slotKey.includes(`|${slot.day}|${slot.start_time}|`);
  };
  const remove = (keys: Key[], confirmed = false) => {
    if (keys.length === 0) return;
    if (!confirmed && keys.some(isRunningNow)) return setConfirmDelete(keys);
    for (const k of keys) useScheduleStore.getState().removeSlot(k.entityId, k.slotId);
    setSelection([]);
    setConfirmDelete(null);
  };
  const duplicate = () => {
    const taken = allSlots.map((x) => x.slot);
    const hunts = huntSlots();
    const made: Key[] = [];
    for (const k of selection) {
      const slot = schedules[k.entityId]?.slots.find((s) => s.id === k.slotId);
      if (!slot || !isValidSlot(slot)) continue;
      const hunt = schedules[k.entityId]!.entity_type === "hunt";
      const allowed = hunt ? oneHuntPerDay(hunts, planningClock.now()) : undefined;
      const place = placeAfter(taken, slot.day, parseTime(slot.start_time)! + slotMinutes(slot), slotMinutes(slot), false, allowed);
      if (!place) continue;
      const copy = useScheduleStore.getState().addSlotsWithTimes(k.entityId, schedules[k.entityId]!.entity_type, nameOf(k.entityId), [{ day: place.day, startTime: formatTime(place.start), endTime: formatTime(place.end) }]);
      taken.push(...copy);
      if (hunt) hunts.push(...copy);
      made.push(...copy.map((s) => ({ entityId: k.entityId, slotId: s.id })));
    }
    if (made.length) setSelection(made);
  };
  // Delete and Backspace remove the selection wherever the focus is, outside fields and dialogs
  const onKey = (e: globalThis.KeyboardEvent) => {
    const target = e.target instanceof Element ? e.target : null;
    if (e.defaultPrevented || target?.closest("input, textarea, select, [contenteditable='true'], [role='dialog'], [role='alertdialog']")) return;
    if ((e.key === "Delete" || e.key === "Backspace") && selection.length && !confirmDelete) {
      e.preventDefault();
      remove(selection);
    }
  };
  const onKeyRef = useRef(onKey);
  onKeyRef.current = onKey;
  useEffect(() => {
    const listen = (e: globalThis.KeyboardEvent) => onKeyRef.current(e);
    window.addEventListener("keydown", listen);
    return () => window.removeEventListener("keydown", listen);
  }, []);
  // a press on a day's empty space draws a selection rectangle (Shift adds to the selection)
  const pressDay = (e: PointerEvent<HTMLUListElement>) => {
    if (e.button !== 0 || (e.target as HTMLElement).closest(".slot")) return;
    e.currentTarget.setPointerCapture(e.pointerId);
    setBand({ x0: e.clientX, y0: e.clientY, x1: e.clientX, y1: e.clientY, additive: e.shiftKey });
  };
  const moveBand = (e: PointerEvent) => band && setBand({ ...band, x1: e.clientX, y1: e.clientY });
  const releaseBand = () => {
    if (!band) return;
    setBand(null);
    const [left, right, top, bottom] = [Math.min(band.x0, band.x1), Math.max(band.x0, band.x1), Math.min(band.y0, band.y1), Math.max(band.y0, band.y1)];
    if (right - left < DRAG_START_PX && bottom - top < DRAG_START_PX) {
      if (!band.additive) setSelection([]);
      return;
    }
    const hits: Key[] = [];
    for (const el of grid.current?.querySelectorAll<HTMLElement>("li.slot[data-editable='true']") ?? []) {
      const r = el.getBoundingClientRect();
      if (r.left < right && left < r.right && r.top < bottom && top < r.bottom) hits.push({ entityId: el.dataset.entity!, slotId: el.dataset.slot! });
    }
    setSelection(band.additive ? [...selection, ...hits.filter((k) => !selection.some((s) => keyText(s) === keyText(k)))] : hits);
  };
  const click = (e: MouseEvent, k: Key) => {
    // the click that ends a drag does not select; other entities' slots are read-only
    if (dragged.current) return void (dragged.current = false);
    if (!picked.has(k.entityId)) return;
    const has = selection.some((s) => keyText(s) === keyText(k));
    setSelection(e.shiftKey ? (has ? selection.filter((s) => keyText(s) !== keyText(k)) : [...selection, k]) : [k]);
  };
  const days = [0, 1, 2, 3, 4, 5, 6].map((d) => {
    const date = new Date(now.getFullYear(), now.getMonth(), now.getDate() - today + d);
    return { d, label: date.toLocaleDateString(locale, { weekday: "long" }), short: date.toLocaleDateString(locale, { weekday: "short", day: "numeric" }) };
  });
  // overlaps between different entities are marked
  const overlaps = useMemo(
    () => overlappingSlots(Object.values(schedules).flatMap((s) => (s.enabled ? s.slots.map((slot) => ({ entityId: s.circuit_id, hunt: s.entity_type === "hunt", slot })) : []))),
    [schedules],
  );
  const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
  const nowTop = ((now.getHours() * 60 + now.getMinutes()) / 60) * HOUR_PX;
  return (
    <DndContext
      sensors={sensors}
      collisionDetection={pointerWithin}
      onDragStart={(e: DragStartEvent) => {
        lastPointerY.current = (e.activatorEvent as globalThis.PointerEvent | null)?.clientY ?? null;
        setRailDrag((e.active.data.current as { entity?: Entity } | undefined)?.entity ?? null);
      }}
      onDragEnd={dropCard}
      onDragCancel={() => setRailDrag(null)}
    >
    <div className="overlay planning-overlay" data-testid="planning-overlay" role="region" aria-labelledby="planning-title">
      <Rail entities={entities} onAdd={add} initialQuery={scope?.name ?? ""} picked={picked} onPick={pickFromRail} />
      <section className="planning-calendar" aria-label={t("planning.calendarTitle")}>
        <div className="actions">
          <h2>{t("planning.calendarTitle")}</h2>
          <span className="routes-badge" title={t("planning.timezoneTooltip", { zone })} data-testid="planning-timezone">
            {gmtLabel(now)}
          </span>
          <button type="button" data-testid="planning-duplicate" disabled={selection.length === 0} onClick={duplicate}>
            {t("planning.duplicate")}
          </button>
          <button type="button" data-testid="planning-delete" disabled={selection.length === 0} onClick={() => remove(selection)}>
            {t("planning.deleteSelection")}
          </button>
          <button type="button" data-testid="planning-close" onClick={() => useAppStore.getState().closeOverlay()}>
            {t("circuit.closeCalendar")}
          </button>
        </div>
        {allSlots.length === 0 && (
          <div className="routes-empty" data-testid="planning-empty">
            <strong>{t("circuit.noSchedule")}</strong> {t("circuit.noScheduleDesc")}
          </div>
        )}
        <div className="week-head" aria-hidden="true">
          <span />
          {days.map((d) => (
            <span key={d.d} className={d.d === today ? "today" : ""}>
              {d.short}
            </span>
          ))}
        </div>
        <div className="week-grid" ref={grid} data-testid="planning-grid" onPointerMove={moveBand} onPointerUp={releaseBand} onPointerCancel={() => setBand(null)}>
          <div className="hours" aria-hidden="true">
            {Array.from({ length: 24 }, (_, h) => (
              <span key={h} style={{ height: HOUR_PX }}>
                {String(h).padStart(2, "0")}:00
              </span>
            ))}
          </div>
          {days.map((d) => (
            <DayColumn key={d.d} day={d.d} className={d.d === today ? "day today" : "day"} label={d.label} onPointerDown={pressDay}>
              {d.d === today && <li className="now-line" aria-hidden="true" style={{ top: nowTop }} />}
              {movePlan?.targets
                .filter((x) => x.day === d.d)
                .map((x) => (
                  <li key={`preview-${x.slotId}`} aria-hidden="true" className={movePlan.refused ? "slot-preview refused" : "slot-preview"} data-testid="slot-preview" data-refused={movePlan.refused} style={{ top: (x.start / 60) * HOUR_PX, height: Math.max(18, ((x.end - x.start) / 60) * HOUR_PX - 2) }} />
                ))}
              {allSlots
                .filter((x) => x.slot.day === d.d)
                .map(({ schedule, slot }) => {
                  const valid = isValidSlot(slot);
                  const k = { entityId: schedule.circuit_id, slotId: slot.id };
                  const span = valid ? resized(slot, k) : null;
                  const start = span?.start ?? parseTime(slot.start_time) ?? 0;
                  const length = span ? span.end - span.start : valid ? slotMinutes(slot) : 60;
                  const hunt = schedule.entity_type === "hunt";
                  const moving = !!movePlan && drag?.kind === "move" && !drag.copy && movePlan.targets.some((x) => keyText(x) === keyText(k));
                  const a = schedule.entity_type === "circuit" || schedule.entity_type === "sequence" ? availabilityFor(schedule.entity_type, schedule.circuit_id) : null;
                  const deleted = a?.status === "deleted" && (w.circuitsLoaded || w.sequencesLoaded);
                  const lockedPlace = a === null && entityById.get(schedule.circuit_id)?.locked === true;
                  const wontRun = !valid || lockedPlace || (a !== null && a.status !== "active" && !deleted);
                  const label = deleted ? t(schedule.entity_type === "circuit" ? "availability.planningDeletedCircuit" : "availability.planningDeletedSequence") : nameOf(schedule.circuit_id);
                  const selected = selection.some((s) => keyText(s) === keyText(k));
                  const editable = picked.has(k.entityId);
                  return (
                    <li
                      key={slot.id}
                      className={["slot", selected ? "selected" : "", overlaps.has(slot.id) ? "overlap" : "", wontRun || deleted ? "greyed" : "", moving ? "moving" : "", editable ? "" : "readonly"].join(" ")}
                      style={{ top: (start / 60) * HOUR_PX, height: Math.max(18, (length / 60) * HOUR_PX - 2) }}
                      data-testid={`slot-${slot.id}`}
                      data-entity={k.entityId}
                      data-slot={k.slotId}
                      data-editable={editable && valid}
                    >
                      <button
                        type="button"
                        aria-pressed={selected}
                        aria-disabled={!editable || undefined}
                        onClick={(e) => click(e, k)}
                        onPointerDown={valid && editable ? (e) => pressSlot(e, k) : undefined}
                        onPointerMove={movePointer}
                        onPointerUp={releasePointer}
                        onPointerCancel={() => setDrag(null)}
                        onKeyDown={valid && editable ? (e) => arrowKey(e, k) : undefined}
                      >
                        <span className="visually-hidden">{d.label} </span>
                        <span className="name">{label}</span>
                        <span className="time">{hunt ? slot.start_time : `${span ? formatTime(span.start) : slot.start_time}–${span ? formatTime(span.end) : slot.end_time}`}</span>
                        {wontRun && <span className="wont-run">{t("availability.planningWontRun")}</span>}
                      </button>
                      {valid &&
                        editable &&
                        !hunt &&
                        (["start", "end"] as const).map((edge) => (
                          <span
                            key={edge}
                            aria-hidden="true"
                            className={`resize-handle ${edge}`}
                            data-testid={`slot-resize-${edge}-${slot.id}`}
                            onPointerDown={(e) => pressHandle(e, k, edge)}
                            onPointerMove={movePointer}
                            onPointerUp={releasePointer}
                            onPointerCancel={() => setDrag(null)}
                          />
                        ))}
                    </li>
                  );
                })}
            </DayColumn>
          ))}
        </div>
      </section>
      {band && (
        <div
          className="planning-band"
          aria-hidden="true"
          data-testid="planning-band"
          style={{ left: Math.min(band.x0, band.x1), top: Math.min(band.y0, band.y1), width: Math.abs(band.x1 - band.x0), height: Math.abs(band.y1 - band.y0) }}
        />
      )}
      <DragOverlay dropAnimation={null}>{railDrag && <div className="planning-rail-ghost">{railDrag.name}</div>}</DragOverlay>
      {confirmDelete && (
        <DialogShell testId="planning-delete-running" tone="red" alert onCancel={() => setConfirmDelete(null)}>
          <DialogTitle>{t("planning.deleteRunningSlotTitle")}</DialogTitle>
          <DialogDescription>{t("planning.deleteRunningSlotDesc")}</DialogDescription>
          <div className="actions">
            <button type="button" autoFocus data-testid="planning-delete-running-cancel" onClick={() => setConfirmDelete(null)}>
              {t("common.cancel")}
            </button>
            <button type="button" className="danger" data-testid="planning-delete-running-confirm" onClick={() => remove(confirmDelete, true)}>
              {t("planning.deleteRunningSlotConfirm")}
            </button>
          </div>
        </DialogShell>
      )}
    </div>
    </DndContext>
  );
}
