// Tests of the world's sources answer backend commands from a table of handlers and record the calls.
import { setInvoke } from "../api/backend";

export type Handler = (args: Record<string, unknown>) => unknown;
export type Call = { cmd: string; args: Record<string, unknown> };

/** Answers each command from `handlers` (an unknown command fails as the backend would), recording it in `calls`. */
export function fakeBackend(calls: Call[], handlers: Record<string, Handler>): void {
  setInvoke((async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    const h = handlers[cmd];
    if (!h) throw new Error(`Command ${cmd} not found`);
    return h(args);
  }) as never);
}
