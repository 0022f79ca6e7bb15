// The shown icons of items by id: their icon names from the item reference data, then the icons
// through the backend's icon cache, four at a time. An item without a known icon is left out, so
// its caller keeps its own fallback.
import { useEffect, useState } from "react";
import { backendApi } from "../api/backend";
import { fetchIconsInTurn, readItemRecords } from "../dungeons/loot";
import { itemIconUrl } from "./itemIcons";

export function useItemIcons(itemIds: readonly number[]): ReadonlyMap<number, string> {
  const key = [...new Set(itemIds)].sort((a, b) => a - b).join(",");
  const [icons, setIcons] = useState<Map<number, string>>(new Map());
  useEffect(() => {
    if (key === "") return;
    const ids = key.split(",").map(Number);
    let live = true;
    void (async () => {
      let records;
      try {
        records = readItemRecords(await backendApi.listItemsRefdata(ids));
      } catch (err) {
        console.warn("⚠️ Icônes des objets indisponibles :", err);
        return;
      }
      const wanted = ids.flatMap((id) => {
        const icon = records.get(id)?.icon;
        return icon ? [{ id, icon }] : [];
      });
      await fetchIconsInTurn(wanted, (w) => itemIconUrl(w.icon), (w, url) => live && setIcons((m) => new Map(m).set(w.id, url)));
    })();
    return () => {
      live = false;
    };
  }, [key]);
  return icons;
}
