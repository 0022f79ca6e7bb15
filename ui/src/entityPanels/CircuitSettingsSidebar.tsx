// The settings of a circuit: its activities over the resource types and monsters of its members
// (with the boss capture when it holds a dungeon) and their priority, the
// transports with the strategy slider, the stop condition, the pauses and the disconnection.
// Saved 500 ms after the last change.
import { useT } from "../i18n";
import { settingsTimings } from "../settings/timings";
import { StopConditionBlock } from "./StopConditionBlock";
import { StrategySlider } from "./StrategySlider";
import { SwitchRow } from "./SwitchRow";
import { useEntityEditor } from "./useEntityEditor";
import { combatBadges, resourceTypesOf } from "./panelRules";
import { CombatBlock } from "./CombatBlock";
import { useRouteMonsters } from "./routeMonsters";
import { useSaleCandidates } from "./saleCandidates";
import { SaleBlock, SaleSummary } from "./SaleBlock";
import { InventoryRow } from "./InventoryRow";
import { ActivityPriority } from "./ActivityPriority";
import { PauseRanges } from "./PauseRanges";
import { featureOpenIn } from "../auth/featureSwitches";
import { useAccountStore } from "../stores/account";
import "../settingsScreen/controls.css";
import "./panels.css";

export interface CircuitSettingsSidebarProps {
  circuitId: string;
  /** The resource types of the circuit's member sequences (null while they load). */
  memberResourceTypes: readonly string[] | null;
  /** The `positions` of the last complete transport computation of the circuit, if any. */
  strategyPositions: number | null;
  /** The monsters present in the circuit's members (null while unknown). */
  memberMonsterIds?: readonly number[] | null;
  /** The circuit holds a dungeon block: the boss capture is offered. */
  hasDungeon?: boolean;
  /** Told when the transport choices change, so that the editor computes its legs with them. */
  onTransportChange?: (transport: { optimizedPath: boolean; transportStrategy: string }) => void;
}

export function CircuitSettingsSidebar({ circuitId, memberResourceTypes, strategyPositions, memberMonsterIds = null, hasDungeon = false, onTransportChange }: CircuitSettingsSidebarProps) {
  const t = useT();
  const saleOpen = featureOpenIn(useAccountStore((a) => a.featureSwitches), "sale");
  const { settings, loaded, change: save } = useEntityEditor("circuit", circuitId, settingsTimings.circuitMs);
  const { monsters, absent } = useRouteMonsters(memberMonsterIds);
  const saleView = useSaleCandidates(saleOpen ? memberMonsterIds : null, `db://${circuitId}`, settings.sale);
  const combatSummary = combatBadges(memberMonsterIds ?? [], settings.combat)
    .map(([key, count]) => t(key, { count }))
    .join(" · ");
  const change = (patch: Parameters<typeof save>[0]) => {
    save(patch);
    if (loaded && ("optimizedPath" in patch || "transportStrategy" in patch))
      onTransportChange?.({ optimizedPath: patch.optimizedPath ?? settings.optimizedPath, transportStrategy: String(patch.transportStrategy ?? settings.transportStrategy) });
  };
  // turning harvest on clears the disabled types; off disables every type of the members
  const setHarvest = (on: boolean) =>
    change(on ? { harvestEnabled: true, disabledResourceTypes: [] } : { harvestEnabled: false, disabledResourceTypes: memberResourceTypes?.length ? [...new Set(memberResourceTypes)].sort() : settings.disabledResourceTypes });
  return (
    <div className="entity-settings" data-testid="circuit-settings" aria-busy={!loaded}>
      <section className="settings-section" aria-labelledby="circuit-activities">
        <h3 id="circuit-activities">{t("activities.title")}</h3>
        <p className="muted">{t("activities.configDescCircuit")}</p>
        <div className="activity-row">
          <SwitchRow id="circuit-harvest" label={t("activities.harvest")} checked={settings.harvestEnabled} disabled={!loaded} onChange={setHarvest} />
          {!settings.harvestEnabled && <span className="badge">{t("disabledBadge.off")}</span>}
          {memberResourceTypes?.length === 0 && <span className="muted">{t("activities.noResource")}</span>}
        </div>
        <div className="activity-row">
          <SwitchRow id="circuit-combat" label={t("activities.combat")} checked={settings.combat.enabled} disabled={!loaded} onChange={(enabled) => change({ combat: { ...settings.combat, enabled } })} />
          {!settings.combat.enabled && <span className="badge">{t("disabledBadge.off")}</span>}
          {combatSummary && <span className="muted" data-testid="circuit-combat-summary">{combatSummary}</span>}
          <CombatBlock
            idPrefix="circuit"
            combat={settings.combat}
            loaded={loaded}
            monsters={monsters}
            absent={absent}
            onChange={(combat) => change({ combat })}
            bossCapture={hasDungeon ? { value: settings.dungeonBossCapture, onChange: (dungeonBossCapture) => change({ dungeonBossCapture }) } : undefined}
          />
        </div>
        {saleOpen && (
          <div className="activity-row" data-testid="circuit-activity-sale">
            <SwitchRow id="circuit-sale" label={t("activities.sale")} checked={settings.sale.enabled} disabled={!loaded} onChange={(enabled) => change({ sale: { ...settings.sale, enabled } })} />
            {!settings.sale.enabled && <span className="badge">{t("disabledBadge.off")}</span>}
            <SaleSummary id="circuit-sale-summary" sale={settings.sale} resourceTypes={resourceTypesOf(memberResourceTypes)} view={saleView} />
            <SaleBlock idPrefix="circuit" settings={settings} loaded={loaded} resourceTypes={resourceTypesOf(memberResourceTypes)} withEndSale={false} view={saleView} change={change} />
          </div>
        )}
        <ActivityPriority idPrefix="circuit" combat={settings.combat} harvestEnabled={settings.harvestEnabled} loaded={loaded} onChange={(combat) => change({ combat })} />
      </section>
      <section className="settings-section" aria-labelledby="circuit-options">
        <h3 id="circuit-options">{t("settingsBlocks.optionsTitle")}</h3>
        <InventoryRow idPrefix="circuit" settings={settings} loaded={loaded} change={change} />
        <div className="card">
          <b>{t("settingsBlocks.transportsTitle")}</b>
          <p className="muted">{t("settingsBlocks.transportRowDesc")}</p>
          <SwitchRow id="circuit-optimized" label={t("settingsBlocks.optimizedPath")} checked={settings.optimizedPath} disabled={!loaded} describedBy="circuit-optimized-desc" onChange={(optimizedPath) => change({ optimizedPath })} />
          <p className="muted" id="circuit-optimized-desc">
            {t("settingsBlocks.optimizedPathDesc")}
          </p>
          {settings.optimizedPath && <StrategySlider value={settings.transportStrategy} positions={strategyPositions} disabled={!loaded} onChange={(v) => change({ transportStrategy: v as typeof settings.transportStrategy })} />}
          <SwitchRow id="circuit-save-zaap" label={t("settingsBlocks.saveZaap")} checked={settings.saveZaap} disabled={!loaded} onChange={(saveZaap) => change({ saveZaap })} />
        </div>
        <StopConditionBlock settings={settings} scope="circuit" loaded={loaded} change={change} />
        <SwitchRow id="circuit-pauses" label={t("settingsBlocks.pausesLoops")} checked={settings.pausesEnabled} disabled={!loaded} onChange={(pausesEnabled) => change({ pausesEnabled })} />
        {settings.pausesEnabled && <PauseRanges idPrefix="circuit" settings={settings} loaded={loaded} change={change} />}
        <SwitchRow id="circuit-disconnect" label={t("settingsBlocks.disconnect")} checked={settings.disconnectOnFinish} disabled={!loaded} onChange={(disconnectOnFinish) => change({ disconnectOnFinish })} />
      </section>
    </div>
  );
}
