// The combat block of an entity panel: posture, thinking time, monster level and group size,
// minimum life, healing, archmonster capture, challenges with their give-up point, and the
// bestiary. Choices the run drops while their feature is closed for the account are not offered.
import { ToggleGroup } from "radix-ui";
import { featureOpenIn } from "../auth/featureSwitches";
import { useT, type TextValues } from "../i18n";
import type { CombatSettings, EntitySettings, Range } from "../settings/records";
import { useAccountStore } from "../stores/account";
import { bestiaryFilter, bestiaryLists, captureChoice, captureFields, clampRange, levelBounds, POSTURES, postureLabel } from "./panelRules";
import { StepSlider } from "./StepSlider";
import { SwitchRow } from "./SwitchRow";
import { TriStateGrid, type GridItem } from "./TriStateGrid";
import { MISC_FAMILY } from "../stats/combat";
import "./panels.css";

export interface RouteMonster {
  id: number;
  /** The game's name; null when the bestiary has none. */
  name: string | null;
  level: number | null;
  /** The family (race) id; null when the bestiary does not know the monster. */
  familyId: number | null;
  familyName: string | null;
}

export interface CombatBlockProps {
  idPrefix: string;
  combat: CombatSettings;
  loaded: boolean;
  /** The monsters present on the route; null while they load. */
  monsters: readonly RouteMonster[] | null;
  /** Monsters of the route's families the route lacks. */
  absent?: readonly RouteMonster[];
  onChange: (combat: CombatSettings) => void;
  /** A circuit with a dungeon block also chooses how the boss is captured (stored beside the combat record). */
  bossCapture?: { value: EntitySettings["dungeonBossCapture"]; onChange: (v: EntitySettings["dungeonBossCapture"]) => void };
}

/** A route monster as a grid item: unnamed monsters and families get the bestiary's fallback names. */
export function bestiaryItem(m: RouteMonster, t: (key: string, values?: TextValues) => string): GridItem {
  const family = m.familyId === null ? null : { id: String(m.familyId), name: m.familyName ?? t(m.familyId === MISC_FAMILY ? "bestiary.miscFamily" : "bestiary.familyUnnamed") };
  return { id: String(m.id), name: m.name ?? t("bestiary.monsterUnnamed", { id: m.id }), level: m.level, family };
}

const THINKING = ["fast", "normal", "max"] as const;
const GIVE_UP = ["very_late", "late", "balanced", "early", "very_early"] as const;

export function CombatBlock({ idPrefix, combat, loaded, monsters, absent = [], onChange, bossCapture }: CombatBlockProps) {
  const t = useT();
  const switches = useAccountStore((s) => s.featureSwitches);
  const set = (patch: Partial<CombatSettings>) => onChange({ ...combat, ...patch });
  const off = !combat.enabled;
  const dim = off ? "dimmed" : "";
  const routeIds = (monsters ?? []).map((m) => m.id);
  const bounds = levelBounds((monsters ?? []).map((m) => m.level ?? 0));
  const level = clampRange(combat.monsterLevel, bounds);
  const postureIndex = Math.max(0, POSTURES.indexOf(combat.posture));
  const filter = bestiaryFilter(routeIds, combat.excludedMonsterIds, combat.untargetedMonsterIds);
  const id = (s: string) => `${idPrefix}-${s}`;
  return (
    <div className="combat-block" data-testid={id("combat-block")}>
      <div className="settings-field">
        <StepSlider id={id("posture")} label={t("combat.postureTitle")} value={[postureIndex]} min={0} max={4} step={1} disabled={!loaded} valueText={(i) => t(`combat.posture.${postureLabel(POSTURES[i] ?? "equilibre")}`)} onChange={([i]) => i !== undefined && set({ posture: POSTURES[i]! })} />
        <span className="badge" title={t("settingsBlocks.postureAdaptiveTooltip")}>
          {t("combat.postureAdaptive")}
        </span>
      </div>
      <StepSlider id={id("thinking")} label={t("combat.thinkingTitle")} value={[Math.max(0, THINKING.indexOf(combat.thinking))]} min={0} max={2} step={1} disabled={!loaded} valueText={(i) => t(`combat.thinking.${THINKING[i] ?? "normal"}`)} onChange={([i]) => i !== undefined && set({ thinking: THINKING[i]! })} />
      <StepSlider id={id("level")} label={t("combat.monsterLevelTitle")} value={[...level]} min={bounds[0]} max={bounds[1]} step={10} disabled={!loaded} valueText={(v) => String(v)} onChange={(v) => v.length === 2 && set({ monsterLevel: [v[0]!, v[1]!] as Range })} />
      <StepSlider id={id("group")} label={t("combat.groupSizeTitle")} value={[...clampRange(combat.groupSize, [1, 8])]} min={1} max={8} step={1} disabled={!loaded} valueText={(v) => String(v)} onChange={(v) => v.length === 2 && set({ groupSize: [v[0]!, v[1]!] as Range })} />
      <StepSlider id={id("life")} label={t("combat.minLifeTitle")} value={[combat.minLifePercent]} min={0} max={100} step={10} disabled={!loaded} valueText={(v) => t("combat.percent", { value: v })} onChange={([v]) => v !== undefined && set({ minLifePercent: v })} />
      <div className={dim}>
        {featureOpenIn(switches, "combat-heal") && <SwitchRow id={id("heal")} label={t("combat.heal")} checked={combat.healWithConsumables} disabled={!loaded || off} onChange={(healWithConsumables) => set({ healWithConsumables })} />}
      </div>
      {featureOpenIn(switches, "archmonster-capture") && (
        <div className={`settings-field ${dim}`}>
          <span id={id("capture-title")}>{t("combat.captureTitle")}</span>
          <ToggleGroup.Root type="single" className="card-choice" aria-labelledby={id("capture-title")} value={captureChoice(combat)} disabled={!loaded || off} onValueChange={(v) => v && set(captureFields(v as "none" | "once" | "always"))} data-testid={id("capture")}>
            {(["none", "once", "always"] as const).map((c) => (
              <ToggleGroup.Item key={c} value={c} className="card" data-testid={id(`capture-${c}`)}>
                {t(`combat.capture.${c}`)}
              </ToggleGroup.Item>
            ))}
          </ToggleGroup.Root>
        </div>
      )}
      {bossCapture && featureOpenIn(switches, "boss-capture") && (
        <div className={`settings-field ${dim}`}>
          <span id={id("boss-capture-title")}>{t("combat.bossCapture.title")}</span>
          <ToggleGroup.Root type="single" className="card-choice" aria-labelledby={id("boss-capture-title")} value={bossCapture.value} disabled={!loaded || off} onValueChange={(v) => v && bossCapture.onChange(v as EntitySettings["dungeonBossCapture"])} data-testid={id("boss-capture")}>
            {(["off", "once", "always"] as const).map((c) => (
              <ToggleGroup.Item key={c} value={c} className="card" data-testid={id(`boss-capture-${c}`)}>
                {t(`combat.bossCapture.${c}`)}
              </ToggleGroup.Item>
            ))}
          </ToggleGroup.Root>
        </div>
      )}
      {featureOpenIn(switches, "combat-challenges") && (
        <div className={`settings-field ${dim}`}>
          <span id={id("challenges-title")}>{t("combat.challengesTitle")}</span>
          <ToggleGroup.Root type="single" className="card-choice" aria-labelledby={id("challenges-title")} value={combat.challenges} disabled={!loaded || off} onValueChange={(v) => v && set({ challenges: v as CombatSettings["challenges"] })} data-testid={id("challenges")}>
            {(["off", "drop", "xp"] as const).map((c) => (
              <ToggleGroup.Item key={c} value={c} className="card" data-testid={id(`challenges-${c}`)}>
                {t(`combat.challenges.${c}`)}
              </ToggleGroup.Item>
            ))}
          </ToggleGroup.Root>
          {combat.challenges !== "off" && (
            <StepSlider id={id("give-up")} label={t("combat.giveUpTitle")} value={[Math.max(0, GIVE_UP.indexOf(combat.challengeGiveUp))]} min={0} max={4} step={1} disabled={!loaded || off} valueText={(i) => t(`combat.giveUp.${GIVE_UP[i] ?? "balanced"}`)} onChange={([i]) => i !== undefined && set({ challengeGiveUp: GIVE_UP[i]! })} />
          )}
        </div>
      )}
      {monsters === null ? (
        <p className="muted">{t("combat.loading")}</p>
      ) : monsters.length === 0 ? (
        <p className="muted" data-testid={id("no-monster")}>
          {t("combat.noMonster")}
        </p>
      ) : (
        <TriStateGrid
          id={id("bestiary")}
          title={t("combat.bestiaryTitle")}
          description={t("combat.bestiaryDesc")}
          searchLabel={t("mapFilter.searchMonster")}
          items={monsters.map((m) => bestiaryItem(m, t))}
          absent={absent.map((m) => bestiaryItem(m, t))}
          state={filter}
          allowExclusion
          disabled={!loaded}
          dimmed={off}
          onChange={(next) => set(bestiaryLists(routeIds, next, combat))}
        />
      )}
    </div>
  );
}
