// The glyph drawn for each resource category where a resource or a category is shown small.
export const CATEGORY_GLYPH: Readonly<Record<string, string>> = { minerais: "⛏", bois: "🪵", cereales: "🌾", herbes: "🌿", poissons: "🐟" };
