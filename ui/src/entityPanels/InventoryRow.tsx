// The inventory row of the options: the automatic inventory switch, the chest trips at the start
// and at the end, and the chests in their order (the only checked chest stays checked; checked
// chests are numbered, unchecked ones follow), the guild chest with its tab.
import { useT } from "../i18n";
import type { Chest, EntitySettings } from "../settings/records";
import { moveChest, toggleChest, type PanelLayout } from "./panelRules";
import { SwitchRow } from "./SwitchRow";

const CHESTS: readonly Chest[] = ["havenbag", "bank", "guild"];

export function InventoryRow({ idPrefix, settings, loaded, layout = "desktop", change }: { idPrefix: string; settings: EntitySettings; loaded: boolean; layout?: PanelLayout; change: (patch: Partial<EntitySettings>) => void }) {
  const t = useT();
  const id = (s: string) => `${idPrefix}-${s}`;
  // the manual inventory waits for the player: the touch layout shows the automatic one, fixed
  const touch = layout === "touch";
  const auto = settings.inventoryMode === "auto" || touch;
  const off = !loaded || !auto;
  const order = [...settings.depositChests, ...CHESTS.filter((c) => !settings.depositChests.includes(c))];
  return (
    <div className="card" data-testid={id("inventory")}>
      <SwitchRow id={id("inventory-switch")} label={t("settingsBlocks.inventoryTitle")} checked={auto} disabled={!loaded || touch} onChange={(on) => change({ inventoryMode: on ? "auto" : "manual" })} />
      <span className="muted">{t("settingsBlocks.chestCount", { count: settings.depositChests.length })}</span>
      <fieldset className="lot-sizes" disabled={off}>
        <legend>{t("settingsBlocks.chestTrips")}</legend>
        <label className="radio">
          <input type="checkbox" checked={settings.prepareAtStart} data-testid={id("trip-start")} onChange={(e) => change({ prepareAtStart: e.target.checked })} />
          {t("settingsBlocks.tripStart")}
        </label>
        <label className="radio">
          <input type="checkbox" checked={settings.endDeposit} data-testid={id("trip-end")} onChange={(e) => change({ endDeposit: e.target.checked })} />
          {t("settingsBlocks.tripEnd")}
        </label>
      </fieldset>
      <fieldset disabled={off}>
        <legend>{t("settingsBlocks.chestsTitle")}</legend>
        <ol className="chest-order" data-testid={id("chests")}>
          {order.map((c) => {
            const at = settings.depositChests.indexOf(c);
            const checked = at >= 0;
            return (
              <li key={c} className="card" data-testid={id(`chest-${c}`)} data-checked={checked}>
                <label className="radio">
                  <input type="checkbox" checked={checked} data-testid={id(`chest-${c}-box`)} onChange={() => change({ depositChests: toggleChest(settings.depositChests, c) })} />
                  {checked && <span className="block-number">{at + 1}</span>}
                  {t(`settingsBlocks.chest.${c}`)}
                </label>
                {checked && (
                  <span className="block-actions">
                    <button type="button" aria-label={t("settingsBlocks.chestEarlier", { chest: t(`settingsBlocks.chest.${c}`) })} disabled={at === 0} data-testid={id(`chest-${c}-up`)} onClick={() => change({ depositChests: moveChest(settings.depositChests, at, at - 1) })}>
                      ↑
                    </button>
                    <button type="button" aria-label={t("settingsBlocks.chestLater", { chest: t(`settingsBlocks.chest.${c}`) })} disabled={at === settings.depositChests.length - 1} data-testid={id(`chest-${c}-down`)} onClick={() => change({ depositChests: moveChest(settings.depositChests, at, at + 1) })}>
                      ↓
                    </button>
                  </span>
                )}
                {c === "guild" && checked && (
                  <select aria-label={t("settingsBlocks.guildTabLabel")} value={settings.guildChestTab} data-testid={id("guild-tab")} onChange={(e) => change({ guildChestTab: Number(e.target.value) })}>
                    {[1, 2, 3, 4].map((tab) => (
                      <option key={tab} value={tab}>
                        {t("settingsBlocks.guildTab", { tab })}
                      </option>
                    ))}
                  </select>
                )}
              </li>
            );
          })}
        </ol>
      </fieldset>
    </div>
  );
}
