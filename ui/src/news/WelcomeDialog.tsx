// The welcome dialog, once per account on this machine: the intro video, then the set-up steps.
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { useEffect, useRef, useState } from "react";
import { backendApi } from "../api/backend";
import { useT } from "../i18n";
import { canStart } from "../tutorials/store";
import { welcomeKey } from "./news";
import { VideoIntroPlayer } from "./VideoIntroPlayer";
import { RecommendedConfigPanel } from "../run/RecommendedConfigPanel";
import { useRecommendedConfig } from "../run/recommendedConfig";
import { SessionTips } from "../run/SessionTips";

type Step = 0 | 2 | 3 | 4;

/** Step 2: the recommended configuration, mounted only while it shows. */
function GameSettingsStep() {
  return <RecommendedConfigPanel config={useRecommendedConfig()} />;
}

export const welcomeState = { closed: [] as string[], introDone: [] as string[] };
export const welcomeTimings = { afterArrivalMs: 400, latestMs: 15_000, contentMs: 500 };

export function WelcomeDialog({ accountId, onClose }: { accountId: string; onClose: (reason: "finished" | "guided") => void }) {
  const t = useT();
  const [intro, setIntro] = useState(true);
  const [step, setStep] = useState<Step>(0);
  const [defaults, setDefaults] = useState<number | null>(null);
  useEffect(() => {
    if (step !== 4) return;
    backendApi.listSequences().then(
      (list: unknown) => setDefaults(Array.isArray(list) ? list.filter((s: { isDefault?: boolean; is_default?: boolean }) => s.isDefault || s.is_default).length : 0),
      () => setDefaults(0),
    );
  }, [step]);
  const close = (reason: "finished" | "guided") => {
    welcomeState.closed.push(accountId);
    welcomeState.introDone.push(accountId);
    try {
      localStorage.setItem(welcomeKey(accountId), "1");
      localStorage.removeItem(`pellmora_welcome_v1_${accountId}`);
    } catch {
      // storage errors are ignored
    }
    onClose(reason);
  };
  // the content fades in after the video; until then a close request does nothing
  const [contentShown, setContentShown] = useState(false);
  useEffect(() => {
    if (intro) return;
    const timer = setTimeout(() => setContentShown(true), welcomeTimings.contentMs);
    return () => clearTimeout(timer);
  }, [intro]);
  // once the steps show, the focus moves to the first step's button
  const startRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!intro) startRef.current?.focus();
  }, [intro]);
  const guided = canStart("menus");
  // the permissions step concerns macOS only
  const shown: Step[] = [0, 2, 3, 4];
  const at = shown.indexOf(step);
  const next = () => setStep(shown[Math.min(at + 1, shown.length - 1)]!);
  const back = () => setStep(shown[Math.max(at - 1, 0)]!);
  return (
    <DialogShell testId="welcome-dialog" className="welcome-dialog" onCancel={contentShown ? () => close("finished") : undefined}>
        {intro ? (
          <>
            <DialogTitle className="sr-only">{t("welcomeDialog.step0.title")}</DialogTitle>
            <VideoIntroPlayer videoId="pell-mora-promo" onDone={() => (welcomeState.introDone.push(accountId), setIntro(false))} />
          </>
        ) : (
          <>
            <header>
              <DialogTitle>{t(`welcomeDialog.step${step}.title`)}</DialogTitle>
              <span className="counter">{t("welcomeDialog.stepCounter", { current: shown.indexOf(step) + 1, total: shown.length })}</span>
            </header>
            {step === 0 ? (
              <div>
                <h3>{t("welcomeDialog.step0.headline")}</h3>
                <p>{t("welcomeDialog.step0.body")}</p>
                <button type="button" ref={startRef} data-testid="welcome-start" onClick={next}>
                  {t("welcomeDialog.common.start")}
                </button>
              </div>
            ) : step === 2 || step === 3 ? (
              <div>
                {step === 2 && <p>{t("welcomeDialog.step2.description")}</p>}
                {step === 2 ? <GameSettingsStep /> : <SessionTips />}
                <div className="actions">
                  {at > 1 && (
                    <button type="button" data-testid="welcome-back" onClick={back}>
                      {t("welcomeDialog.common.back")}
                    </button>
                  )}
                  <button type="button" className="primary" data-testid="welcome-next" onClick={next}>
                    {t("welcomeDialog.common.next")}
                  </button>
                </div>
              </div>
            ) : (
              <div>
                <h3>{t("welcomeDialog.step4.subtitle")}</h3>
                <p>{defaults ? t("welcomeDialog.step4.sequencesCount", { count: defaults }) : t("welcomeDialog.step4.sequences")}</p>
                <p>{t(guided ? "welcomeDialog.step4.custom" : "welcomeDialog.step4.customAlone")}</p>
                <div className="actions">
                  <button type="button" data-testid="welcome-back" onClick={back}>
                    {t("welcomeDialog.common.back")}
                  </button>
                  {guided ? (
                    <>
                      <button type="button" data-testid="welcome-alone" onClick={() => close("finished")}>
                        {t("featureGuide.common.alone")}
                      </button>
                      <button type="button" data-testid="welcome-guided" onClick={() => close("guided")}>
                        {t("featureGuide.common.withTutorial")}
                      </button>
                    </>
                  ) : (
                    <button type="button" onClick={() => close("finished")}>
                      {t("welcomeDialog.step4.start")}
                    </button>
                  )}
                </div>
              </div>
            )}
          </>
        )}
    </DialogShell>
  );
}
