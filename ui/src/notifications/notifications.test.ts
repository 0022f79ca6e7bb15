import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { channelFor, type ChannelFacts } from "./channels";
import { cleanKey, Notifier, verdictOf, type Transport } from "./delivery";
import { phoneText, recapMessage } from "./messages";
import { endedRouteSessions, recapFacts } from "./service";

let posts: { body: Record<string, unknown>; headers: Record<string, string> }[];
let statuses: (number | null)[];
let notSent: string[];
let logs: string[];
let dialect: number;
let user: string | null;

function transport(): Transport {
  return {
    post: async (body, headers) => {
      posts.push({ body, headers });
      return statuses.length > 1 ? statuses.shift()! : statuses[0]!;
    },
    deviceId: async () => "dev-1",
    dialect: () => dialect,
    userId: () => user,
    notSent: (k) => notSent.push(k),
    log: (m) => logs.push(m),
  };
}
const message = { header: { title: { fr: "t" } }, blocks: [], phone: { title: { fr: "p" }, body: { fr: "b" } } };

beforeEach(() => {
  vi.useFakeTimers();
  posts = [];
  statuses = [200];
  notSent = [];
  logs = [];
  dialect = 3;
  user = "u1";
});
afterEach(() => vi.useRealTimers());

describe("delivery", () => {
  it.each([
    [200, "sent"], [204, "sent"], [401, "retry"], [429, "retry"], [503, "retry"], [null, "retry"], [403, "refused"], [400, "refused"],
  ] as const)("answer %j is %s", (status, verdict) => expect(verdictOf(status)).toBe(verdict));

  it("does not retry a 403; retries a 503 after 15 s with the retry header, then gives up after four more", async () => {
    const n = new Notifier(transport());
    statuses = [403];
    n.send({ kind: "sessionRecap", key: "recap:s1:1", channel: "email", write: async () => message });
    await vi.advanceTimersByTimeAsync(0);
    expect(posts.length).toBe(1);
    expect(notSent).toEqual(["sessionRecap"]);

    posts = [];
    statuses = [503, 200];
    n.send({ kind: "sessionRecap", key: "recap:s2:1", channel: "email", write: async () => message, open: { view: "session" } });
    await vi.advanceTimersByTimeAsync(14_999);
    expect(posts.length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(posts.map((p) => p.headers)).toEqual([{ "X-Device-Id": "dev-1" }, { "X-Device-Id": "dev-1", "X-Notification-Retry": "1" }]);
    expect(posts[0]!.body).toMatchObject({ kind: "sessionRecap", key: "recap:s2:1", channel: "email", open: { view: "session" } });

    posts = [];
    statuses = [500];
    n.send({ kind: "sessionWaiting", key: "waiting:s3:1", channel: "push", write: async () => message });
    await vi.advanceTimersByTimeAsync(15_000 + 45_000 + 120_000 + 300_000);
    expect(posts.length).toBe(5);
    expect(notSent).toEqual(["sessionRecap"]); // the phone's own failures are not journalled
  });

  it("shapes the body by the server's dialect and drops kinds an old server does not know", async () => {
    const n = new Notifier(transport());
    dialect = 2;
    n.send({ kind: "sessionRecap", key: "a", channel: "email", write: async () => message, open: { view: "x" } });
    dialect = 1;
    n.send({ kind: "sessionRecap", key: "b", channel: "email", write: async () => message, open: { view: "x" } });
    n.send({ kind: "levelUp", key: "level:5:1", channel: "push", write: async () => message });
    await vi.advanceTimersByTimeAsync(0);
    expect(posts[0]!.body.open).toBeUndefined();
    expect((posts[0]!.body.message as Record<string, unknown>).phone).toBeDefined();
    expect((posts[1]!.body.message as Record<string, unknown>).phone).toBeUndefined();
    expect(posts.length).toBe(2);
    expect(logs).toEqual(["[sessionNotifications] nature inconnue de ce serveur, non envoyée (level:5:1)"]);
  });

  it("keeps one flight per key, needs an account, and forgets everything at sign-out", async () => {
    const n = new Notifier(transport());
    statuses = [503];
    const one = { kind: "sessionRecap" as const, key: "k\u00e9y\n", channel: "email" as const, write: async () => message };
    n.send(one);
    n.send(one);
    await vi.advanceTimersByTimeAsync(0);
    expect(posts.length).toBe(1);
    expect(posts[0]!.body.key).toBe("k_y_");
    n.stop();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(posts.length).toBe(1);
    user = null;
    n.send({ ...one, key: "other" });
    await vi.advanceTimersByTimeAsync(0);
    expect(posts.length).toBe(1);
    expect(cleanKey("x".repeat(250)).length).toBe(200);
  });

  it("counts a message that cannot be written as a retry", async () => {
    const n = new Notifier(transport());
    let tries = 0;
    n.send({ kind: "sessionRecap", key: "w", channel: "email", write: async () => (++tries === 1 ? Promise.reject(new Error("no icons")) : message) });
    await vi.advanceTimersByTimeAsync(15_000);
    expect(posts.length).toBe(1);
    expect(posts[0]!.headers["X-Notification-Retry"]).toBe("1");
  });
});

describe("channels", () => {
  const facts = (over: Partial<ChannelFacts> = {}): ChannelFacts => ({ choices: {}, discordLinked: null, saleFeatureOn: true, phoneOpen: false, phoneRelayLoaded: false, ...over });
  it.each([
    ["sessionRecap", facts(), { channel: "email", noPhone: false }],
    ["sessionRecap", facts({ discordLinked: true }), { channel: "discord", noPhone: false }],
    ["sessionRecap", facts({ choices: { sessionRecap: "discord" }, discordLinked: false }), { channel: "email", noPhone: false }],
    ["sessionRecap", facts({ choices: { sessionRecap: "none" } }), null],
    ["sessionRecap", facts({ choices: { sessionRecap: "none" }, phoneOpen: true }), { channel: "push", noPhone: false }],
    ["sessionWaiting", facts({ phoneRelayLoaded: true }), { channel: "email", noPhone: true }],
    ["auctionSales", facts(), null],
    ["auctionSales", facts({ choices: { auctionSales: "email" }, saleFeatureOn: false }), null],
    ["levelUp", facts(), null],
    ["levelUp", facts({ phoneOpen: true }), { channel: "push", noPhone: false }],
  ] as const)("%s with %j goes to %j", (kind, f, expected) => expect(channelFor(kind, f)).toEqual(expected));
});

describe("messages", () => {
  it("writes the recap in the five languages from the sessions read when the run stopped", () => {
    const rows = [
      { id: "s1", type: "sequence", name: "Forêt", status: "completed", ended_at: "2026-12-19 10:00:00", played_s: 3600, kamas_value: 1000, loot_value: 200, combat_kamas_won: 50, kamas_spent: 10, combat_count: 3 },
      { id: "s0", type: "sequence", ended_at: "2026-12-19 08:00:00" },
      { id: "h1", type: "hunt", ended_at: "2026-12-19 10:00:00" },
    ];
    const ended = endedRouteSessions(rows, Date.parse("2026-12-19T09:00:00Z"));
    expect(ended.map((r) => r.id)).toEqual(["s1"]);
    const m = recapMessage(recapFacts(ended[0]!));
    expect(Object.keys(m.header.title as object)).toEqual(["fr", "en", "es", "de", "pt"]);
    expect(m.header.route).toMatchObject({ fr: "Séquence Forêt", en: "Sequence Forêt", de: "Sequenz Forêt" });
    expect((m.blocks[0]!.tiles as { value: string }[])[0]!.value).toBe("1 250".replace(" ", "\u202f"));
    expect(m.phone!.title.fr.length).toBeLessThanOrEqual(28);
    expect(m.phone!.body.en).toContain("Sequence Forêt");
    expect(phoneText("a\u0007b " + "x".repeat(100), 10)).toBe("a b xxxxx…");
  });
});
