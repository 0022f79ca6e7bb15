// The navigation keys of the application settings as the game's key bindings (a key that is not
// set is left out). The settings screen sends the same mapping.
import type { Hotkey, NavigationSettings } from "../settings/appSettings";

export type GameBindings = Record<string, { code: string; modifiers: string[]; displayKey: string }>;

export function navigationBindings(nav: NavigationSettings): GameBindings {
  const pairs: [string, Hotkey | null][] = [
    ["Option/highlightInteractiveElements", nav.highlightKey],
    ["Menu/openInventory", nav.inventoryKey],
    ["Menu/openWorldMap", nav.worldmapKey],
    ["Menu/openHavenbag", nav.havresacKey],
    ["Option/toggleDematerialization", nav.modeCreatureKey],
    ["Common/mapUp", nav.keys.top],
    ["Common/mapDown", nav.keys.bottom],
    ["Common/mapLeft", nav.keys.left],
    ["Common/mapRight", nav.keys.right],
  ];
  const out: GameBindings = {};
  for (const [binding, key] of pairs) if (key) out[binding] = { code: key.code, modifiers: [...key.modifiers], displayKey: key.displayKey };
  return out;
}
