// The one interface of the page to the backend, whatever carries it: invocations, event
// listeners, plug-in calls and the asset URLs of local files.
import type { EventCallback, EventHub } from "./events";
import type { Transport } from "./transport";

export type UnlistenFn = () => void;
export type InvokeArgs = Record<string, unknown> | ArrayBuffer | Uint8Array;

export interface Shell {
  invoke<T = unknown>(cmd: string, args?: InvokeArgs): Promise<T>;
  invokePlugin<T = unknown>(plugin: string, command: string, args?: InvokeArgs): Promise<T>;
  listen<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn>;
  once<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn>;
  convertFileSrc(path: string, protocol?: string): string;
  readonly hub: EventHub;
}

export function createShell(transport: Transport, hub: EventHub): Shell {
  const invoke = <T>(cmd: string, args: InvokeArgs = {}): Promise<T> => transport.invoke(cmd, args) as Promise<T>;
  // Every listener is also registered with the backend, which needs to know who listens (a
  // close request is handed to the page only when the page listens for it).
  const listen = async <T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> => {
    const id = hub.add(event, handler);
    let eventId: unknown;
    try {
      await transport.ready();
      eventId = await transport.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: id });
    } catch (err) {
      hub.remove(event, id);
      throw err;
    }
    let stopped = false;
    return () => {
      if (stopped) return;
      stopped = true;
      hub.remove(event, id);
      void transport.invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
    };
  };
  return {
    hub,
    invoke,
    invokePlugin: <T>(plugin: string, command: string, args: InvokeArgs = {}) => invoke<T>(`plugin:${plugin}|${command}`, args),
    listen,
    once: async <T>(event: string, handler: EventCallback<T>) => {
      let stop: UnlistenFn = () => {};
      let fired = false;
      stop = await listen<T>(event, (e) => {
        if (fired) return;
        fired = true;
        stop();
        handler(e);
      });
      return stop;
    },
    convertFileSrc: (path, protocol) => transport.convertFileSrc(path, protocol),
  };
}

export interface SafeUnlistenOptions {
  delaysMs?: readonly number[];
  sleep?: (ms: number) => Promise<void>;
}

/** Releases a listener, retrying after 50, 250 and 1,000 ms; never throws. */
export async function safeUnlisten(unlisten: UnlistenFn | undefined, options: SafeUnlistenOptions = {}): Promise<boolean> {
  if (!unlisten) return true;
  const delays = options.delaysMs ?? [50, 250, 1000];
  const sleep = options.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  for (let attempt = 0; attempt <= delays.length; attempt++) {
    if (attempt > 0) await sleep(delays[attempt - 1]!);
    try {
      await unlisten();
      return true;
    } catch (err) {
      if (attempt === delays.length) console.warn("⚠️ unlisten failed, listener left registered:", err);
    }
  }
  return false;
}
