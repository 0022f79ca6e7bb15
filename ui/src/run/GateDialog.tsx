// The pre-launch dialog: one step at a time (the session tips), with its choice not to show it again.
import { useState } from "react";
import { DialogShell } from "../components/DialogShell";
import { useT } from "../i18n";
import { RichText } from "../i18n/RichText";
import { useGateStore } from "../bot/gate";
import { accepted } from "../dofus/gameFiles";

const SECTIONS = { machine: ["hands", "apps", "sleep", "display"], character: ["subscription", "world", "zaaps", "kamas"] } as const;

export function GateDialog() {
  const t = useT();
  const { open, steps, settle } = useGateStore();
  const [dismiss, setDismiss] = useState(false);
  const [openSection, setOpenSection] = useState<string>("machine");
  if (!open || !settle) return null;
  return (
    <DialogShell testId="gate-dialog">
      {steps.length > 1 && <small>1 / {steps.length}</small>}
      <h2>{t("sessionTips.title")}</h2>
      {Object.entries(SECTIONS).map(([section, tips]) => (
        <details key={section} open={openSection === section} onToggle={(e) => (e.currentTarget as HTMLDetailsElement).open && setOpenSection(section)}>
          <summary>{t(`sessionTips.sections.${section}`)}</summary>
          <ul>
            {tips.map((tip) => (
              <li key={tip}>
                <b>{t(`sessionTips.items.${tip}.title`)}</b>
                <p>
                  <RichText k={`sessionTips.items.${tip}.desc`} />
                </p>
              </li>
            ))}
          </ul>
        </details>
      ))}
      <label className="switch-row">
        <input type="checkbox" data-testid="gate-dismiss" checked={dismiss} onChange={(e) => setDismiss(e.target.checked)} />
        <span>{t("sessionTips.dontShow")}</span>
      </label>
      <div className="actions">
        <button type="button" data-testid="gate-cancel" onClick={() => settle({ go: false, dismiss: false })}>
          {t("common.cancel")}
        </button>
        <button type="button" className="primary" data-testid="gate-launch" onClick={() => settle({ go: true, dismiss })}>
          {t(accepted.settings() && accepted.interface() ? "sessionTips.launch" : "sessionTips.launchAnyway")}
        </button>
      </div>
    </DialogShell>
  );
}
