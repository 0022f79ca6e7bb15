// A scripted backend for the route stores' tests: each command answers from a table the test
// fills (a value, or a function of the arguments), and every call is recorded.
import { setInvoke } from "../api/backend";
import { resetBotStore, useBotStore, type BotState } from "../bot/store";
import { useJournalStore } from "../journal/store";

type Answer = unknown | ((args: Record<string, unknown>) => unknown);
export interface TestBackend {
  answers: Record<string, Answer>;
  calls: { cmd: string; args: Record<string, unknown> }[];
  of(cmd: string): Record<string, unknown>[];
}

export function testBackend(answers: Record<string, Answer> = {}): TestBackend {
  const backend: TestBackend = {
    answers,
    calls: [],
    of: (cmd) => backend.calls.filter((c) => c.cmd === cmd).map((c) => c.args),
  };
  setInvoke(async (cmd, args) => {
    const a = (args ?? {}) as Record<string, unknown>;
    backend.calls.push({ cmd, args: a });
    if (!(cmd in backend.answers)) return null as never;
    const answer = backend.answers[cmd];
    return (typeof answer === "function" ? await (answer as (x: Record<string, unknown>) => unknown)(a) : answer) as never;
  });
  return backend;
}

export const journalCodes = (): (string | undefined)[] => useJournalStore.getState().entries.map((e) => e.eventCode);
export const journalTexts = (): string[] => useJournalStore.getState().entries.map((e) => e.message);

export function setBot(botState: BotState): void {
  resetBotStore();
  useBotStore.setState({ botState });
}
