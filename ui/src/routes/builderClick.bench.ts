// A builder click at 499 steps against one at 10, in one run (`npx vitest bench`): appending the
// step, the route's signature and the panel's list of maps. Linear work keeps the ratio near 50.
import { bench, describe } from "vitest";
import { signatureOf, useSequenceBuilderStore, type BuilderStep } from "./builderStore";

const route = (n: number): BuilderStep[] => Array.from({ length: n }, (_, i) => ({ map_id: 1000 + i, pos_x: i, pos_y: 0, harvest: true, direction: i + 1 < n ? "right" : null, zones: [1], level: 0 }));

function click(n: number): void {
  const store = useSequenceBuilderStore;
  store.setState({ mode: "create", steps: route(n), manualSteps: [], loopClosed: false });
  store.getState().appendPath([{ map_id: 9999, pos_x: n, pos_y: 0, harvest: true, direction: null, zones: null, level: 0 }]);
  const s = store.getState();
  signatureOf(s.name, s.steps);
  void [...new Map(s.steps.map((st) => [st.map_id, st])).values()];
}

describe("builder click", () => {
  const small = route(10);
  const large = route(499);
  bench("10 steps", () => click(small.length));
  bench("499 steps", () => click(large.length));
});
