// The pre-launch dialog: one step at a time (recommended configuration, session tips, zones with
// access conditions, dungeon keys), each with its choice not to show it again.
import { useEffect, useState } from "react";
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { dropGate, useGateStore, type GateStep } from "../bot/gate";
import { useBotStore } from "../bot/store";
import { gameFiles } from "../dofus/gameFiles";
import { useAppStore } from "../stores/app";
import { DungeonAccessStep } from "./DungeonAccessStep";
import { RecommendedConfigPanel } from "./RecommendedConfigPanel";
import { useRecommendedConfig } from "./recommendedConfig";
import { SessionTips } from "./SessionTips";
import { WorldAccessStep, worldStepTexts } from "./WorldAccessStep";

/** From this many failed applies the config step lets the user go on without applying. */
export const APPLY_FAILURES_BEFORE_SKIP = 3;

function GateBody() {
  const t = useT();
  const gate = useGateStore();
  // the game's state is read only when the config step is shown
  const config = useRecommendedConfig(gate.steps.includes("config"));
  const [index, setIndex] = useState(0);
  const [dismiss, setDismiss] = useState<Partial<Record<GateStep, boolean>>>({});
  const step = gate.steps[index]!;
  const last = index === gate.steps.length - 1;
  const settle = gate.settle!;
  const go = () => (last ? settle({ go: true, dismiss: { tips: !!dismiss.tips, world: !!dismiss.world, dungeon: !!dismiss.dungeon } }) : setIndex(index + 1));

  const configApplied = config.accepted.settings && config.accepted.interface;
  const launchLabel = t(configApplied ? "sessionTips.launch" : "sessionTips.launchAnyway");
  const actionLabel = (gate.verb === "relaunch" ? t("execution.relaunch") : t("sessionTips.launch")).toLocaleLowerCase();

  let title: string;
  if (step === "config") title = t(`settingsWarning.recommended.title.${!config.accepted.settings && !config.accepted.interface ? "both" : !config.accepted.settings ? "settingsOnly" : "interfaceOnly"}`);
  else if (step === "world") title = t(worldStepTexts(gate.entityKind, gate.worldRequirements, gate.paidSubareas).title);
  else if (step === "dungeon") title = t("dungeon.launch.title", { count: gate.dungeons.length });
  else title = t("sessionTips.title");

  const dontShow =
    step === "tips" ? t("sessionTips.dontShow") : step === "world" ? t(worldStepTexts(gate.entityKind, gate.worldRequirements, gate.paidSubareas).dontWarn) : step === "dungeon" ? t("dungeon.launch.dontWarn", { count: gate.dungeons.length }) : null;

  const sharedMissing = !config.game?.sharedPathExists;
  const skipApply = config.failures >= APPLY_FAILURES_BEFORE_SKIP || (sharedMissing && gameFiles.firstLaunch === "missed");
  const applyThenGo = async () => {
    if (await config.applyMissing()) go();
  };

  return (
    <>
      <header>
        <DialogTitle>{title}</DialogTitle>
        {gate.steps.length > 1 && (
          <small data-testid="gate-counter">
            {index + 1} / {gate.steps.length}
          </small>
        )}
      </header>
      {step === "config" && <RecommendedConfigPanel config={config} inGate locked={skipApply} />}
      {step === "tips" && <SessionTips />}
      {step === "world" && <WorldAccessStep kind={gate.entityKind} requirements={gate.worldRequirements} paid={gate.paidSubareas} />}
      {step === "dungeon" && <DungeonAccessStep dungeons={gate.dungeons} />}
      {dontShow && (
        <label className="switch-row">
          <input type="checkbox" data-testid="gate-dismiss" checked={!!dismiss[step]} onChange={(e) => setDismiss({ ...dismiss, [step]: e.target.checked })} />
          <span>{dontShow}</span>
        </label>
      )}
      <div className="actions">
        <button type="button" data-testid="gate-cancel" onClick={() => settle({ go: false, dismiss: {} })}>
          {t("common.cancel")}
        </button>
        {step === "config" && !skipApply ? (
          <button type="button" className="primary" data-testid="gate-apply" disabled={config.applying !== null || sharedMissing} onClick={() => void applyThenGo()}>
            {last ? t("settingsWarning.applyAnd", { action: actionLabel }) : t("settingsWarning.applyAndContinue")}
          </button>
        ) : (
          <button type="button" className="primary" data-testid={last ? "gate-launch" : "gate-next"} onClick={go}>
            {step === "config" ? t(last ? "sessionTips.launchAnyway" : "settingsWarning.continueWithout") : last ? launchLabel : t("welcomeDialog.common.next")}
          </button>
        )}
      </div>
    </>
  );
}

export function GateDialog() {
  const open = useGateStore((s) => s.open && !!s.settle);
  const stopRequested = useBotStore((s) => s.stopRequested);
  const shuttingDown = useAppStore((s) => !!s.maintenanceShutdown);
  // a stop asked or a maintenance shut-down drops the waiting start
  useEffect(() => {
    if (open && (stopRequested || shuttingDown)) dropGate();
  }, [open, stopRequested, shuttingDown]);
  // a dialog taken away (sign-out) must not leave its start waiting for ever
  useEffect(() => () => dropGate(), []);
  if (!open) return null;
  return (
    <DialogShell testId="gate-dialog" onCancel={dropGate}>
      <GateBody />
    </DialogShell>
  );
}
