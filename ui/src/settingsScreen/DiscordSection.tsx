// The Discord section of the account tab: the rich-presence switch, the community server, and
// the link of the user's Discord account.
import { Switch } from "radix-ui";
import { useState } from "react";
import { openExternal } from "../api/plugins";
import { DialogShell, DialogTitle, DialogDescription } from "../components/DialogShell";
import { LINKS } from "../config";
import { useT } from "../i18n";
import { useAccountStore } from "../stores/account";
import { useAppStore } from "../stores/app";
import { linkDiscord, unlinkDiscord } from "./discord";
import { editSettings, useScreenSettings } from "./screenState";

export function DiscordSection({ reread = async () => undefined }: { reread?: () => Promise<unknown> }) {
  const t = useT();
  const enabled = useScreenSettings((s) => s.settings.discord.presenceEnabled);
  const loading = useScreenSettings((s) => s.loading);
  const linked = useAccountStore((s) => s.discordLinked);
  const unlinkable = useAccountStore((s) => s.discordUnlinkable);
  const locale = useAppStore((s) => s.locale);
  const [failed, setFailed] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [unlinking, setUnlinking] = useState(false);
  const link = () => {
    setFailed(false);
    linkDiscord(locale).catch((err: unknown) => {
      console.warn("[DiscordSection] Liaison impossible :", err);
      setFailed(true);
    });
  };
  const unlink = () => {
    setFailed(false);
    setUnlinking(true);
    unlinkDiscord(reread)
      .catch((err: unknown) => {
        console.warn("[DiscordSection] Déliaison impossible :", err);
        setFailed(true);
      })
      .finally(() => {
        setUnlinking(false);
        setConfirming(false);
      });
  };
  return (
    <section className="settings-section" aria-labelledby="discord-title" data-testid="discord-section">
      <h3 id="discord-title">{t("settings.account.discord.title")}</h3>
      <p className="muted">{t("settings.account.discord.description")}</p>
      {failed && (
        <p className="config-alert red" role="alert" data-testid="discord-error">
          {t("settings.proxy.actionError.text")}
        </p>
      )}
      <div className="switch-row">
        <Switch.Root
          id="discord-presence"
          className="switch"
          checked={enabled}
          disabled={loading}
          title={enabled ? t("settings.account.discord.presenceTooltipOn") : t("settings.account.discord.presenceTooltipOff")}
          aria-describedby="discord-presence-desc"
          data-testid="discord-presence"
          onCheckedChange={(presenceEnabled) => editSettings((s) => ({ ...s, discord: { presenceEnabled } }))}
        >
          <Switch.Thumb className="switch-thumb" />
        </Switch.Root>
        <label htmlFor="discord-presence">{t("settings.account.discord.presence")}</label>
      </div>
      <p className="muted" id="discord-presence-desc">
        {t("settings.account.discord.presenceDescription")}
      </p>
      <div className="card">
        <b>{t("settings.account.discord.communityTitle")}</b>
        <p className="muted">{t("settings.account.discord.communityText")}</p>
        <button type="button" data-testid="discord-join" onClick={() => void openExternal(LINKS.discordInvite).catch(() => undefined)}>
          {t("settings.account.discord.join")}
        </button>
      </div>
      <div className="card" data-testid="discord-account">
        <b>{t("settings.account.discord.syncTitle")}</b>
        <p className="muted">{t("settings.account.discord.syncText")}</p>
        {linked === true ? (
          <>
            <span className="badge green" data-testid="discord-linked">
              {t("settings.account.discord.linked")}
            </span>
            {unlinkable !== false && (
              <button type="button" data-testid="discord-unlink" disabled={unlinking} onClick={() => setConfirming(true)}>
                {t("settings.account.discord.unlink")}
              </button>
            )}
          </>
        ) : (
          <button type="button" data-testid="discord-link" onClick={link}>
            {t("settings.account.discord.link")}
          </button>
        )}
      </div>
      {confirming && (
        <DialogShell testId="discord-unlink-dialog" alert onCancel={() => !unlinking && setConfirming(false)}>
          <DialogTitle>{t("settings.account.discord.unlinkTitle")}</DialogTitle>
          <DialogDescription>{t("settings.account.discord.unlinkDescription")}</DialogDescription>
          <div className="dialog-actions">
            <button type="button" onClick={() => setConfirming(false)} disabled={unlinking}>
              {t("common.cancel")}
            </button>
            <button type="button" className="danger" data-testid="discord-unlink-confirm" disabled={unlinking} onClick={unlink}>
              {t("settings.account.discord.unlinkConfirm")}
            </button>
          </div>
        </DialogShell>
      )}
    </section>
  );
}
