// The combat views of the statistics: "Combat" (gains, tally, rhythm, families, monsters, group
// levels, challenges) and "Bestiaire", both over the combats of the sessions shown, and the list
// "Combat par combat". Monster, family and challenge names are game texts, shown as text.
import { Fragment, useMemo, useState } from "react";
import { useT } from "../i18n";
import { Donut, RateChart, type ChartPoint } from "./Charts";
import {
  byInitiative,
  challengeFigures,
  combatGain,
  combatIssue,
  combatTrends,
  daySlots,
  familyLines,
  filterCounts,
  filterCombats,
  groupLevel,
  LIST_FILTERS,
  lifeLostShare,
  lootKamas,
  monsterLevel,
  monsterTop,
  mostFought,
  bestiaryFamilies,
  outcomeKey,
  outcomeSeries,
  levelBands,
  sortCombats,
  summarizeCombats,
  withoutSummons,
  challengeXp,
  type ChallengeTab,
  type CombatRecord,
  type CombatSummary,
  type InitiativeTab,
  type Issue,
  type ListColumn,
  type ListFilter,
} from "./combat";
import { ARCHMONSTER_FAMILY, BOSS_FAMILY, useChallengeNames, useCombatNames, type CombatNames } from "./combatNames";
import { movingTrend, periodProgress } from "./figures";
import { combatPeriodRows, type PeriodContext } from "./periodRows";
import { PeriodCard } from "./SetViews";
import { abbreviated, dateLocale, grouped, MISSING, NBSP, percent, tableDuration, type Translate } from "./format";
import { Kpi, Section, Tabs, Trend } from "./parts";
import { useReplayStore } from "./replayStore";

/** The combats of the sessions (in start order), without summons. */
export interface CombatInput {
  perSession: readonly (readonly CombatRecord[])[];
  sampled: boolean;
  sampleCount: number;
  loading: boolean;
}

const SetTrend = ({ ratio, t }: { ratio: number | null | undefined; t: Translate }) => <Trend ratio={ratio} tooltip={t("stats.trendTooltip", { count: 3 })} />;

function useCombats(input: CombatInput, names: CombatNames) {
  return useMemo(() => {
    const perSession = input.perSession.map((l) => withoutSummons(l, names.lookup));
    return { perSession, all: perSession.flat() };
  }, [input.perSession, names]);
}

function groupName(c: CombatRecord, names: CombatNames, t: Translate): string {
  if (!c.monsters.length) return t("stats.combatList.unknownOpponents");
  const first = names.monsterName(c.monsters[0]!.monsterId) ?? t("stats.combatAxis.monsterNumber", { id: c.monsters[0]!.monsterId });
  return c.monsters.length === 1 ? first : t("stats.combatList.groupName", { name: first, count: c.monsters.length - 1 });
}
const familyLabel = (raceId: number, names: CombatNames, t: Translate) =>
  raceId === ARCHMONSTER_FAMILY ? t("stats.bestiaryAxis.archmonsters") : raceId === BOSS_FAMILY ? t("stats.bestiaryAxis.bosses") : (names.familyName(raceId) ?? t("stats.combatAxis.otherFamily"));
const monsterLabel = (id: number, names: CombatNames, t: Translate) => names.monsterName(id) ?? t("stats.combatAxis.monsterNumber", { id });

function SampleNote({ input, t }: { input: CombatInput; t: Translate }) {
  return input.sampled ? (
    <p className="stats-note" data-testid="stats-sample-note">
      {t("stats.sampleNote", { count: input.sampleCount })}
    </p>
  ) : null;
}

function IssueSquares({ issues, t }: { issues: readonly Issue[]; t: Translate }) {
  return (
    <div className="stats-squares" role="list" aria-label={t("stats.combatAxis.lastCombats", { count: issues.length })}>
      {issues.map((i, k) => (
        <span key={k} role="listitem" className={`stats-square stats-issue-${i}`} title={t(`stats.combatAxis.issue.${i}`)} aria-label={t(`stats.combatAxis.issue.${i}`)} />
      ))}
    </div>
  );
}

/** The summary of a group of combats in one table row. */
function SummaryCells({ s }: { s: CombatSummary }) {
  return (
    <>
      <td>{grouped(s.combats)}</td>
      <td className={s.winRate !== null && s.winRate < 0.5 ? "stats-high" : undefined}>{abbreviated(s.kamas)}</td>
      <td className={s.winRate !== null && s.winRate < 0.5 ? "stats-high" : undefined}>{abbreviated(s.kamasPerCombat)}</td>
      <td>{percent(s.winRate)}</td>
      <td className={s.avgLifeLostShare !== null && s.avgLifeLostShare > 0.5 ? "stats-high" : undefined}>{percent(s.avgLifeLostShare)}</td>
    </>
  );
}
function SummaryHead({ first, t }: { first: string; t: Translate }) {
  return (
    <thead>
      <tr>
        <th>{first}</th>
        <th>{t("stats.combatAxis.combats")}</th>
        <th>{t("stats.combatAxis.kamas")}</th>
        <th>{t("stats.combatAxis.kamasPerCombat")}</th>
        <th>{t("stats.combatAxis.winRate")}</th>
        <th>{t("stats.combatAxis.lifeLost")}</th>
      </tr>
    </thead>
  );
}

const bonusText = (b: number | null): string => (b === null ? MISSING : `+${Math.round(b)}${NBSP}%`);

const FAMILIES_SHOWN = 8;
function Families({ combats, names, t }: { combats: readonly CombatRecord[]; names: CombatNames; t: Translate }) {
  const [tab, setTab] = useState<InitiativeTab>("all");
  const [all, setAll] = useState(false);
  const families = useMemo(() => familyLines(byInitiative(combats, tab), names.lookup), [combats, tab, names]);
  const shown = all ? families : families.slice(0, FAMILIES_SHOWN);
  return (
    <Section title={t("stats.combatAxis.familiesTitle")} testId="stats-combat-families">
      <Tabs<InitiativeTab> keys={["all", "chosen", "suffered"]} value={tab} onChange={setTab} label={t("stats.combatAxis.familiesTitle")} prefix="stats.combatAxis.initiative" t={t} />
      <table className="stats-table">
        <SummaryHead first={t("stats.combatAxis.family")} t={t} />
        <tbody>
          {shown.map((f) => (
            <Fragment key={f.raceId}>
              <tr className="stats-family-row">
                <td>
                  {names.icon(f.iconMonster) && <img className="stats-monster-icon" src={names.icon(f.iconMonster)!} alt="" />}
                  {familyLabel(f.raceId, names, t)}
                </td>
                <SummaryCells s={f.summary} />
              </tr>
              {f.monsters.map((m) => (
                <tr key={m.monsterId} className="stats-monster-row">
                  <td>
                    {monsterLabel(m.monsterId, names, t)}
                    <span className="stats-note"> {m.levelMin === null ? t("stats.combatList.levelUnknown") : m.levelMin === m.levelMax ? t("stats.combatAxis.level", { level: m.levelMin }) : t("stats.combatAxis.levelRange", { from: m.levelMin, to: m.levelMax })}</span>
                  </td>
                  <SummaryCells s={m.summary} />
                </tr>
              ))}
            </Fragment>
          ))}
        </tbody>
      </table>
      {!all && families.length > FAMILIES_SHOWN && (
        <button type="button" onClick={() => setAll(true)}>
          {t("stats.combatAxis.moreFamilies", { count: families.length - FAMILIES_SHOWN })}
        </button>
      )}
    </Section>
  );
}

function Challenges({ combats, t }: { combats: readonly CombatRecord[]; t: Translate }) {
  const [tab, setTab] = useState<ChallengeTab>("all");
  const names = useChallengeNames();
  const f = useMemo(() => challengeFigures(combats, tab), [combats, tab]);
  return (
    <Section title={t("stats.combatAxis.challengesTitle")} testId="stats-combat-challenges" note={t("stats.combatAxis.challengeNote")}>
      <div className="stats-band">
        <Kpi label={t("stats.combatAxis.challengesTried")} value={grouped(f.tried)} />
        <Kpi label={t("stats.combatAxis.challengesWon")} value={grouped(f.won)} />
        <Kpi label={t("stats.combatAxis.challengeRate")} value={percent(f.rate)} />
        <Kpi label={t("stats.combatAxis.challengeXp")} value={abbreviated(f.xpEstimated)} parts={`${percent(f.xpShare)}${f.xpMissing ? ` · ${t("stats.combatAxis.challengeXpMissing", { count: f.xpMissing })}` : ""}`} />
        <Kpi label={t("stats.combatAxis.bonusCombats")} value={grouped(f.bonusCombats)} parts={t("stats.combatAxis.ofCombats", { share: percent(f.bonusShare) })} />
      </div>
      <p>
        {t("stats.combatAxis.challengeStreak", { count: f.streak })} · {t("stats.combatAxis.meanBonuses", { xp: bonusText(f.meanXpBonus), drop: bonusText(f.meanDropBonus) })}
      </p>
      <div className="stats-squares" aria-label={t("stats.combatAxis.lastChallenges")}>
        {f.last.map((ok, k) => (
          <span key={k} className={`stats-square ${ok ? "stats-issue-victoire" : "stats-issue-defaite"}`} title={ok ? t("stats.combatList.challengeWon") : t("stats.combatList.challengeLost")} />
        ))}
      </div>
      <Tabs<ChallengeTab> keys={["drop", "xp", "all"]} value={tab} onChange={setTab} label={t("stats.combatAxis.challengesTitle")} prefix="stats.combatAxis.challengeTab" t={t} />
      <h4>{t("stats.combatAxis.topChallenges", { count: f.rows.length })}</h4>
      <table className="stats-table">
        <thead>
          <tr>
            <th>{t("stats.combatAxis.challenge")}</th>
            <th>{t("stats.combatAxis.challengesTried")}</th>
            <th>{t("stats.combatAxis.challengesWon")}</th>
            <th>{t("stats.combatAxis.challengeRate")}</th>
            <th>{t("stats.combatAxis.meanBonus")}</th>
          </tr>
        </thead>
        <tbody>
          {f.rows.map((r) => (
            <tr key={r.challengeId}>
              <td>{names.get(r.challengeId) || t("stats.combatAxis.challengeNumber", { id: r.challengeId })}</td>
              <td>{grouped(r.tried)}</td>
              <td>{grouped(r.won)}</td>
              <td>{percent(r.rate)}</td>
              <td>{bonusText(r.meanBonus)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </Section>
  );
}

export function CombatView({ input, period }: { input: CombatInput; period?: PeriodContext }) {
  const t = useT() as Translate;
  const names = useCombatNames();
  const { perSession, all } = useCombats(input, names);
  const s = useMemo(() => summarizeCombats(all), [all]);
  const trends = useMemo(() => combatTrends(perSession), [perSession]);
  const series = useMemo(() => outcomeSeries(all), [all]);
  const slots = useMemo(() => daySlots(all), [all]);
  const chosen = useMemo(() => summarizeCombats(byInitiative(all, "chosen")), [all]);
  const suffered = useMemo(() => summarizeCombats(byInitiative(all, "suffered")), [all]);
  const top = useMemo(() => monsterTop(all, names.lookup), [all, names]);
  const bands = useMemo(() => levelBands(all, names.lookup), [all, names]);
  const progress: ChartPoint[] = useMemo(() => {
    const withCombats = perSession.filter((l) => l.length);
    const values = withCombats.map((l) => summarizeCombats(l).kamasPerHour);
    const trend = movingTrend(values);
    return withCombats.map((l, i) => ({ label: Number.isNaN(l[0]!.startedAt) ? "?" : new Date(l[0]!.startedAt).toLocaleDateString(dateLocale()), value: values[i] ?? null, trend: trend[i] ?? 0 }));
  }, [perSession]);
  const periodCard = useMemo(() => (period ? periodProgress(combatPeriodRows(perSession, period.sessionStart), period.period, "played", period.now) : null), [perSession, period]);
  const busiest = Math.max(1, ...slots);
  if (!all.length)
    return (
      <div className="stats-view" data-testid="stats-view-combat">
        <div className="stats-empty" data-testid="stats-no-combat">
          <h2>{input.loading ? t("stats.loadingSessions") : t("stats.combatAxis.noCombat")}</h2>
        </div>
      </div>
    );
  return (
    <div className="stats-view" data-testid="stats-view-combat">
      <SampleNote input={input} t={t} />
      <div className="stats-band" data-testid="stats-combat-band">
        <Kpi testId="stats-combat-kamas" label={t("stats.kamasObtained")} value={abbreviated(s.kamas)} parts={`${t("stats.combatAxis.partLoot")} ${abbreviated(s.kamasLoot)} · ${t("stats.combatAxis.partKamas")} ${abbreviated(s.kamasWon)}`} />
        <Kpi label={t("stats.kamasPerHour")} value={abbreviated(s.kamasPerHour)} parts={t("stats.combatAxis.basis")} />
        <Kpi label={t("stats.combatAxis.kamasPerCombat")} value={abbreviated(s.kamasPerCombat)} trend={<SetTrend ratio={trends?.kamasPerCombat} t={t} />} />
        <Kpi testId="stats-combat-won" label={t("stats.combatAxis.won")} value={grouped(s.won)} trend={<SetTrend ratio={trends?.winRate} t={t} />} />
        <Kpi testId="stats-combat-lost" label={t("stats.combatAxis.lost")} value={grouped(s.lost)} />
        <Kpi testId="stats-combat-surrendered" label={t("stats.combatAxis.surrendered")} value={grouped(s.surrendered)} />
        <Kpi testId="stats-combat-count" label={t("stats.combatAxis.combats")} value={grouped(s.combats)} parts={`${t("stats.combatAxis.winRate")} ${percent(s.winRate)} · ${t("stats.combatAxis.avgDuration")} ${tableDuration(s.avgCombatS, { seconds: true })}`} trend={<SetTrend ratio={trends?.avgCombatS} t={t} />} />
        <Kpi label={t("stats.combatAxis.experience")} value={abbreviated(s.experience)} trend={<SetTrend ratio={trends?.experiencePerCombat} t={t} />} />
      </div>
      <Section title={t("stats.combatAxis.seriesTitle")} testId="stats-combat-series">
        <p className="stats-note">{t("stats.combatAxis.lastCombats", { count: series.issues.length })}</p>
        <IssueSquares issues={series.issues} t={t} />
        <p data-testid="stats-combat-streak">{t("stats.combatAxis.streak", { count: series.streak })}</p>
      </Section>
      <Section title={t("stats.progressTitle")} testId="stats-combat-progress">
        <RateChart points={progress} testId="stats-combat-chart" name={t("stats.kamasPerHour")} />
      </Section>
      {periodCard && <PeriodCard progress={periodCard} t={t} />}
      <Section title={t("stats.combatAxis.rhythm")} testId="stats-combat-rhythm">
        <table className="stats-table">
          <SummaryHead first={t("stats.combatAxis.initiativeLabel")} t={t} />
          <tbody>
            <tr>
              <td>{t("stats.combatAxis.initiative.chosen")}</td>
              <SummaryCells s={chosen} />
            </tr>
            <tr>
              <td title={t("stats.combatAxis.sufferedDesc")}>{t("stats.combatAxis.initiative.suffered")}</td>
              <SummaryCells s={suffered} />
            </tr>
          </tbody>
        </table>
        <p className="stats-note">{t("stats.combatAxis.sufferedDesc")}</p>
        <h4>{t("stats.combatAxis.overTheDay")}</h4>
        <div className="stats-day-slots" role="list">
          {slots.map((n, i) => {
            const from = i * 90;
            const label = t("stats.units.clock", { hours: Math.floor(from / 60), minutes: String(from % 60).padStart(2, "0") });
            return (
              <span key={i} role="listitem" className="stats-day-slot" title={`${label} · ${t("stats.bestiaryAxis.combatCount", { count: n })}`}>
                <span className="stats-day-bar" style={{ height: `${(100 * n) / busiest}%` }} />
                <span className="stats-day-label">{label}</span>
              </span>
            );
          })}
        </div>
      </Section>
      <Families combats={all} names={names} t={t} />
      <Section title={t("stats.combatAxis.topMonsters", { count: top.length })} testId="stats-combat-monsters">
        <table className="stats-table">
          <SummaryHead first={t("stats.combatAxis.monster")} t={t} />
          <tbody>
            {top.map((m) => (
              <tr key={m.monsterId}>
                <td>{monsterLabel(m.monsterId, names, t)}</td>
                <SummaryCells s={m.summary} />
              </tr>
            ))}
          </tbody>
        </table>
      </Section>
      <Section title={t("stats.combatAxis.levelsTitle")} testId="stats-combat-levels">
        <table className="stats-table">
          <SummaryHead first={t("stats.combatAxis.groupLevel")} t={t} />
          <tbody>
            {bands.map((b) => (
              <tr key={b.from}>
                <td>{t("stats.combatAxis.band", { from: b.from, to: b.to })}</td>
                <SummaryCells s={b.summary} />
              </tr>
            ))}
          </tbody>
        </table>
      </Section>
      <Challenges combats={all} t={t} />
      <CombatList combats={all} />
    </div>
  );
}

const COLUMNS: readonly ListColumn[] = ["combat", "kamas", "experience", "duration", "lifeLost"];

/** "Combat par combat": filter tabs with counts, sortable columns, rows that unfold. */
export function CombatList({ combats }: { combats: readonly CombatRecord[] }) {
  const t = useT() as Translate;
  const names = useCombatNames();
  const [filter, setFilter] = useState<ListFilter>("all");
  const [sort, setSort] = useState<{ column: ListColumn; descending: boolean }>({ column: "combat", descending: true });
  const [open, setOpen] = useState<number | null>(null);
  const counts = useMemo(() => filterCounts(combats), [combats]);
  const rows = useMemo(() => sortCombats(filterCombats(combats, filter), sort.column, sort.descending), [combats, filter, sort]);
  return (
    <Section title={t("stats.combatList.title")} testId="stats-combat-list">
      <Tabs<ListFilter> keys={LIST_FILTERS} value={filter} onChange={setFilter} label={t("stats.combatList.title")} prefix="stats.combatList.filter" t={t} counts={counts} testId="stats-combat-filter" />
      {rows.length === 0 ? (
        <p className="stats-note">{t("stats.combatList.noMatch")}</p>
      ) : (
        <table className="stats-table">
          <thead>
            <tr>
              {COLUMNS.map((c) => (
                <th key={c} aria-sort={sort.column === c ? (sort.descending ? "descending" : "ascending") : "none"}>
                  <button type="button" className="stats-sort" onClick={() => setSort((s) => ({ column: c, descending: s.column === c ? !s.descending : true }))}>
                    {t(`stats.combatList.column.${c}`)}
                    {sort.column === c ? (sort.descending ? " ▼" : " ▲") : ""}
                  </button>
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((c) => (
              <Fragment key={c.combatId}>
                <tr data-testid="stats-combat-row">
                  <td>
                    <button type="button" className="stats-unfold" aria-expanded={open === c.combatId} onClick={() => setOpen(open === c.combatId ? null : c.combatId)}>
                      {groupName(c, names, t)}
                    </button>{" "}
                    <span className={`stats-outcome stats-issue-${combatIssue(c)}`}>{t(`stats.combatList.outcome.${outcomeKey(c)}`)}</span>
                  </td>
                  <td>{abbreviated(combatGain(c))}</td>
                  <td>{abbreviated(c.experienceGained)}</td>
                  <td>{tableDuration(c.durationS, { seconds: true })}</td>
                  <td>{percent(lifeLostShare(c))}</td>
                </tr>
                {open === c.combatId && (
                  <tr className="stats-combat-detail">
                    <td colSpan={COLUMNS.length}>
                      <CombatDetail c={c} names={names} t={t} />
                    </td>
                  </tr>
                )}
              </Fragment>
            ))}
          </tbody>
        </table>
      )}
    </Section>
  );
}

function CombatDetail({ c, names, t }: { c: CombatRecord; names: CombatNames; t: Translate }) {
  const challengeNamesById = useChallengeNames();
  const level = groupLevel(c, names.lookup);
  const xp = challengeXp(c);
  const ch = c.challenge;
  return (
    <div className="stats-combat-unfolded" data-testid="stats-combat-detail">
      <div>
        <h4>{t("stats.combatList.monsters")}</h4>
        <ul>
          {c.monsters.map((m, i) => {
            const l = monsterLevel(m, names.lookup);
            return (
              <li key={i}>
                {monsterLabel(m.monsterId, names, t)} · {l === null ? t("stats.combatList.levelUnknown") : t("stats.combatAxis.level", { level: l })}
                {!m.killed && ` · ${t("stats.combatList.notDefeated")}`}
              </li>
            );
          })}
          {!c.monsters.length && <li>{t("stats.combatList.unknownOpponents")}</li>}
        </ul>
      </div>
      <div>
        <h4>{t("stats.combatList.loot")}</h4>
        <ul>
          {c.loot.map((l, i) => (
            <li key={i}>
              {l.resourceType ?? t("stats.inventoryAxis.itemNumber", { id: l.itemId })} × {grouped(l.quantity)} · {l.kamas === null ? t("stats.combatList.noPrice") : t("stats.combatList.estimated", { value: abbreviated(l.kamas) })}
            </li>
          ))}
          {!c.loot.length && <li>{t("stats.combatList.noLoot")}</li>}
        </ul>
      </div>
      {ch && (
        <div>
          <h4>{challengeNamesById.get(ch.challengeId) || t("stats.combatAxis.challengeNumber", { id: ch.challengeId })}</h4>
          <p>
            {ch.success === null ? MISSING : ch.success ? t("stats.combatList.challengeWon") : t("stats.combatList.challengeLost")}
            {ch.bonus !== null && ch.bonus > 0 && (ch.kind === "xp" || ch.kind === "drop") && ` · ${t(`stats.combatList.bonus.${ch.kind}`, { bonus: ch.bonus })}`}
            {xp !== null && xp > 0 && ` · ${t("stats.combatList.xpThanks", { value: abbreviated(xp) })}`}
          </p>
        </div>
      )}
      <div>
        <h4>{t("stats.combatList.summary")}</h4>
        <ul>
          <li>{t("stats.combatList.startedAt", { time: Number.isNaN(c.startedAt) ? MISSING : new Date(c.startedAt).toLocaleTimeString(dateLocale()) })}</li>
          <li>{t("stats.combatList.turns", { count: c.turns ?? 0 })}</li>
          <li>
            {t("stats.combatList.kamas")} : {abbreviated(combatGain(c))} · {t("stats.combatList.lootValue")} : {abbreviated(lootKamas(c))}
          </li>
          <li>
            {t("stats.combatList.lifeLeft")} : {c.lifeEnd ?? MISSING} / {c.lifeStart ?? MISSING}
          </li>
          <li>
            {t("stats.combatAxis.groupLevel")} : {level ?? MISSING}
          </li>
          <li>
            {t("stats.combatList.damage")} : {grouped(c.damageDone)} / {grouped(c.damageTaken)}
          </li>
        </ul>
      </div>
      {c.hasReplay && (
        <button type="button" data-testid="stats-replay-open" onClick={() => useReplayStore.getState().open({ combatId: c.combatId, sessionId: c.sessionId })}>
          {t("stats.combatList.replay")}
        </button>
      )}
    </div>
  );
}

export function BestiaryView({ input }: { input: CombatInput }) {
  const t = useT() as Translate;
  const names = useCombatNames();
  const { all } = useCombats(input, names);
  const s = useMemo(() => summarizeCombats(all), [all]);
  const fought = useMemo(() => mostFought(all, names.lookup), [all, names]);
  const families = useMemo(() => bestiaryFamilies(all, names.bestiaryLookup, [ARCHMONSTER_FAMILY, BOSS_FAMILY]), [all, names]);
  const donut = [
    { key: "chosen", value: s.chosen, fill: "#4f8cff" },
    { key: "suffered", value: s.suffered, fill: "#f0a030" },
  ];
  return (
    <div className="stats-view" data-testid="stats-view-bestiary">
      <SampleNote input={input} t={t} />
      <div className="stats-landmarks">
        <Section title={t("stats.bestiaryAxis.overall")} testId="stats-bestiary-overall">
          <Donut parts={donut} label={`${t("stats.combatAxis.initiative.chosen")} ${s.chosen} · ${t("stats.combatAxis.initiative.suffered")} ${s.suffered}`} total={grouped(s.combats)} unit={t("stats.bestiaryAxis.combatsUnit")} />
          <p>
            {t("stats.combatAxis.initiative.chosen")} {grouped(s.chosen)} · {t("stats.combatAxis.initiative.suffered")} {grouped(s.suffered)}
          </p>
        </Section>
        <Section title={t("stats.bestiaryAxis.mostFought", { count: fought.length })} testId="stats-bestiary-top">
          <ol>
            {fought.map((m) => (
              <li key={m.monsterId}>
                {monsterLabel(m.monsterId, names, t)} — {t("stats.bestiaryAxis.combatCount", { count: m.summary.combats })} · {abbreviated(m.summary.kamas)}
              </li>
            ))}
          </ol>
        </Section>
      </div>
      <Section title={t("stats.bestiaryAxis.met")} testId="stats-bestiary-met">
        {families.map((f) => (
          <div key={f.raceId} className="stats-bestiary-family">
            <h4>
              {names.icon(f.iconMonster) && <img className="stats-monster-icon" src={names.icon(f.iconMonster)!} alt="" />}
              {familyLabel(f.raceId, names, t)} · {t("stats.bestiaryAxis.combatCount", { count: f.summary.combats })}
            </h4>
            <ul className="stats-bestiary-monsters">
              {f.monsters.map((m) => (
                <li key={m.monsterId}>
                  {monsterLabel(m.monsterId, names, t)} · {t("stats.bestiaryAxis.combatCount", { count: m.summary.combats })} · {abbreviated(m.summary.kamas)} {t("stats.combatAxis.kamasUnit")}
                </li>
              ))}
            </ul>
          </div>
        ))}
      </Section>
    </div>
  );
}

