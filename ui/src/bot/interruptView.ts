// What the interruption dialog shows for each reason: title, finding, facts, steps and note.
import { reasonOf } from "./endings";
import type { BotStoreState, Chest } from "./store";
import type { Text } from "./errorView";

export interface InterruptView {
  reason: string;
  title: Text;
  finding: Text;
  facts: { chest: Chest["chest"]; state: string; muted: boolean }[];
  steps: Text[];
  choices: Text[];
  note: Text | null;
  gaugeLabel: Text | null;
}

const CONTINUE: Text = { key: "interrupt.steps.continue" };
const step = (name: string): Text => ({ key: `interrupt.steps.${name}` });
const STOP_NOTE: Text = { key: "interrupt.notes.unansweredStop" };
const SKIP_NOTE: Text = { key: "interrupt.notes.unansweredSkip" };

/** Remedies of a failed deposit, in order, from the chests' states. */
export function chestRemedies(chests: Chest[]): Text[] {
  const out: Text[] = [{ key: "interrupt.remedies.emptyYourself" }];
  if (chests.some((c) => c.state === "disabled")) out.push({ key: "interrupt.remedies.otherChests", values: { chestOrder: { key: "interrupt.chestOrder" } } });
  if (chests.some((c) => c.state === "level")) out.push({ key: "interrupt.remedies.level" });
  if (chests.some((c) => c.chest === "bank" && c.state === "refused")) out.push({ key: "interrupt.remedies.bankQuest" });
  if (chests.some((c) => c.chest === "guild" && c.state === "refused")) out.push({ key: "interrupt.remedies.guildRight" });
  return out;
}

export function interruptView(s: BotStoreState): InterruptView {
  const reason = reasonOf(s.interruptReason);
  const base = { reason, facts: [], choices: [], note: null, gaugeLabel: null } as Omit<InterruptView, "title" | "finding" | "steps">;
  const title: Text = { key: `interrupt.titles.${reason}` };
  const finding: Text = { key: `interrupt.findings.${reason}` };
  const dungeon = { dungeon: s.interruptDungeon ? `n°${s.interruptDungeon.dungeonId}` : "" };
  switch (reason) {
    case "combat":
      return { ...base, title, finding, steps: [step("handleFight"), step("backOnSequence"), CONTINUE] };
    case "inventaire_plein": {
      if (!s.interruptChests.length) return { ...base, title, finding, steps: [step("depositAtBank"), step("leaveBank"), CONTINUE], note: STOP_NOTE };
      const remedies = chestRemedies(s.interruptChests);
      return {
        ...base,
        title: { key: "interrupt.titles.noChest" },
        finding: { key: "interrupt.findings.noChest" },
        facts: s.interruptChests.map((c) => ({ ...c, muted: c.state === "disabled" })),
        steps: remedies.length === 1 ? [remedies[0]!, CONTINUE] : [step("makeRoom"), CONTINUE],
        choices: remedies.length === 1 ? [] : remedies,
        note: STOP_NOTE,
      };
    }
    case "session_expired":
      return { ...base, title, finding, steps: [] };
    case "depot_rate":
      return { ...base, title, finding, steps: [step("depositInBank"), CONTINUE], note: STOP_NOTE };
    case "memoire_insuffisante":
      return { ...base, title, finding, steps: [step("closeApps"), CONTINUE] };
    case "hunt_stuck":
      return { ...base, title, finding, steps: [step("settleHunt"), CONTINUE], note: STOP_NOTE };
    case "fight_unplayable":
      return { ...base, title, finding, steps: [step("checkGameWindow"), CONTINUE], note: STOP_NOTE };
    case "no_dungeon_key":
      return { ...base, title, finding: { key: "interrupt.findings.no_dungeon_key", values: dungeon }, steps: [step("putDungeonKey"), CONTINUE], note: SKIP_NOTE };
    case "dungeon_unreachable":
    case "dungeon_stuck":
    case "dungeon_defeat": {
      const defeats = s.interruptDungeon?.defeats ?? 0;
      return { ...base, title: { key: `bot.${reason === "dungeon_unreachable" ? "dungeonUnreachableTitle" : reason === "dungeon_stuck" ? "dungeonStuckTitle" : "dungeonDefeatTitle"}` }, finding: { key: `interrupt.findings.${reason}`, values: { ...dungeon, count: defeats } }, steps: [] };
    }
    case "heals_dry":
      return { ...base, title, finding, steps: [step("takeHeals"), step("backWhereYouWere"), CONTINUE], note: { key: "interrupt.healsDryNote" }, gaugeLabel: { key: "interrupt.healsDryGauge" } };
    default:
      return { ...base, title, finding, steps: [step("takeOver"), CONTINUE] };
  }
}
