// The zaap tour's panel: the synced character's card and its sync, the tour the route worker
// proposes as an editable itinerary (drag, add, remove, back to the proposed tour), the zaaps left
// out with their verdicts, the order optimiser, the options, and the launch.
import { useNow } from "../components/panelHooks";
import { DndContext, KeyboardSensor, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { Tabs } from "radix-ui";
import { useEffect, useMemo, useRef, useState } from "react";
import { startCharacterSync } from "../bot/launch";
import { installSyncedCharacters, reloadCharacters, useSyncedCharactersStore } from "../bot/characters";
import { useBotStore } from "../bot/store";
import { formattingLocale, i18n, useT } from "../i18n";
import type { ZaapTourOptions } from "../settings/records";
import { useFeatureOpen } from "../stores/account";
import { computeTour, launchTour, registerTourLauncher } from "./launch";
import { installTourOptions, loadTourOptions, registerShownOptions, useZaapTourOptions, writeTourOptions } from "./options";
import { useZaapTourView } from "./open";
import { showTourOnMap } from "./onMap";
import {
  conditionNeeds, isEditable, itineraryMaps, itineraryOf, optimiserPass, outGroupOf, readCharacters, serverName, tagsOf, timeSplit, tintOf, toggleInOrder, moveInOrder, tourCell, tourRequest,
  type Character, type MissingPart, type OutGroup, type Tag, type TourReply, type TourZaap,
} from "./tour";
import { liveCards } from "../run/liveCards";
import { usePublishPlaceBar } from "../mapscreen/places";
import { ZaapLiveSummary } from "./LiveSummary";
import { ZaapLiveMapCard } from "./LiveMapCard";
import "./zaapTour.css";

liveCards.zaapTour = () => (
  <>
    <ZaapLiveSummary />
    <ZaapLiveMapCard />
  </>
);

const FRESH_MS = 300_000;
type T = ReturnType<typeof useT>;
const tagText = (t: T, tag: Tag) => t(tag.key, tag.values);
const zaapName = (t: T) => (map: number) => t("zaapTour.zaapName", { map });

function relative(ms: number): string {
  const rtf = new Intl.RelativeTimeFormat(formattingLocale(i18n().language), { numeric: "auto" });
  const s = Math.round((ms - Date.now()) / 1000);
  const [v, unit]: [number, Intl.RelativeTimeFormatUnit] = Math.abs(s) < 60 ? [s, "second"] : Math.abs(s) < 3600 ? [Math.round(s / 60), "minute"] : Math.abs(s) < 86400 ? [Math.round(s / 3600), "hour"] : [Math.round(s / 86400), "day"];
  const text = rtf.format(v, unit);
  return text.charAt(0).toLocaleLowerCase() + text.slice(1);
}
const amount = (n: number) => (n >= 1_000_000 ? new Intl.NumberFormat(formattingLocale(i18n().language), { notation: "compact", maximumFractionDigits: 1 }).format(n) : new Intl.NumberFormat(formattingLocale(i18n().language)).format(n));
const duration = (s: number) => {
  const m = Math.round(s / 60);
  return m >= 60 ? `${Math.floor(m / 60)} h ${String(m % 60).padStart(2, "0")}` : `${m} min`;
};


function CharacterCard({ c, loaded, tourSize }: { c: Character | null; loaded: boolean; tourSize: number }) {
  const t = useT();
  const active = useSyncedCharactersStore((s) => s.activeZaaps);
  const now = useNow(10_000);
  if (!loaded) return <p role="status">{t("common.loading")}</p>;
  if (!c) return <p data-testid="zaap-tour-no-character">{t("zaapTour.character.none")}</p>;
  const activeSet = new Set(active);
  const discovered = (c.zaapMapIds ?? []).filter((m) => activeSet.has(m)).length;
  const fresh = now - c.syncedAt < FRESH_MS;
  return (
    <section className="zaap-card" data-testid="zaap-tour-character" aria-label={t("zaapTour.character.title")}>
      <h3>{c.name ?? "—"}</h3>
      <p>
        {serverName(c.serverId, i18n().language) ?? t("zaapTour.character.serverUnknown")} · {t(c.subscribed ? "zaapTour.character.subscribed" : "zaapTour.character.notSubscribed")}
      </p>
      <p>
        <span className={fresh ? "dot fresh" : "dot"} aria-hidden /> {t("zaapTour.character.synced", { ago: relative(c.syncedAt) })}
      </p>
      <dl>
        <dt>{t("zaapTour.character.level")}</dt>
        <dd>{c.level ?? "—"}</dd>
        <dt>{t("zaapTour.character.kamas")}</dt>
        <dd title={c.kamas !== null && c.kamas >= 1_000_000 ? String(c.kamas) : undefined}>{c.kamas === null ? "—" : amount(c.kamas)}</dd>
        <dt>{t("zaapTour.character.position")}</dt>
        <dd>{c.coords ? `[${c.coords[0]}, ${c.coords[1]}]` : "—"}</dd>
        <dt>{t("zaapTour.character.zaaps")}</dt>
        <dd data-testid="zaap-tour-discovered">
          {active.length ? `${discovered} / ${active.length}` : "—"}
          {active.length > 0 && tourSize > 0 && <small> {t("zaapTour.character.inTour", { count: Math.min(tourSize, active.length - discovered) })}</small>}
        </dd>
      </dl>
    </section>
  );
}

function SyncBlock({ show }: { show: boolean }) {
  const t = useT();
  const idle = useBotStore((s) => s.botState === "stopped" && !s.launchPending);
  const reloading = useSyncedCharactersStore((s) => s.reloading);
  const outcome = useSyncedCharactersStore((s) => s.outcome);
  return (
    <div className="zaap-sync">
      {outcome === "unrecognized" && <p role="status">{t("zaapTour.sync.unrecognized")}</p>}
      {outcome === "failed" && <p role="alert">{t("zaapTour.sync.failed")}</p>}
      {show && (
        <>
          <button type="button" data-testid="zaap-tour-sync" disabled={!idle || reloading} title={!idle ? t("zaapTour.busy") : undefined} onClick={() => void startCharacterSync()}>
            {t("zaapTour.sync.button")}
          </button>
          <small>
            {t("zaapTour.sync.pickCharacter")} {t("zaapTour.sync.restartsGame")}
          </small>
        </>
      )}
    </div>
  );
}

type Computed = { state: "busy" | "error" | "missing" | "pending" | "ready" | "waiting"; reply: TourReply | null; missing: MissingPart[] };
const lastReplies = new Map<number, TourReply>();

/** The tour for the character and options: sent once per retry and request while the bot is idle. */
function useTour(c: Character | null, options: ZaapTourOptions | null, optionsFailed: boolean): Computed & { retry: () => void } {
  const idle = useBotStore((s) => s.botState === "stopped");
  const charactersFailed = useSyncedCharactersStore((s) => s.failed);
  const [retryCount, setRetry] = useState(0);
  const [result, setResult] = useState<{ key: string; reply: TourReply | null; failed: boolean } | null>(null);
  const built = c && options ? tourRequest(c, options) : null;
  const key = built && "request" in built ? `${retryCount}|${JSON.stringify(built.request)}` : null;
  useEffect(() => {
    if (!key || !idle || !built || !("request" in built) || result?.key === key) return;
    let live = true;
    computeTour(built.request).then(
      (reply) => {
        if (!live || !reply) return;
        if (c) lastReplies.set(c.characterId, reply);
        setResult({ key, reply, failed: false });
      },
      (err) => {
        console.warn("[zaap-tour] calcul impossible", err);
        if (live) setResult({ key, reply: null, failed: true });
      },
    );
    return () => {
      live = false;
    };
    // the request's text is in the key
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, idle]);
  const retry = () => {
    if (charactersFailed) void reloadCharacters();
    else if (optionsFailed && c) void loadTourOptions(String(c.characterId), true);
    else setRetry((n) => n + 1);
  };
  const base = { retry, missing: [] as MissingPart[] };
  if (!idle) return { ...base, state: "busy", reply: null };
  if (charactersFailed || optionsFailed) return { ...base, state: "error", reply: null };
  if (built && "missing" in built) return { ...base, state: "missing", reply: null, missing: built.missing };
  if (!key) return { ...base, state: "waiting", reply: null };
  if (result?.key === key) return result.failed ? { ...base, state: "error", reply: null } : { ...base, state: "ready", reply: result.reply };
  const previous = c ? (lastReplies.get(c.characterId) ?? null) : null;
  return { ...base, state: previous ? "pending" : "waiting", reply: previous };
}

function Tags({ tags }: { tags: Tag[] }) {
  const t = useT();
  return (
    <span className="zaap-tags">
      {tags.map((tag, i) => (
        <span key={i} className="tag">
          {tagText(t, tag)}
        </span>
      ))}
    </span>
  );
}

/** "Il faut …" for a zaap behind a condition. */
export function conditionText(t: T, z: TourZaap): string {
  const { required, optional } = conditionNeeds(z);
  if (!required.length && !optional.length) return t("zaapTour.condition.unreadable");
  const and = new Intl.ListFormat(formattingLocale(i18n().language), { type: "conjunction" });
  const or = new Intl.ListFormat(formattingLocale(i18n().language), { type: "disjunction" });
  const req = and.format(required.map((x) => tagText(t, x)));
  const opt = or.format(optional.map((x) => tagText(t, x)));
  if (required.length && optional.length) return t("zaapTour.condition.bothNeeds", { required: req, optional: opt });
  return t("zaapTour.condition.needs", { required: required.length ? req : opt });
}

function StopRow({ z, index, reply, previousOrder, onRemove }: { z: TourZaap; index: number; reply: TourReply; previousOrder: number | null; onRemove: () => void }) {
  const t = useT();
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: z.map });
  const leg = z.order !== null ? reply.legs[z.order - 1] : undefined;
  // a leg's figures show only when it really leads from the previous stop to this one
  const legShown = leg && z.order !== null && previousOrder !== null && z.order === previousOrder + 1;
  const tags = tagsOf(z);
  const tint = tintOf(tags);
  const name = zaapName(t)(z.map);
  const style = transform ? { transform: `translate3d(${transform.x}px, ${transform.y}px, 0)`, transition } : undefined;
  return (
    <li ref={setNodeRef} style={style} className={`zaap-row${tint ? ` ${tint}` : ""}${isDragging ? " dragging" : ""}`} data-testid="zaap-tour-stop" data-map={z.map}>
      <button type="button" className="drag" aria-label={t("zaapTour.itinerary.move", { name })} {...attributes} {...listeners}>
        ⠿
      </button>
      <span className="rank">{index}</span>
      <span className="name">
        {name} {leg?.to && <small>[{leg.to[0]}, {leg.to[1]}]</small>}
      </span>
      {legShown && (
        <small className="leg">
          {duration(leg.totalTimeS)}
          {leg.totalKamas > 0 && ` · ${t("zaapTour.tag.price", { amount: leg.totalKamas })}`}
        </small>
      )}
      <Tags tags={tags} />
      {z.status === "quest" && <small title={t("zaapTour.condition.title")}>{conditionText(t, z)}</small>}
      <button type="button" data-testid="zaap-tour-remove" onClick={onRemove}>
        {t("zaapTour.itinerary.remove")}
      </button>
    </li>
  );
}

const GROUPS: OutGroup[] = ["removed", "dangerous", "quest", "outOfReach"];

function OutOfTour({ reply, inTour, order, onToggle }: { reply: TourReply; inTour: Set<number>; order: number[] | null; onToggle: (map: number) => void }) {
  const t = useT();
  const name = zaapName(t);
  const groups = GROUPS.map((g) => ({
    g,
    zaaps: reply.zaaps.filter((z) => outGroupOf(z, inTour.has(z.map), !!order && z.status === "to_discover") === g).sort((a, b) => name(a.map).localeCompare(name(b.map), formattingLocale(i18n().language))),
  })).filter((x) => x.zaaps.length);
  if (!groups.length) return <p>{t("zaapTour.outOfTour.empty")}</p>;
  return (
    <>
      {groups.map(({ g, zaaps }) => (
        <section key={g} data-testid={`zaap-tour-group-${g}`}>
          <h4>
            {t(`zaapTour.outOfTour.${g}`)} <small>{t("zaapTour.outOfTour.count", { count: zaaps.length })}</small>
          </h4>
          <ul>
            {zaaps.map((z) => {
              const tags = tagsOf(z, g === "removed");
              const tint = tintOf(tags);
              return (
                <li key={z.map} className={`zaap-row${tint ? ` ${tint}` : ""}`} data-testid="zaap-tour-out" data-map={z.map}>
                  <span className="name">{name(z.map)}</span>
                  <Tags tags={tags} />
                  {isEditable(z.status) && (
                    <button type="button" data-testid="zaap-tour-add" onClick={() => onToggle(z.map)}>
                      {t(order?.includes(z.map) ? "zaapTour.itinerary.remove" : "zaapTour.itinerary.add")}
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
        </section>
      ))}
    </>
  );
}

interface Passes {
  count: number;
  lastGain: number;
  total: number;
  firstAt: number;
  lastAt: number;
}

function Optimiser({ c, options, reply, stops }: { c: Character; options: ZaapTourOptions; reply: TourReply; stops: number[] }) {
  const t = useT();
  const [exhausted, setExhausted] = useState<Set<string>>(new Set());
  const [passes, setPasses] = useState<Passes | null>(null);
  const [running, setRunning] = useState(false);
  const exhaustKey = `${JSON.stringify(options.order)}|${options.spending}`;
  const split = timeSplit(reply);
  const pct = (x: number) => `${Math.round(x * 100)} %`;
  const isExhausted = exhausted.has(exhaustKey);
  const pass = async () => {
    const built = tourRequest(c, options, stops);
    if (!("request" in built) || stops.length < 2 || isExhausted) return;
    setRunning(true);
    try {
      const proposed = await computeTour(built.request);
      if (!proposed) return;
      const result = optimiserPass(stops, options.order ?? stops, reply, proposed);
      if (result === "exhausted") setExhausted((s) => new Set(s).add(exhaustKey));
      else {
        const now = Date.now();
        setPasses((p) => ({ count: (p?.count ?? 0) + 1, lastGain: result.gainS, total: (p?.total ?? 0) + result.gainS, firstAt: p?.firstAt ?? now, lastAt: now }));
        writeTourOptions(String(c.characterId), { order: result.order });
      }
    } catch (err) {
      console.warn("[zaap-tour] ordre optimal impossible", err);
    } finally {
      setRunning(false);
    }
  };
  return (
    <section className="zaap-optimiser" data-testid="zaap-tour-optimiser">
      <h4>
        {t("zaapTour.optimiser.title")} <small>{duration(reply.totalTimeS)}</small>
      </h4>
      <p>
        {t("zaapTour.optimiser.transport", { share: pct(split.transport) })} · {t("zaapTour.optimiser.walking", { share: pct(split.walk) })}
      </p>
      {passes && <p>{t("zaapTour.optimiser.passes", { time: duration((passes.lastAt - passes.firstAt) / 1000), gain: duration(passes.total) })}</p>}
      {isExhausted ? (
        <p data-testid="zaap-tour-optimal">{t("zaapTour.optimiser.exhausted")}</p>
      ) : stops.length < 2 ? (
        <p>{t("zaapTour.optimiser.needTwo")}</p>
      ) : (
        <button type="button" data-testid="zaap-tour-optimise" disabled={running} onClick={() => void pass()}>
          {t("zaapTour.optimiser.hint")}
        </button>
      )}
    </section>
  );
}

function OptionsBlock({ c, options }: { c: Character | null; options: ZaapTourOptions }) {
  const t = useT();
  const id = c ? String(c.characterId) : null;
  const write = (change: Partial<ZaapTourOptions>) => id && writeTourOptions(id, change);
  return (
    <section className="zaap-options" data-testid="zaap-tour-options" aria-labelledby="zaap-options-title">
      <h3 id="zaap-options-title">{t("zaapTour.options.title")}</h3>
      <fieldset>
        <legend>{t("zaapTour.options.aggression")}</legend>
        {(["manual", "surrender", "fight"] as const).map((v) => (
          <label key={v}>
            <input type="radio" name="zaap-aggression" checked={(options.aggression ?? "fight") === v} onChange={() => write({ aggression: v })} />
            {t(`hunt.settings.aggressionChoice.${v}`)}
          </label>
        ))}
      </fieldset>
      <fieldset>
        <legend>{t("zaapTour.options.spending")}</legend>
        <small>{t("zaapTour.options.spendingNote")}</small>
        {(["free", "economic", "balanced"] as const).map((v) => (
          <label key={v}>
            <input type="radio" name="zaap-spending" data-testid={`zaap-spending-${v}`} checked={options.spending === v} onChange={() => write({ spending: v })} />
            {t(`zaapTour.options.spendingLevel.${v}`)} <small>{t(`zaapTour.options.spendingTip.${v}`)}</small>
          </label>
        ))}
        {c && c.kamas === null && <p role="note" data-testid="zaap-tour-kamas-unknown">{t("zaapTour.options.kamasUnknown")}</p>}
        {c && c.kamas === 0 && <p role="note">{t("zaapTour.options.kamasNone")}</p>}
      </fieldset>
      <label>
        <input type="checkbox" role="switch" disabled={!c} checked={options.showDiscovered} onChange={(e) => write({ showDiscovered: e.target.checked })} />
        {t("zaapTour.options.showDiscovered")}
      </label>
      <label>
        <input type="checkbox" role="switch" checked={options.disconnectOnFinish} onChange={(e) => write({ disconnectOnFinish: e.target.checked })} />
        {t("zaapTour.options.disconnect")}
      </label>
    </section>
  );
}

function Tour({ c, options, computed }: { c: Character; options: ZaapTourOptions; computed: Computed & { retry: () => void } }) {
  const t = useT();
  const open = useFeatureOpen("zaap-tour");
  const id = String(c.characterId);
  const loadedOrder = useRef<string | null>(null);
  if (loadedOrder.current === null) loadedOrder.current = JSON.stringify(options.order);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 4 } }), useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }));
  const reply = computed.reply;
  const it = useMemo(() => (reply ? itineraryOf(reply, options.order) : null), [reply, options.order]);
  // the map draws the tour shown here
  useEffect(() => {
    showTourOnMap(reply && !reply.emptyReason ? { characterId: id, reply, order: options.order, showDiscovered: options.showDiscovered } : null);
  }, [id, reply, options.order, options.showDiscovered]);
  useEffect(() => () => showTourOnMap(null), []);
  const launchable = open && computed.state === "ready" && reply !== null && reply !== undefined && !reply.emptyReason && it !== null && itineraryMaps(it).length > 0;
  usePublishPlaceBar({
    kind: "zaapTour",
    name: t("zaapTour.title"),
    launch: launchable && reply ? () => void launchTour({ character: c, options, reply, request: (tourRequest(c, options) as { request: never }).request }, zaapName(t), {}, (z) => conditionText(t, z)) : null,
    blockedReason: open ? null : t("dungeon.row.comingSoon"),
    cell: tourCell(c, reply),
  });
  if (computed.state === "busy") return <p role="status">{t("zaapTour.busy")}</p>;
  if (computed.state === "missing") return <p role="status" data-testid="zaap-tour-missing">{t("zaapTour.missing")}</p>;
  if (computed.state === "error")
    return (
      <div role="alert" data-testid="zaap-tour-error">
        <strong>{t("zaapTour.error.title")}</strong>
        <p>{t("zaapTour.error.desc")}</p>
        <button type="button" onClick={computed.retry}>
          {t("zaapTour.error.retry")}
        </button>
      </div>
    );
  if (!reply || !it) return <p role="status">{t("zaapTour.state.computing")}</p>;
  if (reply.emptyReason) return <p data-testid="zaap-tour-empty">{t(`zaapTour.empty.${reply.emptyReason}`)}</p>;
  const stops = it.stops.map((z) => z.map);
  const inTour = new Set(itineraryMaps(it));
  const setOrder = (order: number[] | null) => writeTourOptions(id, { order });
  const onDragEnd = (e: DragEndEvent) => {
    if (!e.over || e.active.id === e.over.id) return;
    setOrder(moveInOrder(options.order, it, stops.indexOf(Number(e.active.id)), stops.indexOf(Number(e.over.id))));
  };
  const edited = options.order !== null;
  const size = inTour.size;
  const ready = size > 0;
  return (
    <div className="zaap-tour" data-testid="zaap-tour-itinerary" data-state={computed.state}>
      <dl className="zaap-totals">
        <dt>{t("zaapTour.totals.zaaps")}</dt>
        <dd data-testid="zaap-tour-size">{size}</dd>
        <dt>{t("zaapTour.totals.duration")}</dt>
        <dd>{duration(reply.totalTimeS)}</dd>
        <dt>{t("zaapTour.totals.kamas")}</dt>
        <dd>{amount(reply.totalKamas)}</dd>
      </dl>
      {!reply.purseKnown && <p role="note">{t("zaapTour.totals.purseUnknown")}</p>}
      {!reply.dangerKnown && <p role="note">{t("zaapTour.totals.dangerUnknown")}</p>}
      {edited && (
        <p>
          <span className="badge" data-testid="zaap-tour-edited">
            {t("zaapTour.itinerary.edited")}
          </span>{" "}
          <button type="button" data-testid="zaap-tour-reset" onClick={() => setOrder(null)}>
            {t("zaapTour.itinerary.reset")}
          </button>
        </p>
      )}
      {JSON.stringify(options.order) !== loadedOrder.current && <Optimiser c={c} options={options} reply={reply} stops={stops} />}
      <Tabs.Root defaultValue="in">
        <Tabs.List aria-label={t("zaapTour.title")}>
          <Tabs.Trigger value="in" data-testid="zaap-tour-tab-in">
            {t("zaapTour.tabs.inTour")} <span className="badge">{size}</span>
          </Tabs.Trigger>
          <Tabs.Trigger value="out" data-testid="zaap-tour-tab-out">
            {t("zaapTour.tabs.outOfTour")}
          </Tabs.Trigger>
        </Tabs.List>
        <Tabs.Content value="in">
          <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
            <SortableContext items={stops} strategy={verticalListSortingStrategy}>
              <ol className="zaap-stops">
                {it.start && (
                  <li className="zaap-row start" data-testid="zaap-tour-start" data-map={it.start.map}>
                    <span className="rank">1</span>
                    <span className="name">{zaapName(t)(it.start.map)}</span>
                    <span className="badge">{t("circuit.departure")}</span>
                  </li>
                )}
                {it.stops.map((z, i) => (
                  <StopRow key={z.map} z={z} index={i + 1 + (it.start ? 1 : 0)} reply={reply} previousOrder={i === 0 ? (it.start ? 1 : 0) : it.stops[i - 1]!.order} onRemove={() => setOrder(toggleInOrder(options.order, it, z.map))} />
                ))}
              </ol>
            </SortableContext>
          </DndContext>
        </Tabs.Content>
        <Tabs.Content value="out">
          <OutOfTour reply={reply} inTour={inTour} order={options.order} onToggle={(m) => setOrder(toggleInOrder(options.order, it, m))} />
        </Tabs.Content>
      </Tabs.Root>
      {!ready && (
        <div role="note" data-testid="zaap-tour-not-ready">
          <strong>{t("launchBlocked.zaapTourNotReadyTitle")}</strong>
          <p>{t("launchBlocked.zaapTourNotReadyDesc")}</p>
        </div>
      )}
      <button
        type="button"
        className="primary"
        data-testid="zaap-tour-launch"
        disabled={!open || !ready || computed.state !== "ready"}
        onClick={() => c && void launchTour({ character: c, options, reply, request: (tourRequest(c, options) as { request: never }).request }, zaapName(t), {}, (z) => conditionText(t, z))}
      >
        {open ? t("zaapTour.toolbar.launch") : t("dungeon.row.comingSoon")}
      </button>
    </div>
  );
}

export default function ZaapTourLayer() {
  useEffect(() => {
    installSyncedCharacters();
    installTourOptions();
    return registerTourLauncher(() => zaapName(i18n().t.bind(i18n()) as T));
  }, []);
  return null;
}

/** The zaap tour's panel, in the map screen's right panel while the tour is open. */
export function ZaapTourPanel() {
  const t = useT();
  const open = useZaapTourView((s) => s.open);
  const raw = useSyncedCharactersStore((s) => s.characters);
  const loaded = useSyncedCharactersStore((s) => s.loaded);
  const characters = useMemo(() => readCharacters(raw), [raw]);
  const c = characters[0] ?? null;
  const id = c ? String(c.characterId) : null;
  const entry = useZaapTourOptions((s) => (id ? s.entries[id] : undefined));
  const now = useNow(10_000);
  useEffect(() => {
    if (open && !loaded) void reloadCharacters();
  }, [open, loaded]);
  useEffect(() => {
    if (!open || !id) return;
    void loadTourOptions(id, entry?.stale === true);
    return registerShownOptions(id);
  }, [open, id, entry?.stale]);
  const options = entry?.status === "ready" ? entry.options : null;
  const computed = useTour(c, options, entry?.status === "failed");
  // the itinerary tells the bar how to launch; until it shows, the bar cannot
  usePublishPlaceBar(open && !(c && options) ? { kind: "zaapTour", name: t("zaapTour.title"), launch: null, cell: null } : null);
  if (!open) return null;
  const tourSize = computed.reply ? itineraryMaps(itineraryOf(computed.reply, options?.order ?? null)).length : 0;
  const stale = !c || now - c.syncedAt >= FRESH_MS;
  return (
    <section className="zaap-tour-panel" data-testid="zaap-tour-panel" aria-labelledby="zaap-tour-title">
      <h2 id="zaap-tour-title">{t("zaapTour.title")}</h2>
      <CharacterCard c={c} loaded={loaded} tourSize={tourSize} />
      <SyncBlock show={loaded && stale} />
      {c && options && <Tour c={c} options={options} computed={computed} />}
      {c && entry?.status === "loading" && <p role="status">{t("common.loading")}</p>}
      {c && entry?.status === "failed" && (
        <div role="alert">
          <p>{t("zaapTour.error.title")}</p>
          <button type="button" onClick={() => void loadTourOptions(c ? String(c.characterId) : "", true)}>
            {t("zaapTour.error.retry")}
          </button>
        </div>
      )}
      <OptionsBlock c={c} options={options ?? entry?.options ?? { spending: "free", order: null, showDiscovered: false, disconnectOnFinish: false }} />
    </section>
  );
}
