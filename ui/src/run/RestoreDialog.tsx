// "Réappliquer vos paramètres Dofus ?" at closing while the game runs.
import { useState } from "react";
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { useRestoreDialogStore } from "../dofus/restoreAtClose";

export function RestoreDialog() {
  const t = useT();
  const { open, answer } = useRestoreDialogStore();
  const [remember, setRemember] = useState(false);
  if (!open || !answer) return null;
  return (
    <DialogShell testId="restore-dialog" maintenanceExempt onCancel={() => answer(null)}>
      <DialogTitle>{t("dofusRestore.dialog.title")}</DialogTitle>
      <p>{t("dofusRestore.dialog.description")}</p>
      <label className="switch-row">
        <input type="checkbox" data-testid="restore-remember" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
        <span>
          <b>{t("dofusRestore.dialog.remember")}</b>
          <small>{t("dofusRestore.dialog.rememberHint")}</small>
          <small>{t("dofusRestore.dialog.rememberHintSettings")}</small>
        </span>
      </label>
      <div className="actions">
        <button type="button" data-testid="restore-dismiss" onClick={() => answer(null)}>
          {t("common.cancel")}
        </button>
        <button type="button" data-testid="restore-quit" onClick={() => answer({ choice: "quit", remember })}>
          {t("dofusRestore.dialog.later")}
        </button>
        <button type="button" className="primary" data-testid="restore-restart" onClick={() => answer({ choice: "restart", remember })}>
          {t("dofusRestore.dialog.restart")}
        </button>
      </div>
    </DialogShell>
  );
}
