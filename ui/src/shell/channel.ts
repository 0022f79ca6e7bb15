// A one-way stream from one command run to the page. Passed as an argument it serialises as
// "__CHANNEL__:<id>"; its messages are handed over strictly in index order and the channel is
// released once the end mark and every message before it are in.
import { CHANNEL_ARG_PREFIX } from "./native-contract";
import type { ChannelMessage, ChannelSink, EventHub } from "./events";
import { defaultHub } from "./hub";

export class Channel<T = unknown> implements ChannelSink {
  readonly id: number;
  private handler: (message: T) => void;
  private next = 0;
  private endIndex: number | undefined;
  private readonly early = new Map<number, T>();
  private readonly hub: EventHub;

  constructor(onmessage?: (message: T) => void, hub: EventHub = defaultHub) {
    this.handler = onmessage ?? (() => {});
    this.hub = hub;
    this.id = hub.addChannel(this);
  }

  set onmessage(handler: (message: T) => void) {
    this.handler = handler;
  }
  get onmessage(): (message: T) => void {
    return this.handler;
  }

  /** True once the end mark and every earlier message have been delivered. */
  get released(): boolean {
    return !this.hub.hasChannel(this.id);
  }

  deliver(raw: ChannelMessage): void {
    if (!raw || typeof raw.index !== "number" || raw.index < this.next) return;
    if (raw.end) this.endIndex = raw.index;
    else this.early.set(raw.index, raw.message as T);
    while (this.early.has(this.next)) {
      const message = this.early.get(this.next) as T;
      this.early.delete(this.next);
      this.next += 1;
      try {
        this.handler(message);
      } catch (err) {
        console.warn("⚠️ channel handler:", err);
      }
    }
    if (this.endIndex !== undefined && this.next >= this.endIndex) {
      this.early.clear();
      this.hub.removeChannel(this.id);
    }
  }

  toJSON(): string {
    return `${CHANNEL_ARG_PREFIX}${this.id}`;
  }
}
