// The native window's transport: invocations posted to the WebKit script-message handler,
// answers and events called into the page by the backend.
import { ANSWER_FUNCTION, EVENT_FUNCTION, NATIVE_ASSET_SCHEME, SCRIPT_MESSAGE_NAME, nativeInvokeMessage, type BackendEvent } from "./native-contract";
import type { EventHub } from "./events";
import type { Transport } from "./transport";

export interface NativeWindow {
  webkit?: { messageHandlers?: Record<string, { postMessage(text: string): void } | undefined> };
  [key: string]: unknown;
}

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
}

export class NativeTransport implements Transport {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();

  constructor(
    private readonly win: NativeWindow,
    hub: EventHub,
  ) {
    win[ANSWER_FUNCTION] = (id: number, ok: boolean, value: unknown) => {
      const p = this.pending.get(id);
      if (!p) return;
      this.pending.delete(id);
      if (ok) p.resolve(value);
      else p.reject(value);
    };
    win[EVENT_FUNCTION] = (event: BackendEvent) => hub.dispatch(event);
  }

  static available(win: NativeWindow): boolean {
    return typeof win.webkit?.messageHandlers?.[SCRIPT_MESSAGE_NAME]?.postMessage === "function";
  }

  invoke(cmd: string, payload: unknown): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const handler = this.win.webkit?.messageHandlers?.[SCRIPT_MESSAGE_NAME];
      if (!handler) {
        reject("native bridge unavailable");
        return;
      }
      this.pending.set(id, { resolve, reject });
      try {
        handler.postMessage(nativeInvokeMessage(id, cmd, payload));
      } catch (err) {
        this.pending.delete(id);
        reject(err instanceof Error ? err.message : String(err));
      }
    });
  }

  ready(): Promise<void> {
    return Promise.resolve();
  }

  convertFileSrc(path: string, protocol: string = NATIVE_ASSET_SCHEME): string {
    return `${protocol}://localhost/${encodeURIComponent(path)}`;
  }
}
