// The five steps that route the game through a dedicated address with the proxy tool; the steps
// marked done are remembered on this computer.
import { useState } from "react";
import { openExternal } from "../api/plugins";
import { VIDEO_HOST } from "../config";
import { useT } from "../i18n";

/** The partner's support server and the proxy tool's download page. */
export const PROXY_LINKS = { support: "https://discord.gg/pellmora", proxifier: "https://www.proxifier.com/download/" };
export const SETUP_STEPS_KEY = "pellmora.proxy.setupSteps.v1";
export const GUIDE_STEPS = ["close", "install", "configure", "rule", "launch"] as const;
type Step = (typeof GUIDE_STEPS)[number];

export function readDoneSteps(raw: string | null): Set<Step> {
  try {
    const list: unknown = raw ? JSON.parse(raw) : [];
    return new Set(Array.isArray(list) ? (list.filter((s) => (GUIDE_STEPS as readonly unknown[]).includes(s)) as Step[]) : []);
  } catch {
    return new Set();
  }
}

const load = () => {
  try {
    return readDoneSteps(localStorage.getItem(SETUP_STEPS_KEY));
  } catch {
    return new Set<Step>();
  }
};

export function ProxyGuide() {
  const t = useT();
  const [done, setDone] = useState<Set<Step>>(load);
  const [open, setOpen] = useState<Step | null>(() => GUIDE_STEPS.find((s) => !load().has(s)) ?? null);
  const store = (next: Set<Step>) => {
    setDone(next);
    try {
      localStorage.setItem(SETUP_STEPS_KEY, JSON.stringify([...next]));
    } catch {
      // kept for this session
    }
  };
  const markDone = (step: Step) => {
    const next = new Set(done).add(step);
    store(next);
    setOpen(GUIDE_STEPS.find((s) => !next.has(s)) ?? null);
  };
  const unmark = (step: Step) => {
    const next = new Set(done);
    next.delete(step);
    store(next);
    setOpen(step);
  };
  return (
    <section className="settings-section proxy-guide" aria-labelledby="proxy-guide" data-testid="proxy-guide">
      <h3 id="proxy-guide">{t("settings.proxy.guide.title")}</h3>
      <div className="guide-videos">
        <button type="button" onClick={() => void openExternal(`${VIDEO_HOST}/proxy-short`).catch(() => undefined)}>
          {t("settings.proxy.guide.videoShort")}
        </button>
        <button type="button" onClick={() => void openExternal(`${VIDEO_HOST}/proxy-full`).catch(() => undefined)}>
          {t("settings.proxy.guide.videoFull")}
        </button>
      </div>
      <ol className="guide-steps">
        {GUIDE_STEPS.map((step, i) => (
          <li key={step} data-testid={`guide-step-${step}`} data-done={done.has(step) ? "true" : undefined}>
            <details open={open === step} onToggle={(e) => (e.currentTarget.open ? setOpen(step) : open === step && setOpen(null))}>
              <summary>
                {done.has(step) ? "✓ " : `${i + 1}. `}
                {t(`settings.proxy.guide.${step}Title`)}
              </summary>
              <p>{t(`settings.proxy.guide.${step}Text`)}</p>
              {step === "install" && (
                <button type="button" onClick={() => void openExternal(PROXY_LINKS.proxifier).catch(() => undefined)}>
                  {t("settings.proxy.guide.download")}
                </button>
              )}
              {done.has(step) ? (
                <button type="button" onClick={() => unmark(step)}>
                  {t("settings.proxy.guide.undo")}
                </button>
              ) : (
                <button type="button" data-testid={`guide-next-${step}`} onClick={() => markDone(step)}>
                  {i === GUIDE_STEPS.length - 1 ? t("settings.proxy.guide.finish") : t("settings.proxy.guide.next")}
                </button>
              )}
            </details>
          </li>
        ))}
      </ol>
    </section>
  );
}
