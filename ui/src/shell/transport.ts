// What the shell layer needs of a transport: the native window and the loopback bridge each
// provide one.

export interface Transport {
  /** Sends one invocation; resolves with the result, rejects with the backend's error text. */
  invoke(cmd: string, payload: unknown): Promise<unknown>;
  /** Resolves once backend events reach this page (listeners registered after it miss nothing). */
  ready(): Promise<void>;
  /** The URL under which the page can load a local file through the asset protocol. */
  convertFileSrc(path: string, protocol?: string): string;
}

/** Reads the error value of a refused invocation: a JSON string is decoded, other text kept. */
export function errorTextOf(body: string): string {
  try {
    const value: unknown = JSON.parse(body);
    if (typeof value === "string") return value;
  } catch {
    // not JSON: the text itself
  }
  return body;
}
