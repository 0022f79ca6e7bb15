// The harvestable resources: their key (as the backend sends `resource_type`), game item id,
// category, harvest level and name. Names are the game's French item names; the other languages
// show them too until the game's translations are bundled.
export const RESOURCE_CATEGORIES = ["minerais", "bois", "herbes", "cereales", "poissons"] as const;
export type ResourceCategory = (typeof RESOURCE_CATEGORIES)[number];

export interface ResourceType {
  key: string;
  itemId: number;
  category: ResourceCategory;
  level: number | null;
  name: string;
}

// key, item id, level, French name — by category
const TABLE: Record<ResourceCategory, [string, number, number | null, string][]> = {
  minerais: [
    ["fer", 312, 1, "Fer"], ["cuivre", 441, 20, "Cuivre"], ["bronze", 442, 40, "Bronze"], ["kobalte", 443, 60, "Kobalte"],
    ["manganese", 445, 80, "Manganèse"], ["etain", 444, 100, "Étain"], ["silicate", 7032, 100, "Silicate"], ["argent", 350, 120, "Argent"],
    ["bauxite", 446, 140, "Bauxite"], ["or", 313, 160, "Or"], ["dolomite", 7033, 180, "Dolomite"], ["cendrepierre", 27621, 180, "Cendrepierre"],
    ["obsidienne", 11110, 200, "Obsidienne"], ["ecume_de_mer", 17995, 200, "Écume de mer"], ["cristal_liquide", 23902, 200, "Cristal liquide"],
    ["cristal_pliable", 23903, 200, "Cristal pliable"], ["charbon", 447, null, "Charbon"],
  ],
  bois: [
    ["bois_de_frene", 303, 1, "Bois de Frêne"], ["bois_de_chataignier", 473, 20, "Bois de Châtaignier"], ["bois_de_noyer", 476, 40, "Bois de Noyer"],
    ["bois_de_chene", 460, 60, "Bois de Chêne"], ["bois_de_bombu", 2358, 70, "Bois de Bombu"], ["bois_d_erable", 471, 80, "Bois d'Érable"],
    ["bois_d_oliviolet", 2357, 90, "Bois d'Oliviolet"], ["bois_de_pin", 27375, 90, "Bois de Pin"], ["bois_d_if", 461, 100, "Bois d'If"],
    ["bois_de_bambou", 7013, 110, "Bois de Bambou"], ["bois_de_merisier", 474, 120, "Bois de Merisier"], ["bois_de_noisetier", 16488, 130, "Bois de Noisetier"],
    ["bois_d_ebene", 449, 140, "Bois d'Ébène"], ["bois_de_kaliptus", 7925, 150, "Bois de Kaliptus"], ["bois_de_charme", 472, 160, "Bois de Charme"],
    ["bois_de_bambou_sombre", 7016, 170, "Bois de Bambou Sombre"], ["bois_d_orme", 470, 180, "Bois d'Orme"], ["bois_de_bambou_sacre", 7014, 190, "Bois de Bambou Sacré"],
    ["bois_de_tremble", 11107, 200, "Bois de Tremble"], ["bois_d_aquajou", 17991, 200, "Bois d'Aquajou"],
  ],
  herbes: [
    ["ortie", 421, 1, "Ortie"], ["sauge", 428, 20, "Sauge"], ["trefle_a_5_feuilles", 395, 40, "Trèfle à 5 feuilles"], ["menthe_sauvage", 380, 60, "Menthe Sauvage"],
    ["orchidee_freyesque", 593, 80, "Orchidée Freyesque"], ["edelweiss", 594, 100, "Edelweiss"], ["graine_de_pandouille", 7059, 120, "Graine de Pandouille"],
    ["ginseng", 16385, 140, "Ginseng"], ["belladone", 16387, 160, "Belladone"], ["mandragore", 16389, 180, "Mandragore"], ["perce_neige", 11102, 200, "Perce-neige"],
    ["salikrone", 17992, 200, "Salikrone"], ["tulipe_en_papier", 23824, 200, "Tulipe en papier"],
  ],
  cereales: [
    ["ble", 289, 1, "Blé"], ["orge", 400, 20, "Orge"], ["avoine", 533, 40, "Avoine"], ["houblon", 401, 60, "Houblon"], ["lin", 423, 80, "Lin"],
    ["seigle", 532, 100, "Seigle"], ["riz", 7018, 100, "Riz"], ["malt", 405, 120, "Malt"], ["chanvre", 425, 140, "Chanvre"], ["mais", 16454, 160, "Maïs"],
    ["millet", 16456, 180, "Millet"], ["frostiz", 11109, 200, "Frostiz"], ["quisnoa", 17993, 200, "Quisnoa"],
  ],
  poissons: [
    ["goujon", 1782, 1, "Goujon"], ["greuvette", 598, 10, "Greuvette"], ["truite", 1844, 20, "Truite"], ["crabe_sourimi", 1757, 30, "Crabe Sourimi"],
    ["poisson_chaton", 603, 40, "Poisson-Chaton"], ["poisson_pane", 1750, 50, "Poisson Pané"], ["carpe_d_iem", 1794, 60, "Carpe d'Iem"],
    ["sardine_brillante", 1805, 70, "Sardine Brillante"], ["brochet", 1847, 80, "Brochet"], ["kralamoure", 600, 90, "Kralamoure"], ["anguille", 16461, 100, "Anguille"],
    ["dorade_grise", 16463, 110, "Dorade Grise"], ["perche", 1801, 120, "Perche"], ["raie_bleue", 1784, 130, "Raie Bleue"], ["lotte", 16465, 140, "Lotte"],
    ["requin_marteau_faucille", 602, 150, "Requin Marteau-Faucille"], ["bar_rikain", 1779, 160, "Bar Rikain"], ["morue", 16467, 170, "Morue"],
    ["tanche", 16469, 180, "Tanche"], ["espadon", 16471, 190, "Espadon"], ["poisskaille", 11106, 200, "Poisskaille"], ["patelle", 17994, 200, "Patelle"],
    ["pichon_d_encre", 23825, 200, "Pichon d'Encre"],
  ],
};

export const RESOURCES: readonly ResourceType[] = RESOURCE_CATEGORIES.flatMap((category) =>
  TABLE[category].map(([key, itemId, level, name]) => ({ key, itemId, category, level, name })),
);

const byKey = new Map(RESOURCES.map((r) => [r.key, r]));
const byItem = new Map(RESOURCES.map((r) => [r.itemId, r.key]));

export const resourceOf = (key: string): ResourceType | undefined => byKey.get(key.toLowerCase());
export const resourceLevel = (key: string): number | null => resourceOf(key)?.level ?? null;
export const resourceName = (key: string): string => resourceOf(key)?.name ?? key;

/** The types a category lists ("charbon" has no place in listings). */
export const typesOf = (category: ResourceCategory): ResourceType[] => RESOURCES.filter((r) => r.category === category && r.key !== "charbon");

/** The level range of the filters: lowest level rounded down, highest rounded up, to tens. */
export const RESOURCE_LEVEL_RANGE: readonly [number, number] = (() => {
  const levels = RESOURCES.map((r) => r.level).filter((l): l is number => l !== null);
  return [Math.floor(Math.min(...levels) / 10) * 10, Math.ceil(Math.max(...levels) / 10) * 10];
})();

/** Maps item ids of the public service back to keys; ids without a key are reported once. */
export function keysOfItems(ids: readonly number[], report: (unmapped: number[]) => void = (u) => console.warn("[Resources] IDs de ressources non mappés:", u)): string[] {
  const unmapped = ids.filter((id) => !byItem.has(id) && !reported.has(id));
  if (unmapped.length) {
    unmapped.forEach((id) => reported.add(id));
    report(unmapped);
  }
  return ids.map((id) => byItem.get(id)).filter((k): k is string => !!k);
}
const reported = new Set<number>();
