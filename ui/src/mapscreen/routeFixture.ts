// Routes as the catalogue and the advanced search see them, for the tests: plain defaults, the
// fields a case is about given.
import type { CatalogueRoute } from "./catalogue";
import type { SearchRoute } from "./scoring";

export const route = (over: Partial<CatalogueRoute> = {}): CatalogueRoute => ({
  id: "s1",
  name: "Route",
  createdAt: null,
  runs: 0,
  categories: [],
  resources: [],
  monsterIds: [],
  monsterNames: [],
  zone: null,
  sourceFile: null,
  mapCount: 3,
  ...over,
});
export const sroute = (over: Partial<SearchRoute> = {}): SearchRoute => ({ ...route(), kind: "sequence", resourceCounts: {}, ...over });
