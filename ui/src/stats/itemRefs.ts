// The item reference data and game-text names of items the statistics show (loot, sold items,
// hunt rewards). Names are game texts, shown as text.
import { useEffect, useState } from "react";
import { backendApi } from "../api/backend";
import { useAppStore } from "../stores/app";
import { gameTextRows, textIn } from "../i18n/gameTexts";
import type { ItemRef } from "./inventory";

export type Refs = { refs: Map<number, ItemRef>; names: Map<number, string> };
/** The item reference data of the looted items (a failure leaves the items unnamed, in "Objets"). */
export function useItemRefs(ids: readonly number[]): Refs {
  const locale = useAppStore((s) => s.locale);
  const key = ids.join(",");
  const [refs, setRefs] = useState<Refs>({ refs: new Map(), names: new Map() });
  useEffect(() => {
    if (!ids.length) return;
    let live = true;
    void (async () => {
      try {
        const rows = (await backendApi.listItemsRefdata([...ids])) as unknown;
        const list = Array.isArray(rows) ? (rows as Record<string, unknown>[]).filter((r) => r && typeof r.itemId === "number") : [];
        const refs = new Map(list.map((r) => [r.itemId as number, { typeId: Number(r.typeId), categoryId: Number(r.categoryId), nameId: typeof r.nameId === "number" ? r.nameId : null }]));
        const texts = await gameTextRows([...refs.values()].flatMap((r) => (r.nameId === null ? [] : [r.nameId])), "⚠️ Noms des objets indisponibles :").catch(() => new Map());
        const names = new Map([...refs].flatMap(([id, r]) => (r.nameId !== null && textIn(texts.get(r.nameId), locale) ? [[id, textIn(texts.get(r.nameId), locale)] as [number, string]] : [])));
        if (live) setRefs({ refs, names });
      } catch (err) {
        console.warn("⚠️ Objets du butin illisibles :", err);
      }
    })();
    return () => {
      live = false;
    };
  }, [key, locale]); // eslint-disable-line react-hooks/exhaustive-deps
  return refs;
}
