// The notifications tab: the channel of each kind of notification, and how private messages are
// answered; each choice is saved to the maker's service.
import { Switch, ToggleGroup } from "radix-ui";
import { useState } from "react";
import { useT } from "../i18n";
import { useAccountStore } from "../stores/account";
import { CHANNEL_ROWS, cleanChoices, saveNotificationChoice, shownChannel, shownPrivate, type Channel, type PrivateMode } from "./notificationChoices";

const CHANNELS: readonly Channel[] = ["none", "email", "discord"];
const MODES: readonly PrivateMode[] = ["none", "auto", "discord"];

export function NotificationsTab() {
  const t = useT();
  const raw = useAccountStore((s) => s.notificationChoices);
  const linked = useAccountStore((s) => s.discordLinked);
  const [failed, setFailed] = useState(false);
  const known = raw !== null && raw !== undefined;
  const choices = cleanChoices(raw);
  const save = (p: Promise<boolean>) => {
    setFailed(false);
    void p.then((ok) => !ok && setFailed(true));
  };
  const pm = shownPrivate(choices, linked);
  return (
    <div className="settings-tab" data-testid="notifications-tab">
      <h2>{t("settings.notifications.title")}</h2>
      <p className="muted">{t("settings.notifications.description")}</p>
      {failed && (
        <p className="config-alert red" role="alert" data-testid="notifications-error">
          {t("settings.proxy.actionError.text")}
        </p>
      )}
      {!known && <p className="muted">{t("settings.notifications.unknown")}</p>}
      {CHANNEL_ROWS.map((kind) => {
        const value = shownChannel(kind, choices, linked);
        return (
          <section key={kind} className="settings-section" aria-labelledby={`notif-${kind}`} data-testid={`notif-row-${kind}`}>
            <h3 id={`notif-${kind}`}>{t(`settings.notifications.${kind}.title`)}</h3>
            <ToggleGroup.Root type="single" className="card-choice" aria-labelledby={`notif-${kind}`} value={value} disabled={!known} onValueChange={(v) => v && save(saveNotificationChoice(kind, v as Channel))}>
              {CHANNELS.map((c) => (
                <ToggleGroup.Item key={c} value={c} className="card" data-testid={`notif-${kind}-${c}`}>
                  {t(`settings.notifications.channels.${c}`)}
                </ToggleGroup.Item>
              ))}
            </ToggleGroup.Root>
            <p className="muted">{t(`settings.notifications.channelDesc.${value}`)}</p>
          </section>
        );
      })}
      <section className="settings-section" aria-labelledby="notif-private" data-testid="notif-row-privateMessages">
        <h3 id="notif-private">{t("settings.notifications.privateMessages.title")}</h3>
        <ToggleGroup.Root
          type="single"
          className="card-choice"
          aria-labelledby="notif-private"
          value={pm.mode}
          disabled={!known}
          onValueChange={(v) => v && save(saveNotificationChoice("privateMessages", { mode: v as PrivateMode, copyToDiscord: v === "auto" && pm.copyToDiscord }))}
        >
          {MODES.map((m) => (
            <ToggleGroup.Item key={m} value={m} className="card" data-testid={`notif-private-${m}`}>
              {t(`settings.notifications.privateMessages.modes.${m}`)}
            </ToggleGroup.Item>
          ))}
        </ToggleGroup.Root>
        <p className="muted">{t(`settings.notifications.privateMessages.desc.${pm.mode}`)}</p>
        {pm.mode === "auto" && (
          <div className="switch-row">
            <Switch.Root
              id="notif-copy"
              className="switch"
              checked={pm.copyToDiscord}
              disabled={!known}
              data-testid="notif-private-copy"
              onCheckedChange={(copyToDiscord) => save(saveNotificationChoice("privateMessages", { mode: "auto", copyToDiscord }))}
            >
              <Switch.Thumb className="switch-thumb" />
            </Switch.Root>
            <label htmlFor="notif-copy">{t("settings.notifications.privateMessages.copy")}</label>
          </div>
        )}
      </section>
    </div>
  );
}
