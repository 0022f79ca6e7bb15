// One dungeon's panel: its access (keys, keyring), its fixed combat, the boss capture when that
// feature is open, its rules (objective, defeats, give-up) saved as they change, and its launch.
import { useEffect, useMemo, useState } from "react";
import { backendApi } from "../api/backend";
import { nameIdsOf } from "../bot/accessSteps";
import { gameTextNames, useGameTextMap } from "../i18n/gameTexts";
import { i18n, useT } from "../i18n";
import { flushScheduledSettingsSave, loadSettings, scheduleSettingsSave } from "../settings/entitySettings";
import { mergeWithDefaults, type EntitySettings, type StoredSettings } from "../settings/records";
import { useFeatureOpen } from "../stores/account";
import {
  DEFEATS_UNLIMITED_POSITION, defeatsOfPosition, defeatsPosition, dungeonAvailability, objectiveIndex, objectivePositions, roomLabel, showsLaunch,
  type DungeonRecord,
} from "./catalogue";
import { GradeSkulls, labelText } from "./parts";
import { launchDungeon } from "./launch";
import { closePlaces, usePublishPlaceBar } from "../mapscreen/places";
import { useDungeonCatalogue } from "./store";
import { strategyOf, useDungeonStrategy } from "./strategy";
import { shownMechanics, StrategyBlock } from "./StrategyBlock";
import { dungeonEntry, useDungeonFigures } from "../stats/figureHooks";
import { openStats } from "../stats/open";

/** The keyring item, taken once for a keyring dungeon. */
export const KEYRING_ITEM = 10207;

type Rules = Pick<EntitySettings, "dungeonOnDefeat" | "dungeonDefeatsTolerated" | "dungeonResetOnGiveUp" | "dungeonLastRoom" | "dungeonBossCapture">;

function useStoredRules(id: number): [Rules | null, (change: Partial<Rules>) => void, boolean] {
  const [stored, setStored] = useState<StoredSettings | null>(null);
  const [failed, setFailed] = useState(false);
  const scopeId = String(id);
  useEffect(() => {
    let live = true;
    setStored(null);
    loadSettings("dungeon", scopeId).then(
      (s) => live && setStored(s),
      () => live && setStored({}),
    );
    return () => {
      live = false;
      void flushScheduledSettingsSave("dungeon", scopeId).catch(() => undefined);
    };
  }, [scopeId]);
  const rules = stored ? mergeWithDefaults(stored, "dungeon") : null;
  const change = (c: Partial<Rules>) => {
    if (!stored) return;
    const next: StoredSettings = { ...stored, ...c };
    // null objective = up to the boss: the stored record leaves the key out
    if (c.dungeonLastRoom === null) delete next.dungeonLastRoom;
    setStored(next);
    setFailed(false);
    scheduleSettingsSave("dungeon", scopeId, next, { onFailed: () => setFailed(true) });
  };
  return [rules, change, failed];
}

function Access({ d }: { d: DungeonRecord }) {
  const t = useT();
  const [names, setNames] = useState<Map<number, string>>(new Map());
  const items = useMemo(() => [...d.keys.map((k) => k.itemId), ...(d.keyring ? [KEYRING_ITEM] : [])], [d]);
  useEffect(() => {
    let live = true;
    void (async () => {
      const rows = items.length ? await backendApi.listItemsRefdata(items).catch(() => []) : [];
      const nameIds = nameIdsOf(rows, "itemId");
      const texts = await gameTextNames([...nameIds.values()], i18n().language).catch(() => new Map<number, string>());
      if (live) setNames(new Map(items.map((i) => [i, texts.get(nameIds.get(i) ?? -1) ?? t("dungeon.access.itemUnnamed", { id: i })])));
    })();
    return () => {
      live = false;
    };
  }, [items, t]);
  const strategy = strategyOf(useDungeonStrategy((st) => st.answer), d.id);
  // a locked dungeon shows no mechanics; only those the fight sheets know are named
  const hasStrategy = shownMechanics(strategy?.mechanics ?? [], d.locked).length > 0 || (strategy?.advised.length ?? 0) > 0;
  if (!d.keys.length && !d.keyring && !hasStrategy) return null;
  const keyCount = d.keys.reduce((s, k) => s + k.quantity, 0);
  const summary = d.keys.length && d.keyring ? t("dungeon.access.keysOrKeyring", { count: keyCount }) : d.keyring ? t("dungeon.access.keyring") : t("dungeon.access.keys", { count: keyCount });
  return (
    <section className="dungeon-block" data-testid="dungeon-access-block" aria-labelledby={`dungeon-access-${d.id}`}>
      <h3 id={`dungeon-access-${d.id}`}>
        {t(hasStrategy ? "dungeon.access.titleStrategy" : "dungeon.access.title")} {(d.keys.length > 0 || d.keyring) && <span className="badge">{summary}</span>}
      </h3>
      <h4>{t("dungeon.launch.prerequisites")}</h4>
      <ul>
        {d.keys.map((k) => (
          <li key={k.itemId}>
            {t("dungeon.access.item", { name: names.get(k.itemId) ?? "…", quantity: k.quantity })} <small>{t("dungeon.access.perEntry")}</small>
          </li>
        ))}
        {d.keyring && (
          <li>
            {t("dungeon.access.item", { name: names.get(KEYRING_ITEM) ?? "…", quantity: 1 })} <small>{t("dungeon.access.keyringNote")}</small>
          </li>
        )}
      </ul>
      <StrategyBlock dungeonId={d.id} locked={d.locked} />
    </section>
  );
}

function RulesBlock({ d, rules, change }: { d: DungeonRecord; rules: Rules; change: (c: Partial<Rules>) => void }) {
  const t = useT();
  const rooms = useDungeonCatalogue((s) => s.roomsOf.get(d.id));
  const positions = objectivePositions(d);
  const texts = useGameTextMap(useMemo(() => (rooms ?? []).flatMap((r) => (r.nameId === null ? [] : [r.nameId])), [rooms]));
  const at = objectiveIndex(d, rules.dungeonLastRoom);
  const position = defeatsPosition(rules.dungeonDefeatsTolerated);
  const unlimited = position === DEFEATS_UNLIMITED_POSITION;
  const objectiveText = (i: number) => {
    const p = positions[i]!;
    if (p.mapId === null) return t("dungeon.settings.objectiveBoss");
    const room = d.rooms.find((r) => r.mapId === p.mapId);
    return labelText(t, room?.nameId != null && texts.get(room.nameId) ? roomLabel(room, texts.get(room.nameId)) : { key: "dungeon.view.roomRank", values: { rank: p.rank } });
  };
  return (
    <section className="dungeon-block" aria-labelledby={`dungeon-rules-${d.id}`}>
      <h3 id={`dungeon-rules-${d.id}`}>{t("dungeon.settings.rules")}</h3>
      {positions.length > 0 && (
        <label className="dungeon-slider">
          {t("dungeon.settings.objective")}
          <input type="range" data-testid="dungeon-objective" min={0} max={positions.length - 1} value={at} aria-valuetext={objectiveText(at)} onChange={(e) => change({ dungeonLastRoom: positions[Number(e.target.value)]!.mapId })} />
          <output>{objectiveText(at)}</output>
        </label>
      )}
      <fieldset>
        <legend>{t("dungeon.settings.onDefeat")}</legend>
        {(["give_up", "ask", "retry"] as const).map((v) => (
          <label key={v}>
            <input type="radio" name={`dungeon-defeat-${d.id}`} value={v} checked={rules.dungeonOnDefeat === v} onChange={() => change({ dungeonOnDefeat: v })} />
            {t(`dungeon.settings.${v === "give_up" ? "giveUp" : v}`)}
          </label>
        ))}
      </fieldset>
      {rules.dungeonOnDefeat === "retry" && (
        <label className="dungeon-slider">
          {t("dungeon.settings.defeatsTolerated")}
          <input type="range" data-testid="dungeon-defeats" min={1} max={DEFEATS_UNLIMITED_POSITION} value={position} aria-valuetext={unlimited ? t("dungeon.settings.defeatsToleratedUnlimitedDesc") : String(position)} onChange={(e) => change({ dungeonDefeatsTolerated: defeatsOfPosition(Number(e.target.value)) })} />
          <output data-testid="dungeon-defeats-value">{unlimited ? `${t("dungeon.settings.unlimited")} ${t("dungeon.settings.defeatsToleratedUnlimitedDesc")}` : position}</output>
          <small>{unlimited ? t("dungeon.settings.defeatsToleratedUnlimitedDesc") : t("dungeon.settings.defeatsToleratedDesc", { count: position })}</small>
          <small>{t("dungeon.settings.defeatsToleratedHelp")}</small>
        </label>
      )}
      <label>
        <input type="checkbox" role="switch" checked={rules.dungeonResetOnGiveUp} onChange={(e) => change({ dungeonResetOnGiveUp: e.target.checked })} />
        {t("dungeon.settings.resetOnGiveUp")}
        <small>{t(rules.dungeonResetOnGiveUp ? "dungeon.settings.resetOnGiveUpOn" : "dungeon.settings.resetOnGiveUpOff")}</small>
      </label>
    </section>
  );
}

/** The dungeon's figures over its runs, and the way to its statistics. */
function DungeonFigures({ id, name }: { id: number; name: string }) {
  const t = useT();
  const f = useDungeonFigures();
  const entry = dungeonEntry(f, id);
  return (
    <section className="dungeon-block" data-testid="dungeon-figures" aria-busy={entry === "pending" || undefined}>
      <h3>{t("toolbar.stats")}</h3>
      {f.helpers && entry !== "pending" && entry !== undefined && (
        <ul className="dungeon-figures">
          {f.helpers.dungeonViewFigures(entry, t as never).map((x) => (
            <li key={x.key} data-testid={`dungeon-figure-${x.key}`} title={x.tooltip}>
              <span className="muted">{x.tooltip}</span> <strong>{x.text}</strong>
            </li>
          ))}
        </ul>
      )}
      <button type="button" data-testid="dungeon-open-stats" onClick={() => void openStats(`dungeon://${id}`, name, "dungeon")}>
        {t("toolbar.stats")}
      </button>
    </section>
  );
}

export function DungeonPanel({ id }: { id: number }) {
  const t = useT();
  const d = useDungeonCatalogue((s) => s.byId.get(id));
  const grade = useDungeonCatalogue((s) => s.grades.get(id) ?? null);
  const dungeonsOpen = useFeatureOpen("dungeons");
  const bossCaptureOpen = useFeatureOpen("boss-capture");
  const [rules, change, saveFailed] = useStoredRules(id);
  const texts = useGameTextMap(useMemo(() => (d ? [d.nameId, d.zoneNameId].filter((x): x is number => x !== null) : []), [d]));
  const availability = d ? dungeonAvailability(d, dungeonsOpen) : null;
  const comingSoon = availability?.state === "locked" && availability.reason === "comingSoon";
  const name = (d?.nameId != null ? texts.get(d.nameId) : undefined) ?? t("dungeon.label");
  const launchable = d && availability && showsLaunch(availability) && !comingSoon;
  usePublishPlaceBar(d ? { kind: "dungeon", name, launch: launchable ? () => void launchDungeon(d) : null, blockedReason: comingSoon ? t("dungeon.row.comingSoon") : null, cell: d.coords } : null);
  if (!d || !availability) return <p role="status">{t("common.loading")}</p>;
  return (
    <div className="dungeon-panel" data-testid="dungeon-panel" data-dungeon-id={d.id}>
      <button type="button" data-testid="dungeon-back" onClick={closePlaces}>
        ← {t("dungeon.catalogue.title")}
      </button>
      <h3 data-testid="dungeon-name">{name}</h3>
      <p>
        {t("dungeon.row.level", { level: d.level })} {d.zoneNameId !== null && texts.get(d.zoneNameId) && <small>{texts.get(d.zoneNameId)}</small>} <GradeSkulls grade={grade} />
      </p>
      {availability.state === "locked" && (
        <p className="lock" data-testid="dungeon-lock">
          🔒 {comingSoon ? t("dungeon.row.comingSoon") : availability.reason === "seasonal" ? t("availability.seasonalClosedDungeon") : t("dungeon.row.notAvailable")}
        </p>
      )}
      <Access d={d} />
      <DungeonFigures id={d.id} name={name} />
      <section className="dungeon-block">
        <h3>{t("dungeon.settings.combat")}</h3>
        <p>{t("dungeon.settings.combatAlways")}</p>
        {bossCaptureOpen && rules && (
          <label>
            {t("combat.bossCapture.title")}
            <select data-testid="dungeon-boss-capture" value={rules.dungeonBossCapture} onChange={(e) => change({ dungeonBossCapture: e.target.value as Rules["dungeonBossCapture"] })}>
              {(["off", "once", "always"] as const).map((v) => (
                <option key={v} value={v}>
                  {t(`combat.bossCapture.${v}`)}
                </option>
              ))}
            </select>
          </label>
        )}
      </section>
      {rules ? <RulesBlock d={d} rules={rules} change={change} /> : <p role="status">{t("common.loading")}</p>}
      {saveFailed && <p role="alert">{t("dungeon.settings.saveFailed")}</p>}
    </div>
  );
}
