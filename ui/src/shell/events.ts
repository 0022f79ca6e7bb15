// Backend events as the page sees them: named listeners, and the per-command channels whose
// messages travel as events of their own.
import { CHANNEL_EVENT_PREFIX, type BackendEvent } from "./native-contract";

export interface Event<T = unknown> {
  event: string;
  id: number;
  payload: T;
}
export type EventCallback<T = unknown> = (event: Event<T>) => void;

export interface ChannelMessage {
  index: number;
  message?: unknown;
  end?: boolean;
}

export interface ChannelSink {
  deliver(raw: ChannelMessage): void;
}

export class EventHub {
  private nextListener = 1;
  private readonly listeners = new Map<string, Map<number, EventCallback<never>>>();
  private readonly channels = new Map<number, ChannelSink>();

  /** Adds a listener and answers its id. */
  add<T>(event: string, handler: EventCallback<T>): number {
    const id = this.nextListener++;
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Map()));
    set.set(id, handler as EventCallback<never>);
    return id;
  }

  /** Removes a listener; false when it was not registered (any more). */
  remove(event: string, id: number): boolean {
    const set = this.listeners.get(event);
    if (!set || !set.delete(id)) return false;
    if (set.size === 0) this.listeners.delete(event);
    return true;
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** Registers a channel under a fresh random id (never 0, never one in use). */
  addChannel(sink: ChannelSink): number {
    for (;;) {
      const id = randomId();
      if (id !== 0 && !this.channels.has(id)) {
        this.channels.set(id, sink);
        return id;
      }
    }
  }

  removeChannel(id: number): void {
    this.channels.delete(id);
  }

  hasChannel(id: number): boolean {
    return this.channels.has(id);
  }

  /** Hands one backend event to its channel or to every listener of its name. */
  dispatch(raw: BackendEvent): void {
    if (typeof raw?.event !== "string") return;
    if (raw.event.startsWith(CHANNEL_EVENT_PREFIX)) {
      const id = Number(raw.event.slice(CHANNEL_EVENT_PREFIX.length));
      this.channels.get(id)?.deliver(raw.payload as ChannelMessage);
      return;
    }
    const set = this.listeners.get(raw.event);
    if (!set) return;
    for (const [id, handler] of [...set]) {
      try {
        handler({ event: raw.event, id, payload: raw.payload as never });
      } catch (err) {
        console.warn(`⚠️ listener of ${raw.event}:`, err);
      }
    }
  }
}

function randomId(): number {
  const buf = new Uint32Array(1);
  globalThis.crypto.getRandomValues(buf);
  return buf[0]!;
}
