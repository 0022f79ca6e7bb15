// The gate's dungeon step: one card per dungeon the run enters, with its keys and, when it is
// entered more than once, how many keys that takes.
import { useEffect, useState, type ReactNode } from "react";
import { backendApi } from "../api/backend";
import { nameIdsOf } from "../bot/accessSteps";
import { gameTextNames } from "../i18n/gameTexts";
import type { GateDungeon } from "../bot/gate";
import { i18n, useT } from "../i18n";

/** Filled by the dungeon screens: a dungeon's imposed mechanics and advised companions. */
export const dungeonStepSlots: { strategy?: (dungeonId: number) => ReactNode } = {};

export function DungeonAccessStep({ dungeons }: { dungeons: GateDungeon[] }) {
  const t = useT();
  const [texts, setTexts] = useState<Map<number, string>>(new Map());
  const [items, setItems] = useState<Map<number, number>>(new Map());
  useEffect(() => {
    let live = true;
    void (async () => {
      const keyIds = [...new Set(dungeons.flatMap((d) => d.keys.map((k) => k.itemId)))];
      const rows = keyIds.length ? await backendApi.listItemsRefdata(keyIds).catch(() => []) : [];
      const itemNames = nameIdsOf(rows, "itemId");
      const found = await gameTextNames([...dungeons.flatMap((d) => (d.nameId === null ? [] : [d.nameId])), ...itemNames.values()], i18n().language);
      if (live) (setItems(itemNames), setTexts(found));
    })();
    return () => {
      live = false;
    };
  }, [dungeons]);
  return (
    <div className="dungeon-access" data-testid="dungeon-access">
      <p>{t("dungeon.launch.intro")}</p>
      {dungeons.map((d) => (
        <section key={d.dungeonId} className="card" data-testid="dungeon-card">
          <h3>{(d.nameId !== null ? texts.get(d.nameId) : undefined) ?? t("dungeon.launch.unnamed", { id: d.dungeonId })}</h3>
          {d.level !== null && <small>{t("dungeon.launch.level", { level: d.level })}</small>}
          <ul>
            {d.keys.map((k) => (
              <li key={k.itemId}>{t("dungeon.launch.key", { name: texts.get(items.get(k.itemId) ?? -1) ?? "…", quantity: k.quantity })}</li>
            ))}
            {d.keyring && <li>{t("dungeon.launch.keyring")}</li>}
          </ul>
          {dungeonStepSlots.strategy?.(d.dungeonId)}
          {d.count > 1 && <p>{t(d.keyring ? "dungeon.launch.keysWithKeyring" : "dungeon.launch.keys", { count: d.count, less: d.count - 1 })}</p>}
        </section>
      ))}
    </div>
  );
}
