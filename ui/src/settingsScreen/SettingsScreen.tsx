// The settings screen: a full-window overlay with its tabs on the left and the selected tab on
// the right; Escape or the back button closes it. Loaded when it first opens.
import { Tabs } from "radix-ui";
import { Suspense, useEffect, useSyncExternalStore } from "react";
import { readLinkedAccounts } from "../auth/session";
import { AccountTab } from "../components/AccountTab";
import { BUILD_DATE } from "../config";
import { formattingLocale, useT } from "../i18n";
import { useAppStore } from "../stores/app";
import { useDedicatedIpAlertStore } from "./dedicatedIps";
import { DiscordSection } from "./DiscordSection";
import { GeneralTab } from "./GeneralTab";
import { NotificationsTab } from "./NotificationsTab";
import { ProxyTab } from "./ProxyTab";
import { UsageTab } from "./UsageTab";
import { flushScreenSettings, openScreenSettings } from "./screenState";
import { settingsTabRegistry, shownTab, type SettingsTabContext } from "./tabRegistry";
import "./controls.css";
import "./settings.css";

function AccountPanel({ onLogout }: SettingsTabContext) {
  return (
    <>
      <AccountTab onLogout={onLogout} />
      <DiscordSection reread={readLinkedAccounts} />
    </>
  );
}

settingsTabRegistry.register("general", GeneralTab);
settingsTabRegistry.register("account", AccountPanel);
settingsTabRegistry.register("notifications", NotificationsTab);
settingsTabRegistry.register("usage", UsageTab);
settingsTabRegistry.register("proxy", ProxyTab);

/** Whether Escape belongs to something else: a text field being typed in, or an open dialog. */
function escapeTakenElsewhere(e: KeyboardEvent): boolean {
  if (e.defaultPrevented) return true;
  const el = e.target instanceof HTMLElement ? e.target : null;
  if (el && (el.matches("input:not([type=checkbox]):not([type=radio]), textarea, select") || el.isContentEditable)) return true;
  return !!document.querySelector("[role=dialog][aria-modal=true], [role=alertdialog]");
}

export default function SettingsScreen({ onLogout }: SettingsTabContext) {
  const t = useT();
  const tab = shownTab(useAppStore((s) => s.settingsTab));
  const version = useAppStore((s) => s.currentVersion);
  const alert = useDedicatedIpAlertStore((s) => s.alert);
  const locale = useAppStore((s) => s.locale);
  const builtAt = Date.parse(BUILD_DATE);
  const built = Number.isFinite(builtAt) ? new Intl.DateTimeFormat(formattingLocale(locale), { dateStyle: "long" }).format(new Date(builtAt)) : null;
  useSyncExternalStore(settingsTabRegistry.subscribe, settingsTabRegistry.version);
  const close = () => useAppStore.getState().closeOverlay();
  useEffect(() => {
    void openScreenSettings();
    return () => void flushScreenSettings();
  }, []);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !escapeTakenElsewhere(e)) close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  return (
    <div className="overlay settings-screen" role="region" aria-labelledby="settings-title" data-testid="settings-overlay">
      <Tabs.Root orientation="vertical" value={tab} onValueChange={(v) => useAppStore.getState().setSettingsTab(v)} className="settings-layout" activationMode="manual">
        <div className="settings-side">
          <button type="button" className="settings-back" data-testid="settings-back" onClick={close}>
            ← {t("settings.closeSettings")}
          </button>
          <h1 id="settings-title">{t("settings.title")}</h1>
          <Tabs.List aria-labelledby="settings-title" className="settings-tabs">
            {settingsTabRegistry.entries().map((e) => (
              <Tabs.Trigger key={e.id} value={e.id} data-testid={`settings-tab-${e.id}`}>
                {t(e.labelKey)}
                {e.id === "general" && <span className="badge light">{t("settings.tabs.dofusBadge")}</span>}
                {e.id === "proxy" && alert && <span className="dot amber" role="img" aria-label={t("settings.tabs.proxyAlert")} data-testid="proxy-tab-dot" />}
              </Tabs.Trigger>
            ))}
          </Tabs.List>
          <p className="muted settings-version" data-testid="settings-version">
            {t("settings.version", { version: version ?? "–" })}
          </p>
          {built && (
            <p className="muted" data-testid="settings-build-date">
              {t("settings.updatedOn", { date: built })}
            </p>
          )}
        </div>
        {settingsTabRegistry.entries().map(({ id, Panel }) => (
          <Tabs.Content key={id} value={id} className="settings-panel" data-testid={`settings-panel-${id}`}>
            {Panel ? (
              <Suspense fallback={<p className="muted">{t("settings.loading")}</p>}>
                <Panel onLogout={onLogout} />
              </Suspense>
            ) : (
              <p className="muted">{t("settings.tabs.pending")}</p>
            )}
          </Tabs.Content>
        ))}
      </Tabs.Root>
    </div>
  );
}
