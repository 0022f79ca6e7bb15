// Feature guides: a short three-step dialog shown once per account the first time a screen is
// used (the sequence builder, the circuit editor, the planning), offering the matching tutorial.
import { AlertTriangle, Check, Layers, Map as MapIcon, MousePointer2, MousePointerClick, Route, Search, Sparkles, type LucideIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { TEST_HOOKS } from "../config";
import { useT } from "../i18n";
import { RichText, type TagRenderer } from "../i18n/RichText";
import { useAccountStore } from "../stores/account";
import type { Signals } from "./catalogue";
import { useTutorialSignals } from "./signals";
import { canStart, useTutorialStore } from "./store";

export interface Guide {
  id: "sequence" | "circuit" | "planning";
  section: string;
  tutorial: string | null;
  active: (s: Signals) => boolean;
  bullets: string[];
  /** Items of steps 1 (two columns) and 2 (one column). */
  items: [string[], string[]];
  icons?: Record<string, LucideIcon>;
  warnings?: string[];
}

export const GUIDES: Guide[] = [
  {
    id: "sequence",
    section: "sequenceGuide",
    tutorial: "sequence",
    active: (s) => !!s.seqEditor,
    bullets: ["whatItIs", "closedLoop", "greenMaps", "scaleUp"],
    items: [
      ["byZone", "mapByMap", "mix", "rightClick"],
      ["targetResources", "optimize", "followGuide"],
    ],
    icons: { byZone: Layers, mapByMap: MapIcon, mix: Sparkles, rightClick: MousePointer2, targetResources: Search, optimize: Route, followGuide: Check },
  },
  {
    id: "circuit",
    section: "circuitGuide",
    tutorial: "circuit",
    active: (s) => !!s.circuitEditor,
    bullets: ["whatItIs", "closedLoop", "autoTravel", "ownSettings"],
    items: [
      ["fromMap", "fromDiagram", "mix", "adjust"],
      ["optimizeOrder", "followGuide", "oneWorld"],
    ],
    icons: { fromMap: MapIcon, fromDiagram: Layers, mix: Sparkles, adjust: MousePointerClick, optimizeOrder: Route, followGuide: Check },
    warnings: ["oneWorld"],
  },
  {
    id: "planning",
    section: "planningGuide",
    tutorial: null,
    active: (s) => !!s.planningOpen,
    bullets: ["railToCalendar", "autoRun", "notice", "masterSwitch"],
    items: [
      ["search", "add", "moveResize", "duplicate", "multiSelect", "delete"],
      ["appOpen", "systemLock", "limits"],
    ],
    icons: { search: Search },
  },
];

export const guideTimings = { openMs: 300 };
export const guideSeenKey = (guide: string, accountId: string) => `pellmora_${guide}_guide_seen_${accountId}`;

/** Every text key a guide shows (the parity checks read them). */
export function guideKeys(g: Guide): string[] {
  const keys = [0, 1, 2].map((n) => `${g.section}.step${n}.title`);
  keys.push(...g.bullets.map((b) => `${g.section}.step0.${b}`));
  g.items.forEach((list, i) => list.forEach((item) => keys.push(`${g.section}.step${i + 1}.${item}.title`, `${g.section}.step${i + 1}.${item}.description`)));
  return keys;
}

function seen(storage: Pick<Storage, "getItem">, key: string): boolean {
  try {
    return storage.getItem(key) !== null;
  } catch {
    return false;
  }
}

const KEY_CAP: TagRenderer = (c, k) => (
  <kbd key={k} className="kbd">
    {c}
  </kbd>
);

export function FeatureGuide({ guide, storage = localStorage }: { guide: Guide; storage?: Pick<Storage, "getItem" | "setItem"> }) {
  const t = useT();
  const accountId = useAccountStore((s) => s.user?.id ?? null);
  const active = useTutorialSignals((s) => guide.active(s.signals));
  const tutorialActive = useTutorialStore((s) => s.active !== null);
  const [open, setOpen] = useState(false);
  const [step, setStep] = useState(0);
  const key = accountId ? guideSeenKey(guide.id, accountId) : null;
  const due = active && !!key && !tutorialActive && !seen(storage, key);

  useEffect(() => {
    if (!due) return setOpen(false);
    const timer = setTimeout(() => (setStep(0), setOpen(true)), guideTimings.openMs);
    return () => clearTimeout(timer);
  }, [due]);
  if (!open || !key) return null;

  const dismiss = () => {
    try {
      storage.setItem(key, "1");
    } catch {
      // storage errors are ignored
    }
    setOpen(false);
  };
  const withTutorial = !!guide.tutorial && canStart(guide.tutorial);
  const last = step === 2;
  const item = (name: string) => {
    const Icon = guide.icons?.[name] ?? (guide.warnings?.includes(name) ? AlertTriangle : Check);
    return (
      <li key={name} className={guide.warnings?.includes(name) ? "guide-item warning" : "guide-item"}>
        <Icon size={18} aria-hidden />
        <div>
          <strong>{t(`${guide.section}.step${step}.${name}.title`)}</strong>
          <p>
            <RichText k={`${guide.section}.step${step}.${name}.description`} tags={{ k: KEY_CAP }} />
          </p>
        </div>
      </li>
    );
  };
  return (
    <DialogShell testId={`feature-guide-${guide.id}`} className="feature-guide" onCancel={dismiss}>
      <header>
        <DialogTitle>{t(`${guide.section}.step${step}.title`)}</DialogTitle>
        <span className="counter">{step + 1} / 3</span>
      </header>
      {step === 0 ? (
        <ul className="guide-bullets">
          {guide.bullets.map((b) => (
            <li key={b}>
              <RichText k={`${guide.section}.step0.${b}`} tags={{ k: KEY_CAP }} />
            </li>
          ))}
        </ul>
      ) : (
        <ul className={step === 1 ? "guide-items two-columns" : "guide-items"}>{guide.items[step - 1]!.map(item)}</ul>
      )}
      <div className="actions">
        {step > 0 && (
          <button type="button" data-testid="guide-back" onClick={() => setStep(step - 1)}>
            {t("featureGuide.common.back")}
          </button>
        )}
        {!last ? (
          <button type="button" data-testid="guide-next" autoFocus onClick={() => setStep(step + 1)}>
            {t("featureGuide.common.next")}
          </button>
        ) : withTutorial ? (
          <>
            <button type="button" data-testid="guide-alone" onClick={dismiss}>
              {t("featureGuide.common.alone")}
            </button>
            <button type="button" data-testid="guide-with-tutorial" autoFocus onClick={() => useTutorialStore.getState().start(guide.tutorial!) && dismiss()}>
              {t("featureGuide.common.withTutorial")}
            </button>
          </>
        ) : (
          <button type="button" data-testid="guide-start" autoFocus onClick={dismiss}>
            {t("featureGuide.common.start")}
          </button>
        )}
      </div>
    </DialogShell>
  );
}

declare global {
  interface Window {
    __pellmoraSignals?: (patch: Signals) => void;
  }
}

/** The three guides; the screens feed their "shown while" signals. */
export function FeatureGuides() {
  useEffect(() => {
    // non-release bundles: the browser tests raise a screen's signals here
    if (!TEST_HOOKS) return;
    window.__pellmoraSignals = (patch) => useTutorialSignals.getState().set(patch);
    return () => void delete window.__pellmoraSignals;
  }, []);
  return (
    <>
      {GUIDES.map((g) => (
        <FeatureGuide key={g.id} guide={g} />
      ))}
    </>
  );
}
