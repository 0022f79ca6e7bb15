// The general tab: the recommended configuration, the display, the navigation keys (shown as the
// keyboard prints them) and the personal game settings.
import { ToggleGroup } from "radix-ui";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { backendApi } from "../api/backend";
import { useBotStore } from "../bot/store";
import { useT } from "../i18n";
import { RecommendedConfigPanel } from "../run/RecommendedConfigPanel";
import { useRecommendedConfig } from "../run/recommendedConfig";
import type { AppSettings, Hotkey, NavigationMode, WindowPlacement } from "../settings/appSettings";
import { bindingsSignature, fetchDisplayChoices, mayResize, pushBindings, sizeText, WindowResizer, type DisplayChoices } from "./generalActions";
import { ARROW_SLOTS, SHORTCUT_SLOTS, slotKey, withSlotKey, type CaptureOutcome, type SlotId } from "./keyCapture";
import { chooseLayout, detectKeyboardLayout, effectiveLayout, keyLabel, keyNames, useKeyboardLayoutStore, type LayoutFamily } from "./keyboardLayout";
import { KeyCaptureField } from "./KeyCaptureField";
import { editSettings, flushScreenSettings, rereadScreenSettings, resetToDefaults, useScreenSettings } from "./screenState";

export const generalTimings = { bindingsMs: 500 };
const resizer = new WindowResizer();
const PLACEMENTS: readonly WindowPlacement[] = ["top-left", "top-right", "bottom-left", "bottom-right"];
const MODES: readonly NavigationMode[] = ["keyboard", "swipe", "standard"];

function Section({ id, title, description, children }: { id: string; title: string; description?: string; children: React.ReactNode }) {
  return (
    <section className="settings-section" aria-labelledby={`section-${id}`} data-testid={`section-${id}`}>
      <h3 id={`section-${id}`}>{title}</h3>
      {description && <p className="muted">{description}</p>}
      {children}
    </section>
  );
}

function RecommendedSection({ choices }: { choices: DisplayChoices | null }) {
  const t = useT();
  const config = useRecommendedConfig();
  const [failure, setFailure] = useState<string | null>(null);
  // the pending save goes first; the settings are read again after an apply that succeeded
  const panelConfig = useMemo(
    () => ({
      ...config,
      apply: async (part: Parameters<typeof config.apply>[0]) => {
        setFailure(null);
        await flushScreenSettings();
        const ok = await config.apply(part);
        if (ok) await rereadScreenSettings();
        else setFailure(config.failure?.error ?? t("settings.general.applyFailed"));
        return ok;
      },
    }),
    [config, t],
  );
  return (
    <Section id="recommended" title={t("settings.general.recommendedConfig.title")} description={t("settings.general.recommendedConfig.description")}>
      {choices?.noSizeFits && (
        <div className="config-alert amber" role="status">
          <b>{t("settings.general.noSizeFits")}</b>
          <p>{t("settings.general.noSizeFitsDesc")}</p>
        </div>
      )}
      <RecommendedConfigPanel config={panelConfig} />
      {failure && (
        <p className="config-alert red" role="alert">
          {failure}
        </p>
      )}
    </Section>
  );
}

function ResolutionSelect({ settings, choices }: { settings: AppSettings; choices: DisplayChoices | null }) {
  const t = useT();
  const saved = settings.display.resolution;
  const known = choices?.choices.map(sizeText) ?? [];
  const missing = saved !== "recommended" && !known.includes(saved);
  const change = async (resolution: string) => {
    editSettings((s) => ({ ...s, display: { ...s.display, resolution } }));
    const bot = useBotStore.getState();
    const game = (await backendApi.getDofusState().catch(() => null)) as { state?: string } | null;
    if (mayResize(bot.botState, bot.launchPending, game?.state === "running")) void resizer.request(resolution);
  };
  return (
    <div className="settings-field">
      <label htmlFor="settings-resolution">{t("settings.general.display.resolution")}</label>
      <select id="settings-resolution" data-testid="settings-resolution" value={saved} onChange={(e) => void change(e.target.value)}>
        <option value="recommended">
          {choices?.recommended ? t("settings.general.display.recommended", { size: sizeText(choices.recommended) }) : t("settings.general.display.recommendedUnknown")}
        </option>
        {missing && <option value={saved}>{saved}</option>}
        {choices?.choices.map((c) => (
          <option key={sizeText(c)} value={sizeText(c)}>
            {c.ratio ? `${sizeText(c)} (${c.ratio})` : sizeText(c)}
          </option>
        ))}
      </select>
      {missing && choices?.savedTooBig && <p className="muted">{t("settings.general.display.tooBig")}</p>}
    </div>
  );
}

function CardChoice<T extends string>({ id, label, value, values, text, recommended, onChange }: { id: string; label: string; value: T; values: readonly T[]; text: (v: T) => string; recommended: T; onChange: (v: T) => void }) {
  const t = useT();
  return (
    <div className="settings-field">
      <span id={`label-${id}`}>{label}</span>
      <ToggleGroup.Root type="single" className="card-choice" aria-labelledby={`label-${id}`} value={value} onValueChange={(v) => v && onChange(v as T)} data-testid={`choice-${id}`}>
        {values.map((v) => (
          <ToggleGroup.Item key={v} value={v} className="card" data-testid={`choice-${id}-${v}`}>
            <span>{text(v)}</span>
            {v === recommended && <span className="badge green">{t("settings.general.display.recommendedBadge")}</span>}
          </ToggleGroup.Item>
        ))}
      </ToggleGroup.Root>
    </div>
  );
}

function NavigationKeys({ settings }: { settings: AppSettings }) {
  const t = useT();
  const layout = useKeyboardLayoutStore();
  const names = keyNames(layout);
  const nav = settings.navigation;
  const [capturing, setCapturing] = useState<SlotId | null>(null);
  const [errors, setErrors] = useState<Partial<Record<SlotId, string>>>({});
  const [groupError, setGroupError] = useState<string | null>(null);
  const label = useCallback((slot: SlotId) => t(`settings.general.keys.${slot}`), [t]);
  const setKey = (slot: SlotId, key: Hotkey | null) => editSettings((s) => ({ ...s, navigation: withSlotKey(s.navigation, slot, key) }));
  const outcome = (slot: SlotId) => (o: CaptureOutcome) => {
    if (o.kind === "cancel") return setCapturing(null);
    if (o.kind === "unsupported") {
      setErrors((e) => ({ ...e, [slot]: t("settings.general.keys.unsupported") }));
      setGroupError(t("settings.general.keys.unsupportedGroup", { key: o.key, action: label(slot) }));
      return;
    }
    if (o.kind === "taken") {
      setErrors((e) => ({ ...e, [slot]: t("settings.general.keys.taken", { label: label(o.by) }) }));
      return;
    }
    if (o.kind === "key") {
      setErrors((e) => ({ ...e, [slot]: undefined }));
      setGroupError(null);
      setCapturing(null);
      setKey(slot, o.key);
    }
  };
  const field = (slot: SlotId) => (
    <KeyCaptureField
      key={slot}
      slot={slot}
      label={label(slot)}
      value={slotKey(nav, slot)}
      names={names}
      nav={nav}
      capturing={capturing === slot}
      error={errors[slot] ?? null}
      onCapture={(on) => setCapturing(on ? slot : null)}
      onOutcome={outcome(slot)}
      onClear={() => {
        setCapturing(null);
        setKey(slot, null);
      }}
      display={(k) => keyLabel(k, names)}
    />
  );
  const incomplete = !nav.highlightKey || !nav.inventoryKey || !nav.worldmapKey || !nav.havresacKey || (nav.mode === "keyboard" && ARROW_SLOTS.some((s) => !slotKey(nav, s)));
  return (
    <>
      <CardChoice id="mode" label={t("settings.general.navigation.mode")} value={nav.mode} values={MODES} recommended="keyboard" text={(m) => t(`settings.general.navigation.modes.${m}`)} onChange={(mode) => editSettings((s) => ({ ...s, navigation: { ...s.navigation, mode } }))} />
      <div className="settings-field">
        <span id="label-layout">{t("settings.general.layoutToggle.title")}</span>
        <p className="muted">{t("settings.general.layoutToggle.description")}</p>
        <ToggleGroup.Root type="single" className="layout-toggle" aria-labelledby="label-layout" value={effectiveLayout(layout)} onValueChange={(v) => v && chooseLayout(v as LayoutFamily)} data-testid="layout-toggle">
          <ToggleGroup.Item value="azerty" data-testid="layout-azerty">AZERTY</ToggleGroup.Item>
          <ToggleGroup.Item value="qwerty" data-testid="layout-qwerty">QWERTY</ToggleGroup.Item>
        </ToggleGroup.Root>
      </div>
      {nav.mode === "keyboard" && (
        <fieldset className="arrow-keys" data-testid="arrow-keys">
          <legend>{t("settings.general.keys.arrows")}</legend>
          {ARROW_SLOTS.map(field)}
        </fieldset>
      )}
      <fieldset className="shortcut-keys" data-testid="shortcut-keys">
        <legend>{t("settings.general.keys.shortcuts")}</legend>
        {SHORTCUT_SLOTS.map(field)}
        {groupError && (
          <p className="key-error" role="alert" data-testid="keys-group-error">
            {groupError}
          </p>
        )}
      </fieldset>
      {incomplete && (
        <p className="config-alert amber" role="status" data-testid="keys-incomplete">
          {t("settings.general.keys.incomplete")}
        </p>
      )}
    </>
  );
}

function PersonalSettings({ settings }: { settings: AppSettings }) {
  const t = useT();
  const r = settings.dofusRestore;
  const set = (change: Partial<AppSettings["dofusRestore"]>) => editSettings((s) => ({ ...s, dofusRestore: { ...s.dofusRestore, ...change } }));
  const restart = `${t("dofusRestore.settings.restart")} · ${t("dofusRestore.settings.immediateBadge")}`;
  return (
    <Section id="personal" title={t("settings.general.personal.title")}>
      <div className="settings-field">
        <label htmlFor="restore-start">{t("dofusRestore.settings.whenAlreadyOpen")}</label>
        <select id="restore-start" data-testid="restore-start" value={r.whenDofusOpenAtStart} onChange={(e) => set({ whenDofusOpenAtStart: e.target.value as "restart" | "later" })}>
          <option value="restart">{restart}</option>
          <option value="later">{t("dofusRestore.settings.noRestart")}</option>
        </select>
      </div>
      <div className="settings-field">
        <label htmlFor="restore-close">{t("dofusRestore.settings.whenOpen")}</label>
        <select id="restore-close" data-testid="restore-close" value={r.whenDofusOpen} onChange={(e) => set({ whenDofusOpen: e.target.value as "ask" | "restart" | "quit" })}>
          <option value="ask">{t("dofusRestore.settings.ask")}</option>
          <option value="restart">{restart}</option>
          <option value="quit">{t("dofusRestore.settings.noRestart")}</option>
        </select>
      </div>
      <details className="settings-help">
        <summary>{t("dofusRestore.settings.whyTitle")}</summary>
        <p>{t("dofusRestore.settings.whyText")}</p>
      </details>
      {!(r.whenDofusOpen === "restart" && r.whenDofusOpenAtStart === "restart") && (
        <div className="config-alert info" role="note" data-testid="restore-info">
          <b>{t("dofusRestore.settings.infoTitle")}</b>
          <p>{t("dofusRestore.settings.infoText")}</p>
        </div>
      )}
    </Section>
  );
}

export function GeneralTab() {
  const t = useT();
  const settings = useScreenSettings((s) => s.settings);
  const loading = useScreenSettings((s) => s.loading);
  const [choices, setChoices] = useState<DisplayChoices | null>(null);
  // the layout is read each time the tab shows; the choices once the saved resolution is known
  useEffect(() => void detectKeyboardLayout(), []);
  const savedResolution = loading ? null : settings.display.resolution;
  const asked = useRef(false);
  useEffect(() => {
    if (savedResolution === null || asked.current) return;
    asked.current = true;
    void fetchDisplayChoices(savedResolution).then(setChoices);
  }, [savedResolution]);
  // the keys go into the game's bindings half a second after they changed
  const signature = bindingsSignature(settings.navigation);
  const first = useRef<string | null>(null);
  useEffect(() => {
    if (loading) return;
    if (first.current === null) {
      first.current = signature;
      return;
    }
    if (first.current === signature) return;
    first.current = signature;
    const nav = useScreenSettings.getState().settings.navigation;
    const timer = setTimeout(() => void pushBindings(nav), generalTimings.bindingsMs);
    return () => clearTimeout(timer);
  }, [signature, loading]);
  if (loading)
    return (
      <p className="muted" role="status" aria-busy="true" data-testid="settings-loading">
        {t("settings.loading")}
      </p>
    );
  return (
    <div className="settings-tab" data-testid="general-tab">
      <RecommendedSection choices={choices} />
      <Section id="display" title={t("settings.general.display.title")}>
        <ResolutionSelect settings={settings} choices={choices} />
        <CardChoice
          id="placement"
          label={t("settings.general.display.placement")}
          value={settings.display.windowPlacement}
          values={PLACEMENTS}
          recommended="top-left"
          text={(p) => t(`settings.general.display.placements.${p}`)}
          onChange={(windowPlacement) => editSettings((s) => ({ ...s, display: { ...s.display, windowPlacement } }))}
        />
      </Section>
      <Section id="navigation" title={t("settings.general.navigation.title")}>
        <NavigationKeys settings={settings} />
      </Section>
      <PersonalSettings settings={settings} />
      <button type="button" data-testid="settings-reset" onClick={resetToDefaults}>
        {t("settings.general.reset")}
      </button>
    </div>
  );
}
