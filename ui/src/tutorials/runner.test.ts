import { beforeEach, describe, expect, it } from "vitest";
import { refusal, tutorialById, TUTORIALS } from "./catalogue";
import { advance, evaluate, startingPoint, stepProgress } from "./runner";
import { canStart, onTutorialEnd, useTutorialStore } from "./store";

const all = () => true;
const seq = tutorialById("sequence")!;
const at = (id: string) => seq.steps.findIndex((s) => s.id === id);

beforeEach(() => useTutorialStore.setState({ active: null, blockers: [] }));

describe("tutorial runner", () => {
  it("starts past the do steps already done (builder open and named → guide)", () => {
    expect(startingPoint(seq, all, { mapMode: "sequence", seqEditor: true, seqNamed: true })).toEqual({ index: at("guide"), succeeded: false });
  });

  it("skips steps whose target is absent, and ends as finished past the last step", () => {
    const present = (a: string) => a !== "sequenceResources";
    expect(advance(seq, at("guide"), present, { seqEditor: true })).toEqual({ index: at("trim"), succeeded: false });
    expect(advance(seq, seq.steps.length - 1, all, {})).toEqual({ ended: "finished" });
    expect(startingPoint(seq, () => false, {})).toEqual({ ended: "stopped" });
  });

  it("goes back to create when the builder closes during map, and stops when that target is gone", () => {
    const state = { index: at("map"), succeeded: false };
    expect(evaluate(seq, state, all, { seqEditor: false })).toEqual({ index: at("create"), succeeded: false });
    expect(evaluate(seq, state, (a) => a !== "newSequence", { seqEditor: false })).toEqual({ ended: "stopped" });
  });

  it("marks a do step succeeded when its condition holds", () => {
    expect(evaluate(seq, { index: at("create"), succeeded: false }, all, { seqEditor: true })).toEqual({ index: at("create"), succeeded: true });
  });
});

describe("tutorial store", () => {
  it("refuses with the first blocker's text; a running bot dims everything", () => {
    useTutorialStore.getState().setBlockers(["bot"]);
    expect(TUTORIALS.map((t) => refusal(t, ["bot"]))).toEqual(TUTORIALS.map(() => "tutorials.refused.bot"));
    expect(useTutorialStore.getState().start("menus")).toBe(false);
    expect(canStart("menus")).toBe(false);
  });

  it("chains menus to sequence even while a sequence view is open", () => {
    useTutorialStore.getState().setBlockers(["sequenceView"]);
    expect(refusal(tutorialById("menus")!, ["sequenceView"])).toBe("tutorials.refused.entity");
    onTutorialEnd("menus", "finished");
    expect(useTutorialStore.getState().active).toBe("sequence");
    onTutorialEnd("sequence", "stopped");
    expect(useTutorialStore.getState().active).toBeNull();
  });
});

describe("steps the screens hold", () => {
  const menus = tutorialById("menus")!;
  const idx = (id: string) => menus.steps.findIndex((s) => s.id === id);
  const built = (...anchors: string[]) => (a: string) => anchors.includes(a);
  it.each([
    { name: "every target built: the full count", built: all, at: "open", want: { position: 1, total: menus.steps.length, last: false } },
    { name: "three targets built: counted out of three", built: built("railToggle", "sequences", "sidebarFooter"), at: "sequences", want: { position: 2, total: 3, last: false } },
    { name: "the last built step is the last", built: built("railToggle", "sequences", "sidebarFooter"), at: "footer", want: { position: 3, total: 3, last: true } },
  ])("$name", ({ built: b, at: step, want }) => {
    const p = stepProgress(menus, idx(step), b);
    expect({ position: p.position, total: p.total, last: p.last }).toEqual(want);
    expect(p.shown).toHaveLength(want.total);
  });

  it("a finished tutorial does not chain into one none of whose targets is built", () => {
    useTutorialStore.getState().start("menus");
    onTutorialEnd("menus", "finished", () => false);
    expect(useTutorialStore.getState().active).toBeNull();
    useTutorialStore.getState().start("menus");
    onTutorialEnd("menus", "finished", () => true);
    expect(useTutorialStore.getState().active).toBe("sequence");
  });
});
