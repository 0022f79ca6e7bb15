import { beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../api/backend";
import { useAccountStore } from "../stores/account";
import {
  addDismissed,
  badgesOf,
  dismissedIds,
  groupAccess,
  keptRequirement,
  paidZonesFor,
  readChecklist,
  readRequirement,
  runDungeons,
  worldAccessIds,
  type AccessRequirement,
  type PaidSubarea,
} from "./accessSteps";
import { gateSteps } from "./gate";

const req = (over: Partial<AccessRequirement> & { id: number }): AccessRequirement => ({
  scopeKey: "",
  scopeNameId: null,
  scopeName: null,
  worldMap: 1,
  tags: [],
  minLevel: null,
  costKamas: null,
  description: null,
  uncertain: false,
  ...over,
});
const paid = (subareaId: number, worldMap: number | null): PaidSubarea => ({ subareaId, worldMap, nameId: 900 + subareaId });

type Handler = (args: Record<string, unknown>) => unknown;
let calls: { cmd: string; args: Record<string, unknown> }[];
function backend(handlers: Record<string, Handler>) {
  calls = [];
  setInvoke(async (cmd, args) => {
    const a = (args ?? {}) as Record<string, unknown>;
    calls.push({ cmd, args: a });
    const h = handlers[cmd];
    if (!h) throw new Error(`${cmd} absent`);
    return h(a) as never;
  });
}

beforeEach(() => {
  localStorage.clear();
  useAccountStore.getState().setUser({ id: "u1", email: "", role: "user" });
  localStorage.setItem("pellmora_recommended_settings_applied_u1", "1");
  localStorage.setItem("pellmora_recommended_interface_applied_u1", "1");
  localStorage.setItem("pellmora_session_tips_dismissed_u1", "1");
});

describe("collecting the access data of a run", () => {
  // three sequences of 400 distinct maps each; every batch answers requirement 7, each batch one of its own
  const circuit = { id: "c1", name: "Tour", blocks: JSON.stringify([1, 2, 3].map((n) => ({ id: `b${n}`, type: "sequence", source: `s${n}`, repeat: 1 }))) };
  const sequence = (id: string) => ({ id, items: Array.from({ length: 400 }, (_, i) => ({ map_id: Number(id.slice(1)) * 1000 + i })) });
  let batch = 0;
  const handlers: Record<string, Handler> = {
    get_circuit: () => circuit,
    get_sequence: (a) => sequence(String(a.id)),
    get_access_requirements_for_maps: () => {
      batch++;
      return [
        { id: 7, scopeKey: "zone:3", scopeNameId: 30, worldMap: 1, tags: "conditionne_quete", minLevel: 50, costKamas: null, fiabilite: "" },
        { id: 100 + batch, scopeKey: "sous-zone:4", scopeNameId: 40, worldMap: 1, tags: "libre", minLevel: null, costKamas: 2000, fiabilite: "incertain" },
      ];
    },
    get_paid_subareas_for_maps: () => [{ subareaId: 5, nameId: 50, worldMap: 2 }],
  };

  it("a circuit crossing 1,200 maps asks three batches of at most 500 and keeps each requirement once", async () => {
    batch = 0;
    backend(handlers);
    const { steps, data } = await gateSteps("circuit", "c1");
    const sizes = calls.filter((c) => c.cmd === "get_access_requirements_for_maps").map((c) => (c.args.mapIds as unknown[]).length);
    expect(sizes).toEqual([500, 500, 200]);
    expect(new Set(calls.filter((c) => c.cmd === "get_access_requirements_for_maps").flatMap((c) => c.args.mapIds as number[])).size).toBe(1200);
    expect(data.worldRequirements.map((r) => r.id).sort()).toEqual([101, 102, 103, 7]);
    expect(data.paidSubareas).toEqual([{ subareaId: 5, nameId: 50, worldMap: 2 }]);
    expect(steps).toEqual(["world"]);
  });

  it.each<[string, Record<string, Handler>, string[]]>([
    ["failed lookups count as no data", { ...handlers, get_access_requirements_for_maps: () => Promise.reject(new Error("db")), get_paid_subareas_for_maps: () => Promise.reject(new Error("db")) }, []],
    ["an unreadable circuit shows no world step", { ...handlers, get_circuit: () => Promise.reject(new Error("gone")) }, []],
    ["paid zones alone are enough", { ...handlers, get_access_requirements_for_maps: () => [] }, ["world"]],
  ])("%s", async (_name, h, expected) => {
    backend(h);
    expect((await gateSteps("circuit", "c1")).steps).toEqual(expected);
  });

  it("a world step whose ids are all dismissed for this account is not shown; another account still sees it", async () => {
    batch = 0;
    backend(handlers);
    addDismissed("world", [7, 101, 102, 103, -3]);
    batch = 0;
    expect((await gateSteps("circuit", "c1")).steps).toEqual([]);
    useAccountStore.getState().setUser({ id: "u2", email: "", role: "user" });
    batch = 0;
    expect((await gateSteps("circuit", "c1")).steps).toContain("world");
  });

  it("hunts and zaap tours cross no maps of their own; the config and tips steps come first", async () => {
    localStorage.clear();
    backend(handlers);
    expect((await gateSteps("hunt", "h1")).steps).toEqual(["config", "tips"]);
    expect(calls.some((c) => c.cmd === "get_access_requirements_for_maps")).toBe(false);
    // the zaap-tour panel gives its conditioned zaaps itself
    const zaap = req({ id: 88, scopeKey: "zaap:191105026", minLevel: 60, costKamas: 1500 });
    const given = await gateSteps("zaapTour", "tour", [zaap]);
    expect(given.steps).toEqual(["config", "tips", "world"]);
    expect(given.data.worldRequirements).toEqual([zaap]);
  });
});

describe("requirements kept, ids, groups and badges", () => {
  const withText = (w: number) => w === 13;
  it.each<[string, AccessRequirement, boolean]>([
    ["free without a world text", req({ id: 1, tags: ["libre"] }), false],
    ["free in a described world", req({ id: 2, tags: ["libre"], worldMap: 13 }), true],
    ["a level", req({ id: 3, minLevel: 60 }), true],
    ["a cost", req({ id: 4, costKamas: 500 }), true],
    ["a quest tag", req({ id: 5, tags: ["conditionne_quete"] }), true],
    ["a description of its own", req({ id: 6, description: "Île des Wabbits" }), true],
  ])("%s: kept %s", (_name, r, kept) => expect(keptRequirement(r, withText)).toBe(kept));

  it("rows are read defensively", () => {
    expect(readRequirement({ id: "7" })).toBeNull();
    expect(readRequirement({ id: 7, tags: "libre, conditionne_portail", fiabilite: "incertain", scopeKey: 3 })).toMatchObject({ id: 7, tags: ["libre", "conditionne_portail"], uncertain: true, scopeKey: "" });
  });

  it("the ids compared with the dismissed list: requirement ids, then −world − 1 for paid zones (−1 unknown world)", () => {
    expect(worldAccessIds([req({ id: 12 }), req({ id: 3 })], [paid(1, 13), paid(2, 13), paid(3, null)])).toEqual([-14, -1, 3, 12]);
  });

  it("a world with paid sub-areas and no described requirement gets its own group with the subscription badge", () => {
    const reqs = [req({ id: 1, scopeKey: "zone:8", worldMap: 1, tags: ["libre"] }), req({ id: 2, scopeKey: "", worldMap: 1, minLevel: 40 }), req({ id: 3, scopeKey: "", worldMap: 1, minLevel: 120, costKamas: 300 })];
    const groups = groupAccess(reqs, [paid(5, 16), paid(6, 16)]);
    expect(groups.map((g) => g.key)).toEqual(["zone:8", "monde:1", "payant:16"]);
    expect(groups[1]).toMatchObject({ badges: [{ kind: "level", level: 120 }], cost: 300 });
    expect(groups[2]).toMatchObject({ worldMap: 16, requirements: [], badges: [{ kind: "subscription" }] });
    expect(groups[2]!.paid.map((p) => p.subareaId)).toEqual([5, 6]);
  });

  it("paid zones of a world with requirements go to its first described requirement, and badge its groups", () => {
    const reqs = [req({ id: 1, scopeKey: "zone:2", worldMap: 3, tags: ["conditionne_portail"] }), req({ id: 2, scopeKey: "zone:2", worldMap: 3, description: "Portail", tags: ["conditionne_portail", "libre"] })];
    const zones = [paid(9, 3)];
    expect(paidZonesFor(reqs[0]!, reqs, zones)).toEqual([]);
    expect(paidZonesFor(reqs[1]!, reqs, zones)).toEqual(zones);
    const [group] = groupAccess(reqs, zones);
    expect(groupAccess(reqs, zones)).toHaveLength(1);
    expect(group!.badges.map((b) => b.kind)).toEqual(["free", "portal", "subscription"]);
  });

  it("each badge once, in a fixed order", () => {
    const kinds = badgesOf([req({ id: 1, tags: ["conditionne_succes", "conditionne_objet_cle", "libre", "conditionne_quete", "inconnu"] }), req({ id: 2, tags: ["conditionne_quete"], minLevel: 10 })], false).map((b) => b.kind);
    expect(kinds).toEqual(["free", "level", "quest", "item", "achievement"]);
  });
});

describe("per-account dismissals", () => {
  it("are kept sorted ascending, merged without repeats, per account; without an account nothing is kept", () => {
    addDismissed("world", [12, -3, 5]);
    addDismissed("world", [5, 1]);
    expect(localStorage.getItem("pellmora_world_access_dismissed_u1")).toBe("[-3,1,5,12]");
    addDismissed("dungeon", [40]);
    expect(dismissedIds("dungeon")).toEqual([40]);
    useAccountStore.getState().setUser({ id: "u2", email: "", role: "user" });
    expect(dismissedIds("world")).toEqual([]);
    useAccountStore.getState().setUser(null);
    addDismissed("world", [1]);
    expect(Object.keys(localStorage).filter((k) => k.includes("access_dismissed")).sort()).toEqual(["pellmora_dungeon_access_dismissed_u1", "pellmora_world_access_dismissed_u1"]);
  });

  it("an unreadable list counts as empty and is replaced", () => {
    localStorage.setItem("pellmora_world_access_dismissed_u1", "{oops");
    expect(dismissedIds("world")).toEqual([]);
    addDismissed("world", [2]);
    expect(dismissedIds("world")).toEqual([2]);
  });
});

describe("checklists and dungeons", () => {
  it("keeps lines that name something, links only over https, sub-lines of the same form", () => {
    const lines = readChecklist([
      { kind: "quest", textId: 77, url: "https://guide.example/q", step: { kind: "item", itemId: 9, url: "javascript:alert(1)" } },
      { kind: "zone", url: "https://guide.example/empty" },
      { kind: "spell", label: "x" },
      { kind: "item", label: "Clé", url: "http://guide.example/plain" },
    ]);
    expect(lines).toEqual([
      { kind: "quest", label: null, itemId: null, subareaId: null, textId: 77, url: "https://guide.example/q", step: { kind: "item", label: null, itemId: 9, subareaId: null, textId: null, url: null, step: null } },
      { kind: "item", label: "Clé", itemId: null, subareaId: null, textId: null, url: null, step: null },
    ]);
    expect(readChecklist("not a list")).toEqual([]);
  });

  it("a dungeon run enters once; a circuit adds the entries of its dungeon blocks", async () => {
    expect(await runDungeons("dungeon", "59")).toEqual([{ dungeonId: 59, count: 1 }]);
    backend({
      get_circuit: () => ({ id: "c", blocks: JSON.stringify([{ type: "dungeon", dungeonId: 59, repeat: 3 }, { type: "sequence", source: "s" }, { type: "dungeon", dungeonId: 59 }, { type: "dungeon", dungeonId: 12, repeat: 0 }, { type: "dungeon", dungeonId: "x" }]) }),
    });
    expect(await runDungeons("circuit", "c")).toEqual([{ dungeonId: 59, count: 4 }, { dungeonId: 12, count: 1 }]);
  });
});
