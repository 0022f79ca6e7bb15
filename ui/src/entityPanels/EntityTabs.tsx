// The two tabs of a sequence's or a circuit's panel: "Éditeur" and "Réglages". The editor is
// closed while the entity is locked; the settings wait while the editor holds unsaved changes.
import { Tabs } from "radix-ui";
import { useState, type ReactNode } from "react";
import { useT } from "../i18n";

export interface EntityTabsProps {
  editor: ReactNode;
  settings: ReactNode;
  /** Why the editor is closed (a reference sequence, a locked entity, a running session), or null. */
  lockedReason: string | null;
  /** Whether the editor holds unsaved changes. */
  dirty: boolean;
  initial?: "editor" | "settings";
}

export function EntityTabs({ editor, settings, lockedReason, dirty, initial = "editor" }: EntityTabsProps) {
  const t = useT();
  const [tab, setTab] = useState<"editor" | "settings">(lockedReason ? "settings" : initial);
  const shown = lockedReason && tab === "editor" ? "settings" : tab;
  return (
    <Tabs.Root value={shown} onValueChange={(v) => setTab(v as "editor" | "settings")} className="entity-tabs">
      <Tabs.List aria-label={t("entityTabs.settings")} className="entity-tab-list">
        <Tabs.Trigger value="editor" disabled={!!lockedReason} title={lockedReason ?? undefined} data-testid="entity-tab-editor">
          {t("entityTabs.editor")}
        </Tabs.Trigger>
        <Tabs.Trigger value="settings" data-testid="entity-tab-settings">
          {t("entityTabs.settings")}
        </Tabs.Trigger>
      </Tabs.List>
      <Tabs.Content value="editor">{editor}</Tabs.Content>
      <Tabs.Content value="settings">
        {dirty ? (
          <div className="config-alert info" role="status" data-testid="entity-settings-blocked">
            <b>{t("entityTabs.settings")}</b>
            <p>{t("entityTabs.saveFirst")}</p>
          </div>
        ) : (
          settings
        )}
      </Tabs.Content>
    </Tabs.Root>
  );
}
