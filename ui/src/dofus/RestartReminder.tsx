// The reminder that the game must restart to take the settings written while it was open. The
// recommended-configuration panel shows it when it raised the restart itself, and the pre-launch
// dialog whenever the restart mark is set (the mark is removed at every start).
import { useEffect } from "react";
import { useT } from "../i18n";
import { refreshPendingRestart, restartMarkSet, usePendingRestart } from "./gameFiles";

export function RestartReminder({ raisedHere = false, inGate = false }: { raisedHere?: boolean; inGate?: boolean }) {
  const t = useT();
  const pending = usePendingRestart((s) => s.pending);
  useEffect(() => {
    void refreshPendingRestart();
  }, []);
  if (!pending || !(raisedHere || (inGate && restartMarkSet()))) return null;
  return (
    <div className="alert amber" role="status" data-testid="restart-reminder">
      <b>{t("settingsWarning.dofusPending.title")}</b>
      <p>{t("settingsWarning.dofusPending.description")}</p>
    </div>
  );
}
