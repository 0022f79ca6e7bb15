// Delivery of session notifications to the web service: one in flight per key, the message
// written once, the body shaped by the server's dialect, retried after 15 s, 45 s, 120 s and
// 300 s when the answer says so, then dropped.

export type Channel = "email" | "discord" | "push";
export type Kind =
  | "sessionRecap" | "sessionWaiting" | "auctionSales" | "sessionProgress" | "phoneAlert" | "levelUp" | "personalRecord"
  | "yieldRise" | "yieldDrop" | "bestDay" | "dungeonDone" | "huntDone" | "archmonsterCaptured" | "planningRecap";

/** Kinds a server of dialect 1 knows. */
export const FIRST_DIALECT_KINDS: readonly Kind[] = ["sessionRecap", "sessionWaiting", "auctionSales", "phoneAlert"];
export const RETRY_DELAYS_MS = [15_000, 45_000, 120_000, 300_000];
/** Under the API base: the web service's "/api/user/session-notifications". */
export const PATH = "/user/session-notifications";

export interface Message {
  header: Record<string, unknown>;
  blocks: Record<string, unknown>[];
  phone?: { title: Record<string, string>; body: Record<string, string> };
}
export interface Notification {
  kind: Kind;
  key: string;
  channel: Channel;
  sessionId?: string;
  noPhone?: boolean;
  open?: Record<string, unknown>;
  write: () => Promise<Message>;
}
export type Verdict = "sent" | "retry" | "refused";

/** 2xx sent; 401, 429, 5xx and network errors retried; anything else refused. */
export function verdictOf(status: number | null): Verdict {
  if (status === null) return "retry";
  if (status >= 200 && status < 300) return "sent";
  if (status === 401 || status === 429 || status >= 500) return "retry";
  return "refused";
}

/** Keys: at most 200 characters, printable ASCII only. */
export const cleanKey = (key: string): string => key.slice(0, 200).replace(/[^\x20-\x7e]/g, "_");

export interface Transport {
  post(body: Record<string, unknown>, headers: Record<string, string>): Promise<number | null>;
  deviceId(): Promise<string | null>;
  dialect(): number;
  userId(): string | null;
  /** A notification that ends not sent on a channel other than "push". */
  notSent(kind: Kind): void;
  log(message: string): void;
}

interface InFlight {
  n: Notification;
  userId: string;
  generation: number;
  dialect: number;
  attempts: number;
  message?: Message;
  timer?: ReturnType<typeof setTimeout>;
}

export class Notifier {
  private flights = new Map<string, InFlight>();
  private generation = 0;
  constructor(private readonly t: Transport) {}

  /** Queues a notification (nothing without an account or when its key is in flight). */
  send(n: Notification): void {
    const userId = this.t.userId();
    const key = cleanKey(n.key);
    if (!userId || this.flights.has(key)) return;
    const dialect = this.t.dialect();
    if (dialect < 2 && !FIRST_DIALECT_KINDS.includes(n.kind)) {
      this.t.log(`[sessionNotifications] nature inconnue de ce serveur, non envoyée (${key})`);
      return;
    }
    const flight: InFlight = { n: { ...n, key }, userId, generation: this.generation, dialect, attempts: 0 };
    this.flights.set(key, flight);
    void this.attempt(flight);
  }

  /** Sign-out: timers cancelled, flights forgotten, late answers dropped. */
  stop(): void {
    this.generation++;
    for (const f of this.flights.values()) clearTimeout(f.timer);
    this.flights.clear();
  }

  private async attempt(f: InFlight): Promise<void> {
    const live = () => f.generation === this.generation && this.flights.get(f.n.key) === f;
    let verdict: Verdict;
    try {
      f.message ??= await f.n.write();
      const dialect = f.dialect;
      const message: Partial<Message> = { ...f.message };
      if (dialect < 2) delete message.phone;
      const body: Record<string, unknown> = { kind: f.n.kind, key: f.n.key, channel: f.n.channel, message };
      if (dialect >= 3 && f.n.open) body.open = f.n.open;
      const headers: Record<string, string> = {};
      const device = await this.t.deviceId().catch(() => null);
      if (device) headers["X-Device-Id"] = device;
      if (f.attempts > 0) headers["X-Notification-Retry"] = "1";
      if (f.n.noPhone) headers["X-Notification-No-Phone"] = "1";
      f.attempts++;
      verdict = verdictOf(await this.t.post(body, headers).catch(() => null));
    } catch {
      f.attempts++;
      verdict = "retry"; // the message could not be written
    }
    if (!live()) return;
    if (verdict === "retry" && f.attempts <= RETRY_DELAYS_MS.length) {
      f.timer = setTimeout(() => void this.attempt(f), RETRY_DELAYS_MS[f.attempts - 1]);
      return;
    }
    this.flights.delete(f.n.key);
    if (verdict !== "sent" && f.n.channel !== "push") this.t.notSent(f.n.kind);
  }
}
