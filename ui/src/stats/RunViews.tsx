// The "Donjons" and "Chasses" views: dungeon runs room by room with their loot and the hardest
// monsters, and treasure hunts clue by clue. Game texts (monster names) are shown as text.
import { Fragment, useEffect, useMemo, useState } from "react";
import { backendApi } from "../api/backend";
import { useT } from "../i18n";
import { combatGain, type CombatRecord } from "./combat";
import { useCombatNames } from "./combatNames";
import { abbreviated, dateLocale, grouped, MISSING, percent, tableDuration, type Translate } from "./format";
import { periodProgress } from "./figures";
import { Donut } from "./Charts";
import { clueLabel, poiPicture } from "../hunts/places";
import { labelText } from "../dungeons/parts";
import { useGameTextMap } from "../i18n/gameTexts";
import { useItemRefs } from "./itemRefs";
import { Kpi, Section, Tabs } from "./parts";
import { dungeonPeriodRows, type PeriodContext } from "./periodRows";
import { PeriodCard } from "./SetViews";
import { dungeonDonut, dungeonSummary, dungeonTop, hardestMonsters, lootTop, readDrops, huntEntries, huntSummary, readDungeonSums, runIssue, runOfCombat, runSeconds, type DungeonRun, type DungeonSums, type DungeonTopTab, type Hunt, type HuntEntry } from "./runs";

export interface RunInput<T> {
  /** Per session, newest first: its runs (or hunts) and its combats. */
  sessions: readonly { id: string; runs: readonly T[]; combats: readonly CombatRecord[] }[];
  loading: boolean;
}

const dayOf = (ms: number) => (Number.isNaN(ms) ? MISSING : new Date(ms).toLocaleDateString(dateLocale()));
const timeOf = (ms: number) => (Number.isNaN(ms) ? MISSING : new Date(ms).toLocaleTimeString(dateLocale(), { hour: "2-digit", minute: "2-digit" }));

type Figures = { state: "loading" } | { state: "failed" } | { state: "ready"; sums: DungeonSums[] };
/** The dungeon sums of the sessions holding runs; a failed call fails the view. */
function useDungeonFigures(ids: readonly string[]): Figures {
  const key = ids.join(",");
  const [f, setF] = useState<Figures>({ state: "loading" });
  useEffect(() => {
    let live = true;
    if (!ids.length) {
      setF({ state: "ready", sums: [] });
      return;
    }
    setF({ state: "loading" });
    (backendApi.getDungeonFigures([...ids]) as Promise<unknown>).then(
      (a) => live && setF({ state: "ready", sums: readDungeonSums(a) }),
      (err: unknown) => {
        console.warn("⚠️ Chiffres des donjons illisibles :", err);
        if (live) setF({ state: "failed" });
      },
    );
    return () => {
      live = false;
    };
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  return f;
}

/** The items the monsters met can drop (a failure names no dropper). */
function useDrops(monsterIds: readonly number[]): Map<number, Set<number>> {
  const key = monsterIds.join(",");
  const [drops, setDrops] = useState<Map<number, Set<number>>>(new Map());
  useEffect(() => {
    if (!monsterIds.length) return;
    let live = true;
    (backendApi.listMonsterDrops([...monsterIds]) as Promise<unknown>).then(
      (a) => live && setDrops(readDrops(a)),
      (err: unknown) => console.warn("⚠️ Butins des monstres illisibles :", err),
    );
    return () => {
      live = false;
    };
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps
  return drops;
}

type RunFilter = "all" | "completed" | "given_up";
const DONUT_FILLS = ["#4f8cff", "#f0a030", "#3fbf7f", "#c060e0", "#e05050", "#40c0c0", "#a0a040", "#e080b0"];
const TOP_TABS = ["kamas", "experience"] as const satisfies readonly DungeonTopTab[];

/** "Au global" and the top of the most profitable dungeons, re-sorted by kamas or experience per hour. */
function DungeonLandmarks({ sums, t }: { sums: readonly DungeonSums[]; t: Translate }) {
  const [tab, setTab] = useState<DungeonTopTab>("kamas");
  const donut = dungeonDonut(sums);
  const top = dungeonTop(sums, tab);
  const label = (id: number) => t("stats.dungeonAxis.dungeonNumber", { id });
  const completed = donut.reduce((a, d) => a + d.completed, 0);
  return (
    <div className="stats-landmarks">
      {donut.length > 0 && (
        <Section title={t("stats.bestiaryAxis.overall")} testId="stats-dungeon-overall">
          <Donut parts={donut.map((d, i) => ({ key: String(d.dungeonId), value: d.completed, fill: DONUT_FILLS[i % DONUT_FILLS.length]! }))} label={donut.map((d) => `${label(d.dungeonId)} ${d.completed}`).join(" · ")} total={grouped(completed)} unit={t("stats.dungeonAxis.completed")} />
          <ul className="stats-legend">
            {donut.map((d, i) => (
              <li key={d.dungeonId}>
                <span className="stats-legend-dot" style={{ background: DONUT_FILLS[i % DONUT_FILLS.length] }} aria-hidden /> {label(d.dungeonId)} · {grouped(d.completed)}
              </li>
            ))}
          </ul>
        </Section>
      )}
      {top.length > 0 && (
        <Section title={t("stats.dungeonAxis.top", { count: top.length })} testId="stats-dungeon-top">
          <Tabs<DungeonTopTab> keys={TOP_TABS} value={tab} onChange={setTab} label={t("stats.dungeonAxis.top", { count: top.length })} prefix="stats.dungeonAxis.topTab" t={t} testId="stats-dungeon-top-tab" />
          <table className="stats-table">
            <thead>
              <tr>
                <th scope="col">{t("stats.dungeonAxis.dungeon")}</th>
                <th scope="col">{t("stats.dungeonAxis.completed")}</th>
                <th scope="col">{t("stats.kamasPerHour")}</th>
                <th scope="col">{t("entityFigures.xpPerHour")}</th>
                <th scope="col">{t("stats.dungeonAxis.kamasPerRun")}</th>
                <th scope="col">{t("stats.dungeonAxis.xpPerRun")}</th>
              </tr>
            </thead>
            <tbody>
              {top.map((d) => (
                <tr key={d.dungeonId} data-testid="stats-dungeon-top-row">
                  <td>{label(d.dungeonId)}</td>
                  <td>
                    {grouped(d.completed)} / {grouped(d.started)}
                  </td>
                  <td>{abbreviated(d.kamasPerHour)}</td>
                  <td>{abbreviated(d.xpPerHour)}</td>
                  <td>{abbreviated(d.kamasPerRun)}</td>
                  <td>{abbreviated(d.xpPerRun)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </Section>
      )}
    </div>
  );
}

export function DungeonsView({ input, period }: { input: RunInput<DungeonRun>; period?: PeriodContext }) {
  const t = useT() as Translate;
  const names = useCombatNames();
  const runs = useMemo(() => input.sessions.flatMap((s) => s.runs), [input.sessions]);
  const combats = useMemo(() => input.sessions.flatMap((s) => s.combats), [input.sessions]);
  const holding = input.sessions.filter((s) => s.runs.length > 0).map((s) => s.id);
  const figures = useDungeonFigures(holding);
  const hard = useMemo(() => hardestMonsters(combats, runs), [combats, runs]);
  const met = useMemo(() => [...new Set(combats.filter((c) => runOfCombat(c, runs)).flatMap((c) => c.monsters.map((m) => m.monsterId)))].sort((a, b) => a - b), [combats, runs]);
  const drops = useDrops(met);
  const loot = useMemo(() => lootTop(combats, runs, drops), [combats, runs, drops]);
  const [filter, setFilter] = useState<RunFilter>("all");
  const [open, setOpen] = useState<string | null>(null);
  const periodCard = useMemo(() => (period ? periodProgress(dungeonPeriodRows(input.sessions, period.sessionStart), period.period, "played", period.now) : null), [input.sessions, period]);
  if (!runs.length)
    return (
      <div className="stats-view" data-testid="stats-view-dungeons">
        <div className="stats-empty" data-testid="stats-no-dungeon">
          <h2>{input.loading ? t("stats.loadingSessions") : t("stats.dungeonAxis.empty")}</h2>
          {!input.loading && <p>{t("stats.dungeonAxis.emptyDesc")}</p>}
        </div>
      </div>
    );
  const s = figures.state === "ready" ? dungeonSummary(figures.sums) : null;
  const shown = input.sessions.flatMap((sess) =>
    sess.runs
      .map((run, i) => ({ run, rank: i + 1, key: `${sess.id}:${i}` }))
      .filter(({ run }) => filter === "all" || (filter === "completed" ? runIssue(run) === "completed" || runIssue(run) === "objective" : runIssue(run) === "given_up"))
      .reverse(),
  );
  const perDungeon = figures.state === "ready" ? [...figures.sums].sort((a, b) => b.completed - a.completed || a.dungeonId - b.dungeonId) : [];
  return (
    <div className="stats-view" data-testid="stats-view-dungeons">
      {figures.state === "failed" ? (
        <p className="stats-note" data-testid="stats-dungeon-failed">
          {t("stats.dungeonAxis.failed")}
        </p>
      ) : (
        s && (
          <div className="stats-band" data-testid="stats-dungeon-band">
            <Kpi label={t("stats.kamasPerHour")} value={abbreviated(s.kamasPerHour)} />
            <Kpi label={t("stats.kamasObtained")} value={abbreviated(s.kamasGained)} parts={t("stats.dungeonAxis.duringDungeons")} />
            <Kpi label={t("stats.kamasSpent")} value={abbreviated(s.kamasSpent)} parts={t("stats.dungeonAxis.keysAndConsumables")} />
            <Kpi testId="stats-dungeon-completed" label={t("stats.dungeonAxis.completed")} value={`${grouped(s.completed)} / ${grouped(s.started)}`} />
            <Kpi label={t("stats.dungeonAxis.perDungeon")} value={tableDuration(s.secondsPerDungeon)} />
            <Kpi label={t("entityFigures.xpPerHour")} value={abbreviated(s.xpPerHour)} />
            <Kpi label={t("stats.dungeonAxis.fightsWon")} value={`${grouped(s.fightsWon)} / ${grouped(s.fights)}`} />
          </div>
        )
      )}
      {perDungeon.length > 0 && <DungeonLandmarks sums={perDungeon} t={t} />}
      {periodCard && <PeriodCard progress={periodCard} t={t} />}
      {perDungeon.length > 0 && (
        <Section title={t("stats.dungeonAxis.byDungeon")} testId="stats-dungeon-table">
          <table className="stats-table">
            <thead>
              <tr>
                <th>{t("stats.dungeonAxis.dungeon")}</th>
                <th>{t("stats.dungeonAxis.completed")}</th>
                <th>{t("stats.kamasPerHour")}</th>
                <th>{t("stats.dungeonAxis.perDungeon")}</th>
                <th>{t("stats.dungeonAxis.fightsWon")}</th>
              </tr>
            </thead>
            <tbody>
              {perDungeon.map((d) => {
                const one = dungeonSummary([d]);
                return (
                  <tr key={d.dungeonId} data-testid="stats-dungeon-row">
                    <td>{t("stats.dungeonAxis.dungeonNumber", { id: d.dungeonId })}</td>
                    <td>
                      {grouped(d.completed)} / {grouped(d.started)}
                    </td>
                    <td>{abbreviated(one.kamasPerHour)}</td>
                    <td>{tableDuration(one.secondsPerDungeon)}</td>
                    <td className={one.winRate !== null && one.winRate < 0.8 ? "stats-high" : undefined}>{percent(one.winRate)}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </Section>
      )}
      {hard.length > 0 && (
      <Section title={t("stats.dungeonAxis.hardest", { count: hard.length })} testId="stats-dungeon-hardest">
        <table className="stats-table">
          <thead>
            <tr>
              <th>{t("stats.combatAxis.monster")}</th>
              <th>{t("stats.combatAxis.combats")}</th>
              <th>{t("stats.combatAxis.lost")}</th>
              <th>{t("stats.combatAxis.won")}</th>
              <th>{t("stats.combatAxis.avgDuration")}</th>
            </tr>
          </thead>
          <tbody>
            {hard.map((m) => (
              <tr key={m.monsterId}>
                <td>{names.monsterName(m.monsterId) ?? t("stats.combatAxis.monsterNumber", { id: m.monsterId })}</td>
                <td>{grouped(m.fights)}</td>
                <td>{grouped(m.defeats)}</td>
                <td>{grouped(m.wins)}</td>
                <td>{tableDuration(m.avgSeconds, { seconds: true })}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Section>
      )}
      {loot.length > 0 && (
        <Section title={t("stats.dungeonAxis.lootTop", { count: loot.length })} testId="stats-dungeon-loot">
          <table className="stats-table">
            <thead>
              <tr>
                <th>{t("stats.saleAxis.item")}</th>
                <th>{t("stats.harvestAxis.quantity")}</th>
                <th>{t("stats.harvestAxis.kamas")}</th>
                <th>{t("stats.dungeonAxis.dropRate")}</th>
                <th>{t("stats.combatAxis.avgDuration")}</th>
                <th>{t("stats.kamasPerHour")}</th>
              </tr>
            </thead>
            <tbody>
              {loot.map((l) => (
                <tr key={l.itemId}>
                  <td>{l.name ?? t("stats.inventoryAxis.itemNumber", { id: l.itemId })}</td>
                  <td>{grouped(l.dropped)}</td>
                  <td>{abbreviated(l.kamas)}</td>
                  <td>{l.dropRate === null ? MISSING : l.dropRate.toFixed(2).replace(".", ",")}</td>
                  <td>{tableDuration(l.avgSeconds, { seconds: true })}</td>
                  <td>{abbreviated(l.kamasPerHour)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </Section>
      )}
      <Section title={t("stats.dungeonAxis.history")} testId="stats-dungeon-history">
        <Tabs<RunFilter> keys={["all", "completed", "given_up"]} value={filter} onChange={setFilter} prefix="stats.dungeonAxis.filter" label={t("stats.dungeonAxis.history")} t={t} />
        <table className="stats-table">
          <thead>
            <tr>
              <th>{t("stats.dungeonAxis.dungeon")}</th>
              <th>{t("stats.dungeonAxis.issueLabel")}</th>
              <th>{t("stats.combatAxis.kamas")}</th>
              <th>{t("stats.kamasSpent")}</th>
              <th>{t("stats.combatAxis.experience")}</th>
              <th>{t("stats.dungeonAxis.duration")}</th>
            </tr>
          </thead>
          <tbody>
            {shown.map(({ run, rank, key }) => (
              <Fragment key={key}>
                <tr data-testid="stats-dungeon-run">
                  <td>
                    <button type="button" className="stats-unfold" aria-expanded={open === key} onClick={() => setOpen(open === key ? null : key)}>
                      {t("stats.dungeonAxis.runLabel", { id: run.dungeonId, rank, day: dayOf(run.startedAt) })}
                    </button>
                  </td>
                  <td>{t(`stats.dungeonAxis.issue.${runIssue(run)}`)}</td>
                  <td>{abbreviated(run.kamasGained)}</td>
                  <td>{abbreviated(run.kamasSpent)}</td>
                  <td>{abbreviated(run.experience)}</td>
                  <td>{tableDuration(runSeconds(run))}</td>
                </tr>
                {open === key && (
                  <tr>
                    <td colSpan={6}>
                      <RunDetail run={run} runs={runs} combats={combats} t={t} />
                    </td>
                  </tr>
                )}
              </Fragment>
            ))}
          </tbody>
        </table>
      </Section>
    </div>
  );
}

function RunDetail({ run, runs, combats, t }: { run: DungeonRun; runs: readonly DungeonRun[]; combats: readonly CombatRecord[]; t: Translate }) {
  const mine = combats.filter((c) => runOfCombat(c, runs) === run);
  const loot = new Map<string, { quantity: number; kamas: number }>();
  for (const c of mine)
    for (const l of c.loot) {
      const k = l.resourceType ?? t("stats.inventoryAxis.itemNumber", { id: l.itemId });
      const e = loot.get(k) ?? { quantity: 0, kamas: 0 };
      e.quantity += l.quantity;
      e.kamas += l.kamas ?? 0;
      loot.set(k, e);
    }
  return (
    <div className="stats-combat-unfolded" data-testid="stats-dungeon-detail">
      <div>
        <h4>{t("stats.dungeonAxis.rooms")}</h4>
        <ol>
          {run.rooms.map((r, i) => (
            <li key={i}>
              {r.state ?? MISSING} · {tableDuration(r.durationS, { seconds: true })} · {t("stats.dungeonAxis.defeats", { count: r.defeats })}
            </li>
          ))}
        </ol>
      </div>
      <div>
        <h4>{t("stats.combatList.loot")}</h4>
        <ul>
          {[...loot]
            .sort((a, b) => b[1].kamas - a[1].kamas)
            .map(([k, e]) => (
              <li key={k}>
                {k} × {grouped(e.quantity)} · {abbreviated(e.kamas)}
              </li>
            ))}
          {!loot.size && <li>{t("stats.combatList.noLoot")}</li>}
        </ul>
        <p>{t("stats.dungeonAxis.fightKamas", { value: abbreviated(mine.reduce((a, c) => a + combatGain(c), 0)) })}</p>
      </div>
      {run.lastFight && (
        <div>
          <h4>{t("stats.dungeonAxis.lastFight")}</h4>
          <p>
            {run.lastFight.won === null ? MISSING : run.lastFight.won ? t("stats.combatAxis.issue.victoire") : t("stats.combatAxis.issue.defaite")} · {t("stats.combatList.turns", { count: run.lastFight.turns ?? 0 })}
          </p>
        </div>
      )}
    </div>
  );
}

type HuntFilter = "all" | "won" | "lost";
export function HuntsView({ input }: { input: RunInput<Hunt> }) {
  const t = useT() as Translate;
  const entries = useMemo(() => huntEntries(input.sessions.map((s) => ({ hunts: s.runs, combats: s.combats }))), [input.sessions]);
  const s = useMemo(() => huntSummary(entries), [entries]);
  const [filter, setFilter] = useState<HuntFilter>("all");
  const [open, setOpen] = useState<string | null>(null);
  // a hunt is known by its session and rank, so it stays open while the data reloads
  const keyOf = (e: HuntEntry) => `${e.hunt.sessionId}|${e.rank}`;
  if (!entries.length)
    return (
      <div className="stats-view" data-testid="stats-view-hunts">
        <div className="stats-empty" data-testid="stats-no-hunt">
          <h2>{input.loading ? t("stats.loadingSessions") : t("stats.huntAxis.empty")}</h2>
          {!input.loading && <p>{t("stats.huntAxis.emptyDesc")}</p>}
        </div>
      </div>
    );
  const shown = entries.filter((e) => filter === "all" || e.issue === filter);
  return (
    <div className="stats-view" data-testid="stats-view-hunts">
      <div className="stats-band" data-testid="stats-hunt-band">
        <Kpi testId="stats-hunt-count" label={t("stats.huntAxis.hunts")} value={grouped(s.hunts)} parts={`${t("stats.huntAxis.issue.won")} ${s.won} · ${t("stats.huntAxis.issue.lost")} ${s.lost} · ${t("stats.huntAxis.issue.interrupted")} ${s.interrupted}`} />
        <Kpi label={t("stats.combatAxis.experience")} value={abbreviated(s.experience)} />
        <Kpi label={t("stats.huntAxis.xpPerHunt")} value={abbreviated(s.xpPerHunt)} />
        <Kpi label={t("stats.combatAxis.avgDuration")} value={tableDuration(s.avgSeconds)} />
        <Kpi label={t("stats.huntAxis.chests")} value={grouped(s.chestsOpened.reduce((a, c) => a + c.count, 0))} />
        <Kpi testId="stats-hunt-finals" label={t("stats.huntAxis.finalCombats")} value={s.finalCombats.decided ? `${grouped(s.finalCombats.won)} / ${grouped(s.finalCombats.decided)}` : grouped(s.finalCombats.count)} />
      </div>
      <Section title={t("stats.huntAxis.history")} testId="stats-hunt-history">
        <Tabs<HuntFilter> keys={["all", "won", "lost"]} value={filter} onChange={setFilter} prefix="stats.huntAxis.filter" label={t("stats.huntAxis.history")} t={t} />
        <table className="stats-table">
          <thead>
            <tr>
              <th>{t("stats.huntAxis.hunt")}</th>
              <th>{t("stats.combatAxis.experience")}</th>
              <th>{t("stats.dungeonAxis.duration")}</th>
              <th>{t("stats.huntAxis.steps")}</th>
              <th>{t("stats.huntAxis.chest")}</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((e, i) => (
              <Fragment key={i}>
                <tr data-testid="stats-hunt-row">
                  <td>
                    <button type="button" className="stats-unfold" aria-expanded={open === keyOf(e)} onClick={() => setOpen(open === keyOf(e) ? null : keyOf(e))}>
                      {t("stats.huntAxis.huntOf", { time: `${dayOf(e.hunt.startedAt)} ${timeOf(e.hunt.startedAt)}` })}
                    </button>{" "}
                    <span className={`stats-outcome stats-hunt-${e.issue}`}>{t(`stats.huntAxis.issue.${e.issue}`)}</span>
                  </td>
                  <td>{abbreviated(e.experience)}</td>
                  <td>{tableDuration(e.seconds)}</td>
                  <td>
                    {e.hunt.step ?? MISSING} / {e.hunt.stepCount ?? MISSING}
                  </td>
                  <td>{e.hunt.chestItemId === null ? MISSING : e.hunt.chestOpened ? t("stats.huntAxis.chestOpened") : t("stats.huntAxis.chestClosed")}</td>
                </tr>
                {open === keyOf(e) && (
                  <tr>
                    <td colSpan={5}>
                      <HuntDetail e={e} t={t} />
                    </td>
                  </tr>
                )}
              </Fragment>
            ))}
          </tbody>
        </table>
      </Section>
    </div>
  );
}

function HuntDetail({ e, t }: { e: HuntEntry; t: Translate }) {
  const h = e.hunt;
  const final = e.finalCombat;
  const itemIds = useMemo(() => [...new Set([...(h.chestItemId === null ? [] : [h.chestItemId]), ...h.reward.map((r) => r.itemId), ...(final?.loot.map((l) => l.itemId) ?? [])])].sort((a, b) => a - b), [h, final]);
  const { names } = useItemRefs(itemIds);
  const itemName = (id: number) => names.get(id) ?? t("stats.inventoryAxis.itemNumber", { id });
  const clueNames = useGameTextMap(useMemo(() => [...new Set(h.clues.flatMap((c) => (c.nameId === null ? [] : [c.nameId])))].sort((a, b) => a - b), [h]));
  const rankInStep = new Map<number | null, number>();
  return (
    <div className="stats-combat-unfolded" data-testid="stats-hunt-detail">
      <div>
        <h4>{t("stats.huntAxis.clues")}</h4>
        <ol data-testid="stats-hunt-clues">
          {h.clues.map((c, i) => {
            const rank = (rankInStep.get(c.step) ?? 0) + 1;
            rankInStep.set(c.step, rank);
            const picture = c.unknown ? null : poiPicture(c.poiId);
            return (
              <li key={i}>
                {picture && <img src={picture} alt="" width={24} height={24} />}
                {labelText(t, clueLabel({ status: "", x: c.x, y: c.y, poiId: c.poiId, unknown: c.unknown }, rank, c.nameId === null ? undefined : clueNames.get(c.nameId)))} · [{c.x ?? MISSING}, {c.y ?? MISSING}]
              </li>
            );
          })}
          {!h.clues.length && <li>{MISSING}</li>}
        </ol>
      </div>
      <div>
        <h4>{t("stats.huntAxis.reward")}</h4>
        {h.chestItemId !== null && <p>{h.chestOpened ? t("stats.huntAxis.fromChest", { chest: itemName(h.chestItemId) }) : t("stats.huntAxis.chestClosed")}</p>}
        <ul data-testid="stats-hunt-reward">
          {h.reward.map((r, i) => (
            <li key={i}>
              {itemName(r.itemId)} × {grouped(r.quantity)}
            </li>
          ))}
          {!h.reward.length && <li>{t("stats.combatList.noLoot")}</li>}
        </ul>
      </div>
      <div>
        <h4>{t("stats.huntAxis.summaryTitle")}</h4>
        <ul>
          <li>{t("stats.combatList.startedAt", { time: timeOf(h.startedAt) })}</li>
          <li>
            {t("stats.dungeonAxis.duration")} : {tableDuration(e.seconds)}
          </li>
          <li>
            {t("stats.huntAxis.steps")} : {h.step ?? MISSING} / {h.stepCount ?? MISSING} · {t("stats.huntAxis.tries", { count: h.retries })}
          </li>
          <li>
            {t("stats.combatAxis.experience")} : {abbreviated(e.experience)}
          </li>
          <li>{t("stats.bestiaryAxis.combatCount", { count: e.combats.length })}</li>
        </ul>
        {final && (
          <div data-testid="stats-hunt-final">
            <h4>{t("stats.huntAxis.finalCombat")}</h4>
            <p>
              {t("stats.combatList.turns", { count: final.turns ?? 0 })} · {t("stats.combatList.lifeLeft")} {final.lifeEnd ?? MISSING} / {final.lifeStart ?? MISSING}
            </p>
            <h4>{t("stats.huntAxis.finalLoot")}</h4>
            <ul>
              {final.loot.map((l, i) => (
                <li key={i}>
                  {itemName(l.itemId)} × {grouped(l.quantity)}
                  {l.kamas !== null ? ` · ${abbreviated(l.kamas)}` : ""}
                </li>
              ))}
              {!final.loot.length && <li>{t("stats.combatList.noLoot")}</li>}
            </ul>
          </div>
        )}
      </div>
    </div>
  );
}
