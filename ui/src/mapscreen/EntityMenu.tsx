// The entity bar's menu: reset the route's settings to their defaults (after a confirmation) and
// delete it (while the bot is stopped; reference sequences are never deleted).
import { MoreHorizontal } from "lucide-react";
import { DropdownMenu } from "radix-ui";
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { useState } from "react";
import { useBotStore } from "../bot/store";
import { useT } from "../i18n";
import { deleteSettings, resetSequenceSettings, writeNewCircuitSettings } from "../settings/entitySettings";
import { entityActions } from "./slots";

/** Back to the defaults: a sequence's world defaults, a circuit's own defaults. */
export async function resetRouteSettings(kind: "sequence" | "circuit", id: string, world: unknown): Promise<void> {
  if (kind === "sequence") return resetSequenceSettings(id, world);
  await deleteSettings("circuit", id);
  await writeNewCircuitSettings(id);
}

/** Whether the menu offers the deletion. */
export const deletionOffered = (botStopped: boolean, reference: boolean): boolean => botStopped && !reference;

export function EntityMenu({ kind, id, name, reference, world }: { kind: "sequence" | "circuit"; id: string; name: string; reference: boolean; world: unknown }) {
  const t = useT();
  const stopped = useBotStore((s) => s.botState === "stopped");
  const [confirming, setConfirming] = useState(false);
  const [failed, setFailed] = useState(false);
  const [busy, setBusy] = useState(false);
  const Kind = kind === "sequence" ? "Sequence" : "Circuit";
  return (
    <>
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <button type="button" data-testid="entity-menu" aria-label={t("toolbar.moreActions")} title={t("toolbar.moreActions")}>
            <MoreHorizontal size={16} aria-hidden />
          </button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content className="roster-menu" align="end" sideOffset={6}>
            <DropdownMenu.Item className="roster-item" data-testid="entity-reset" onSelect={() => (setFailed(false), setConfirming(true))}>
              {t("toolbar.resetSettings")}
            </DropdownMenu.Item>
            {deletionOffered(stopped, reference) && (
              <DropdownMenu.Item className="roster-item danger" data-testid="entity-delete" onSelect={() => entityActions.remove(kind, id)}>
                {t("toolbar.delete")}
              </DropdownMenu.Item>
            )}
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      {confirming && (
        <DialogShell testId="entity-reset-dialog" tone="amber" alert onCancel={() => setConfirming(false)}>
          <DialogTitle>{t(`common.resetSettings${Kind}Title`)}</DialogTitle>
          <p>{t(`common.resetSettings${Kind}Desc`, { name })}</p>
          {failed && (
            <p role="alert" className="error">
              {t("common.resetFailed")}
            </p>
          )}
          <div className="actions">
            <button type="button" autoFocus onClick={() => setConfirming(false)}>
              {t("common.cancel")}
            </button>
            <button
              type="button"
              className="primary"
              data-testid="entity-reset-confirm"
              disabled={busy}
              onClick={() => {
                setBusy(true);
                void resetRouteSettings(kind, id, world).then(
                  () => (setBusy(false), setConfirming(false)),
                  () => (setBusy(false), setFailed(true)),
                );
              }}
            >
              {t("common.reset")}
            </button>
          </div>
        </DialogShell>
      )}
    </>
  );
}
