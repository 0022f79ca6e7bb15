// The navigation guard's question and its progress view.
import { CountdownGauge } from "../components/CountdownGauge";
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { useNavigationGuard } from "./navigationGuard";

export function GuardDialog() {
  const t = useT();
  const prompt = useNavigationGuard((s) => s.pendingPrompt);
  const progress = useNavigationGuard((s) => s.pendingProgress);
  if (progress)
    return (
      <DialogShell testId="guard-progress">
        <DialogTitle>{t(progress.title)}</DialogTitle>
        {progress.text && <p>{t(progress.text)}</p>}
        <CountdownGauge label={t(progress.title)} />
      </DialogShell>
    );
  if (!prompt) return null;
  const { confirmPending, cancelPending } = useNavigationGuard.getState();
  const cancel = (
    <button key="cancel" type="button" data-testid="guard-cancel" autoFocus className={prompt.reverseButtons ? "primary" : undefined} onClick={() => cancelPending()}>
      {t(prompt.cancelLabel ?? "common.cancel")}
    </button>
  );
  const confirm = (
    <button key="confirm" type="button" data-testid="guard-confirm" className={prompt.reverseButtons ? undefined : "primary"} onClick={() => void confirmPending()}>
      {t(prompt.confirmLabel)}
    </button>
  );
  return (
    <DialogShell testId={prompt.testId ?? "guard-dialog"} tone={prompt.variant === "amber" ? "amber" : "red"} alert onCancel={() => cancelPending()}>
      <DialogTitle>{t(prompt.title)}</DialogTitle>
      <p>{t(prompt.description)}</p>
      <div className="actions">{prompt.reverseButtons ? [confirm, cancel] : [cancel, confirm]}</div>
    </DialogShell>
  );
}
