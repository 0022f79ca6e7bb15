// The settings of a sequence, standalone or as a member of a circuit: the activities with the
// harvest filter, the travel mode, the stop condition and the pauses. Every change is saved
// 800 ms after the last one, as the whole record of the entry.
import { ToggleGroup } from "radix-ui";
import { useEffect, useMemo } from "react";
import { useT } from "../i18n";
import type { EntitySettings, ResourceType } from "../settings/records";
import { settingsTimings } from "../settings/timings";
import "../settingsScreen/controls.css";
import "./panels.css";
import { aggressionChoice, combatBadges, groupFamilies, itemState, memberPausesAvailable, pauseBehavior, pauseBehaviorFields, resourceGrid, selectHarvestTypes, travelChoice, typesFilter, type PanelLayout, type PauseBehavior } from "./panelRules";
import { usePanelLayout } from "./touchLayout";
import { TriStateGrid } from "./TriStateGrid";
import { useSaleCandidates } from "./saleCandidates";
import { MapList } from "./MapList";
import { rebuiltGestures, stepLabel, toggleMap, withMapFilter, type RouteMap } from "./mapList";
import { StepSlider } from "./StepSlider";
import { bestiaryItem, CombatBlock, type RouteMonster } from "./CombatBlock";
import { SaleBlock, SaleSummary } from "./SaleBlock";
import { InventoryRow } from "./InventoryRow";
import { PauseRanges } from "./PauseRanges";
import { featureOpenIn } from "../auth/featureSwitches";
import { useAccountStore } from "../stores/account";
import { useRouteMonsters } from "./routeMonsters";
import { ActivityPriority } from "./ActivityPriority";
import { combatDraftKey, useCombatDraftStore } from "./combatDraft";
import { StopConditionBlock } from "./StopConditionBlock";
import { SwitchRow } from "./SwitchRow";
import { useEntityEditor } from "./useEntityEditor";

export interface SequenceSettingsPanelProps {
  sequenceId: string;
  mode: "sequence" | "member";
  /** The circuit of a member (its entry is `circuit_sequence` under circuit id, underscore, sequence id). */
  circuitId?: string;
  mapCount: number;
  /** The resource types of the route, with their names. */
  resourceTypes: readonly { id: string; name: string }[];
  /** The member's "Nombre de répétitions par tour" and its setter (the circuit holds it). */
  repeatCount?: number;
  onRepeatCountChange?: (count: number) => void;
  /** The ids of the monsters present on the route; null while they load. */
  monsterIds?: readonly number[] | null;
  /** The route's distinct maps in route order (no map list without them). */
  maps?: readonly RouteMap[];
  /** The route comes back to its start. */
  loopClosed?: boolean;
  /** Every map's resources have been read (the map data an older entry's gestures are rebuilt from). */
  mapResourcesKnown?: boolean;
  /** The layout; by default the touch one in a phone-sized view. */
  layout?: PanelLayout;
}

const NO_MAPS: readonly RouteMap[] = [];
const PAUSE_BEHAVIORS: readonly PauseBehavior[] = ["still", "moving", "closed"];

export function SequenceSettingsPanel({ sequenceId, mode, circuitId, mapCount, resourceTypes, repeatCount = 1, onRepeatCountChange, monsterIds = null, maps = NO_MAPS, loopClosed = false, mapResourcesKnown = false, layout: layoutProp }: SequenceSettingsPanelProps) {
  const t = useT();
  const viewLayout = usePanelLayout();
  const layout = layoutProp ?? viewLayout;
  const { monsters, absent: absentMonsters } = useRouteMonsters(monsterIds);
  const saleOpen = featureOpenIn(useAccountStore((a) => a.featureSwitches), "sale");
  const type: ResourceType = mode === "member" ? "circuit_sequence" : "sequence";
  const id = mode === "member" ? `${circuitId}_${sequenceId}` : sequenceId;
  const { settings, loaded, change: save, adopt } = useEntityEditor(type, id, settingsTimings.panelMs);
  // an older entry stored without the user's map gestures gets them back once the map data is known
  const rebuilt = loaded ? rebuiltGestures(maps, settings, mapResourcesKnown) : null;
  useEffect(() => {
    if (rebuilt) adopt(rebuilt);
  }, [rebuilt?.manualDisabledMapIds.join(","), rebuilt?.manualEnabledMapIds.join(",")]); // eslint-disable-line react-hooks/exhaustive-deps
  // every change carries the map filter it leaves (when the route's maps are known)
  const change = (patch: Partial<EntitySettings>) => {
    const next = { ...settings, ...patch, travelMode: mode === "member" ? ("normal" as const) : travelChoice(mapCount, patch.travelMode ?? settings.travelMode, layout).mode };
    save(maps.length ? { ...patch, disabledMapIds: withMapFilter(maps, next) } : patch);
  };
  const saleView = useSaleCandidates(mode === "sequence" && saleOpen ? monsterIds : null, `db://${sequenceId}`, settings.sale);
  // while loaded, the combat choice being edited is published for the map's tint
  const draftKey = combatDraftKey(sequenceId, type, id);
  useEffect(() => {
    if (loaded) useCombatDraftStore.getState().publish(draftKey, settings.combat);
  }, [loaded, draftKey, settings.combat]);
  useEffect(() => () => useCombatDraftStore.getState().clear(draftKey), [draftKey]);

  const routeTypes = resourceTypes.map((r) => r.id);
  const selected = routeTypes.filter((r) => !settings.disabledResourceTypes.includes(r));
  const harvestGrid = useMemo(() => resourceGrid(resourceTypes, (c) => t(`resourceCategory.${c}`)), [resourceTypes, t]);
  const travel = travelChoice(mapCount, settings.travelMode, layout);
  const aggression = aggressionChoice(settings.aggression, layout);
  const campMap = maps.find((m) => m.mapId === settings.campingMapId) ?? null;
  const pausesOpen = mode !== "member" || memberPausesAvailable(repeatCount);
  const excluded = routeTypes.length - selected.length;
  const combatSummary = combatBadges(monsterIds ?? [], settings.combat)
    .map(([key, count]) => t(key, { count }))
    .join(" · ");

  return (
    <div className="entity-settings" data-testid="sequence-settings" aria-busy={!loaded}>
      <section className="settings-section" aria-labelledby="activities-title">
        <h3 id="activities-title">{t("activities.title")}</h3>
        <p className="muted">{t(mode === "member" ? "activities.memberDesc" : "activities.configDescSequence")}</p>
        {mode === "member" ? (
          <MemberActivities resourceTypes={harvestGrid.items} monsters={monsters} />
        ) : (
          <>
            <div className="activity-row" data-testid="activity-harvest">
              <SwitchRow id="activity-harvest-switch" label={t("activities.harvest")} checked={settings.harvestEnabled} disabled={!loaded} onChange={(harvestEnabled) => change({ harvestEnabled })} />
              {!settings.harvestEnabled && <span className="badge">{t("disabledBadge.off")}</span>}
              {excluded > 0 && <span className="muted">{t("activities.excludedTypes", { count: excluded })}</span>}
              {mode === "sequence" && (
                <div className="settings-field">
                  <span id="aggression-title">{t("activities.aggressionTitle")}</span>
                  <ToggleGroup.Root type="single" className="card-choice" aria-labelledby="aggression-title" value={aggression.shown} disabled={!loaded} onValueChange={(v) => v && change({ aggression: v as EntitySettings["aggression"] })} data-testid="aggression">
                    {aggression.offered.map((a) => (
                      <ToggleGroup.Item key={a} value={a} className="card" data-testid={`aggression-${a}`}>
                        {t(`activities.aggression.${a}`)}
                      </ToggleGroup.Item>
                    ))}
                  </ToggleGroup.Root>
                </div>
              )}
              {resourceTypes.length === 0 ? (
                <p className="muted" data-testid="harvest-no-resource">
                  {t("activities.noResource")}
                </p>
              ) : (
                <TriStateGrid
                  id="harvest-filter"
                  title={t("activities.harvestFilterTitle")}
                  description={t("activities.harvestFilterDesc")}
                  searchLabel={t("mapFilter.searchResource")}
                  items={harvestGrid.items}
                  absent={harvestGrid.absent}
                  state={typesFilter(routeTypes, settings.disabledResourceTypes)}
                  allowExclusion={false}
                  disabled={!loaded}
                  dimmed={!settings.harvestEnabled}
                  onChange={(f) => change(selectHarvestTypes({ routeTypes, disabledResourceTypes: settings.disabledResourceTypes, harvestEnabled: settings.harvestEnabled }, routeTypes.filter((r) => itemState(f, r) === "selected")))}
                />
              )}
            </div>
            <div className="activity-row" data-testid="activity-combat">
              <SwitchRow id="activity-combat-switch" label={t("activities.combat")} checked={settings.combat.enabled} disabled={!loaded} onChange={(enabled) => change({ combat: { ...settings.combat, enabled } })} />
              {!settings.combat.enabled && <span className="badge">{t("disabledBadge.off")}</span>}
              {combatSummary && <span className="muted" data-testid="combat-summary">{combatSummary}</span>}
              {mode === "sequence" && <CombatBlock idPrefix="sequence" combat={settings.combat} loaded={loaded} monsters={monsters} absent={absentMonsters} onChange={(combat) => change({ combat })} />}
            </div>
          </>
        )}
        {mode === "sequence" && saleOpen && (
          <div className="activity-row" data-testid="activity-sale">
            <SwitchRow id="activity-sale-switch" label={t("activities.sale")} checked={settings.sale.enabled} disabled={!loaded} onChange={(enabled) => change({ sale: { ...settings.sale, enabled } })} />
            {!settings.sale.enabled && <span className="badge">{t("disabledBadge.off")}</span>}
            <SaleSummary id="sale-summary" sale={settings.sale} resourceTypes={resourceTypes} view={saleView} />
            <SaleBlock idPrefix="sequence" settings={settings} loaded={loaded} resourceTypes={resourceTypes} withEndSale view={saleView} change={change} />
          </div>
        )}
        {mode === "sequence" && (
          <div className="settings-field">
            <span id="travel-title">{t("activities.travelTitle")}</span>
            <ToggleGroup.Root type="single" className="card-choice" aria-labelledby="travel-title" value={travel.mode} disabled={!loaded} onValueChange={(v) => v && change({ travelMode: v as EntitySettings["travelMode"] })} data-testid="travel-mode">
              <ToggleGroup.Item value="normal" className="card" disabled={travel.normalDisabled} aria-describedby={travel.normalDisabled ? "travel-single" : undefined} data-testid="travel-normal">
                {t("activities.travelNormal")}
              </ToggleGroup.Item>
              <ToggleGroup.Item value="camping" className="card" disabled={travel.campingDisabled} aria-describedby={travel.campingDisabled ? "travel-camping-soon" : undefined} data-testid="travel-camping">
                {t("activities.travelCamping")}
              </ToggleGroup.Item>
            </ToggleGroup.Root>
            {travel.campingDisabled && (
              <p className="muted" id="travel-camping-soon" data-testid="travel-camping-soon">
                {t("activities.campingComingSoon")}
              </p>
            )}
            {travel.normalDisabled && (
              <p className="muted" id="travel-single" data-testid="travel-single">
                {t("activities.singleMap")}
              </p>
            )}
            {travel.mode === "camping" && (
              <div className="settings-field" data-testid="camp-block">
                <span>{t("activities.campTitle")}</span>
                <p className="muted" data-testid="camp-map">
                  {campMap ? `${t(stepLabel(maps.indexOf(campMap)).key, stepLabel(maps.indexOf(campMap)).values)} [${campMap.x}, ${campMap.y}]` : t("activities.campNone")}
                </p>
                <StepSlider id="camp-variance" label={t("activities.campVariance")} value={[settings.campingReactionVariance]} min={0} max={100} step={5} disabled={!loaded} valueText={(value) => t("activities.campVarianceValue", { value })} onChange={([v]) => v !== undefined && change({ campingReactionVariance: v })} />
                <p className="muted">{t("activities.campReactionVarianceExampleText", { value: settings.campingReactionVariance })}</p>
              </div>
            )}
          </div>
        )}
        {mode === "sequence" && <ActivityPriority idPrefix="sequence" combat={settings.combat} harvestEnabled={settings.harvestEnabled} loaded={loaded} onChange={(combat) => change({ combat })} />}
      </section>
      {maps.length > 0 && (
        <MapList
          maps={maps}
          settings={settings}
          camping={mode === "sequence" && travel.mode === "camping"}
          loopClosed={loopClosed}
          monsters={monsters}
          loaded={loaded}
          onToggle={(mapId) => change(toggleMap(maps, settings, mapId))}
          onCamp={(campingMapId) => change({ campingMapId })}
        />
      )}
      <section className="settings-section" aria-labelledby="options-title">
        <h3 id="options-title">{t("settingsBlocks.optionsTitle")}</h3>
        {mode === "sequence" && <InventoryRow idPrefix="sequence" settings={settings} loaded={loaded} layout={layout} change={change} />}
        {mode === "sequence" && <StopConditionBlock settings={settings} scope={type} loaded={loaded} change={change} />}
        {mode === "member" && onRepeatCountChange && (
          <div className="settings-field">
            <label htmlFor="member-repeat">{t("settingsBlocks.repeatCount")}</label>
            <select id="member-repeat" data-testid="member-repeat" value={repeatCount} onChange={(e) => onRepeatCountChange(Number(e.target.value))}>
              {Array.from({ length: 25 }, (_, i) => i + 1).map((n) => (
                <option key={n} value={n}>
                  {n}
                </option>
              ))}
            </select>
          </div>
        )}
        <SwitchRow
          id="pauses-switch"
          label={mode === "member" ? t("settingsBlocks.pausesRepeats") : t("settingsBlocks.pausesLoops")}
          checked={settings.pausesEnabled && pausesOpen}
          disabled={!loaded || !pausesOpen}
          describedBy={pausesOpen ? undefined : "pauses-unavailable"}
          onChange={(pausesEnabled) => change({ pausesEnabled })}
        />
        {!pausesOpen && (
          <p className="muted" id="pauses-unavailable" data-testid="pauses-unavailable">
            {t("settingsBlocks.pausesUnavailable")}
          </p>
        )}
        {mode === "sequence" && settings.pausesEnabled && <PauseRanges idPrefix="sequence" settings={settings} loaded={loaded} change={change} />}
        {mode === "sequence" && settings.pausesEnabled && (
          <div className="settings-field">
            <span id="pause-behavior-title">{t("settingsBlocks.pauseBehaviorTitle")}</span>
            <ToggleGroup.Root type="single" className="card-choice" aria-labelledby="pause-behavior-title" value={pauseBehavior(settings)} disabled={!loaded} onValueChange={(v) => v && change(pauseBehaviorFields(v as PauseBehavior))} data-testid="pause-behavior">
              {PAUSE_BEHAVIORS.map((b) => (
                <ToggleGroup.Item key={b} value={b} className="card" data-testid={`pause-behavior-${b}`}>
                  {t(`settingsBlocks.pauseBehavior.${b}`)}
                </ToggleGroup.Item>
              ))}
            </ToggleGroup.Root>
          </div>
        )}
        {mode === "sequence" && (
          <>
            <SwitchRow id="sequence-save-zaap" label={t("settingsBlocks.saveZaap")} checked={settings.saveZaap} disabled={!loaded} onChange={(saveZaap) => change({ saveZaap })} />
            <SwitchRow id="sequence-disconnect" label={t("settingsBlocks.disconnect")} checked={settings.disconnectOnFinish} disabled={!loaded} onChange={(disconnectOnFinish) => change({ disconnectOnFinish })} />
          </>
        )}
      </section>
    </div>
  );
}

/** A member's activities as the circuit reads them: the resources and monster families its maps hold. */
function MemberActivities({ resourceTypes, monsters }: { resourceTypes: readonly { id: string; name: string }[]; monsters: readonly RouteMonster[] | null }) {
  const t = useT();
  const families = groupFamilies(
    [...(monsters ?? [])].sort((a, b) => (a.level ?? 0) - (b.level ?? 0)).map((m) => bestiaryItem(m, t)),
    t("bestiary.miscFamily"),
  );
  return (
    <>
      <div className="activity-row member-row" data-testid="member-harvest">
        <b>{t("activities.harvest")}</b>
        {resourceTypes.length === 0 ? (
          <span className="muted">{t("activities.memberNoResource")}</span>
        ) : (
          <>
            <span className="muted">{t("activities.memberResources", { count: resourceTypes.length })}</span>
            <ul className="filter-grid-items">
              {resourceTypes.map((r) => (
                <li key={r.id} className="filter-item absent">
                  {r.name}
                </li>
              ))}
            </ul>
          </>
        )}
      </div>
      <div className="activity-row member-row" data-testid="member-combat">
        <b>{t("activities.combat")}</b>
        {monsters === null ? (
          <span className="muted">{t("combat.loading")}</span>
        ) : monsters.length === 0 ? (
          <span className="muted">{t("combat.noMonster")}</span>
        ) : (
          <>
            <span className="muted">{t("activities.memberMonsters", { count: monsters.length })}</span>
            <div className="member-families">
              {families.map((f) => (
                <details key={f.id || "other"} data-testid={`member-family-${f.id || "other"}`}>
                  <summary>
                    {f.name} <span className="muted">{t("mapFilter.familyCount", { count: f.members.length })}</span>
                  </summary>
                  <ul>
                    {f.members.map((m) => (
                      <li key={m.id}>
                        {m.name}
                        {typeof m.level === "number" && m.level > 0 && <span className="muted"> {t("mapFilter.level", { level: m.level })}</span>}
                      </li>
                    ))}
                  </ul>
                </details>
              ))}
            </div>
          </>
        )}
      </div>
    </>
  );
}
