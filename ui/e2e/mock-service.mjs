#!/usr/bin/env node
// A local stand-in for the maker's web service, on loopback port 3001 only. Scripted through
// /__control (status, users, sign-in outcome, update, news, components, the answers to session
// notifications) and recording every
// request, so tests can assert what the application asked for.
import { createHash, randomBytes, randomUUID } from "node:crypto";
import { createServer } from "node:http";

export const PORT = Number(process.env.PM_MOCK_PORT ?? 3001);

function defaults() {
  return {
    status: { status: "online" },
    user: { id: "u-joueur", email: "joueur@example.com", name: "Joueur", image: null, role: "user" },
    newAccount: false,
    signin: { mode: "ok" }, // "ok" | "wrong-state-then-ok" | "error:<code>" | "no-state"
    rotateOnSession: false,
    sessionStatus: 200,
    qrApproveAfterPolls: null,
    update: null, // { version, signature, url, notes }
    news: [],
    components: null, // { entries: [...] } with files under /files/<key>
    sessions: [],
    // answers of the session-notifications endpoint, in turn (the last one repeats)
    notificationStatuses: [200],
  };
}

let script = defaults();
let requests = [];
let notifications = []; // { headers, body } of every session notification posted
const tokens = new Map(); // token → user id
const qr = new Map();
const files = new Map();

function issueToken() {
  const token = `tok_${randomBytes(12).toString("hex")}`;
  tokens.set(token, script.user.id);
  return token;
}

function send(res, status, body, headers = {}) {
  const data = body === undefined ? "" : typeof body === "string" || Buffer.isBuffer(body) ? body : JSON.stringify(body);
  res.writeHead(status, { "Content-Type": typeof body === "string" && body.startsWith("<") ? "text/html; charset=utf-8" : "application/json", ...headers });
  res.end(data);
}

const bearer = (req) => (req.headers.authorization ?? "").replace(/^Bearer /, "");
const authed = (req) => tokens.has(bearer(req));

function b64url(text) {
  return Buffer.from(text, "utf8").toString("base64").replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

async function body(req) {
  const chunks = [];
  for await (const c of req) chunks.push(c);
  const text = Buffer.concat(chunks).toString("utf8");
  try {
    return text ? JSON.parse(text) : null;
  } catch {
    return text;
  }
}

async function handle(req, res) {
  const url = new URL(req.url, `http://localhost:${PORT}`);
  const path = url.pathname;
  const cors = {
    "Access-Control-Allow-Origin": req.headers.origin ?? "*",
    "Access-Control-Allow-Headers": "Authorization, Content-Type, x-device-id, x-notification-retry, x-notification-no-phone",
    "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE, OPTIONS",
    "Access-Control-Expose-Headers": "set-auth-token",
  };
  for (const [k, v] of Object.entries(cors)) res.setHeader(k, v);
  if (req.method === "OPTIONS") return send(res, 204);
  const payload = req.method === "POST" || req.method === "PUT" ? await body(req) : null;
  if (!path.startsWith("/__control")) requests.push({ method: req.method, path, query: Object.fromEntries(url.searchParams), auth: bearer(req) ? "bearer" : null, body: payload });

  // control API
  if (path === "/__control/reset") {
    script = defaults();
    requests = [];
    notifications = [];
    tokens.clear();
    qr.clear();
    return send(res, 200, { ok: true });
  }
  if (path === "/__control/script") {
    script = { ...script, ...(payload ?? {}) };
    for (const f of payload?.files ?? []) files.set(f.name, Buffer.from(f.base64, "base64"));
    return send(res, 200, script);
  }
  if (path === "/__control/requests") return send(res, 200, requests);
  if (path === "/__control/notifications") return send(res, 200, notifications);
  if (path === "/__control/token") return send(res, 200, { token: issueToken() });
  if (path === "/__control/approve-qr") {
    for (const rec of qr.values()) rec.approved = true;
    return send(res, 200, { ok: true });
  }

  // status, news, update
  if (path === "/api/status") return send(res, 200, script.status);
  if (path === "/api/news") return send(res, 200, { items: script.news });
  if (path.startsWith("/api/desktop/update/")) {
    if (!script.update) return send(res, 204);
    return send(res, 200, {
      version: script.update.version,
      notes: script.update.notes ?? "",
      pub_date: new Date().toISOString(),
      platforms: { [path.split("/")[4]]: { signature: script.update.signature, url: script.update.url ?? `http://localhost:${PORT}/files/update.bin` } },
      url: script.update.url ?? `http://localhost:${PORT}/files/update.bin`,
      signature: script.update.signature,
    });
  }
  if (path.startsWith("/files/")) {
    const f = files.get(decodeURIComponent(path.slice(7))) ?? (path === "/files/update.bin" ? Buffer.from("not a real package") : null);
    return f ? send(res, 200, f, { "Content-Type": "application/octet-stream" }) : send(res, 404, { error: "not found" });
  }

  // sign-in pages and QR
  if (path === "/auth/desktop-signin") {
    const port = url.searchParams.get("port");
    const etat = url.searchParams.get("etat");
    const mode = script.signin.mode;
    const token = issueToken();
    const u = b64url(JSON.stringify({ n: script.user.name, i: script.user.image }));
    let fragment;
    if (mode.startsWith("error:")) fragment = new URLSearchParams({ etat, error: mode.slice(6) });
    else if (mode === "no-state") fragment = new URLSearchParams({ token });
    else if (mode === "wrong-state") fragment = new URLSearchParams({ etat: "0".repeat(32), token });
    else fragment = new URLSearchParams({ etat, token, u, ...(script.newAccount ? { neuf: "1" } : {}) });
    return send(res, 302, undefined, { Location: `http://127.0.0.1:${port}/#${fragment}` });
  }
  if (path === "/auth/qr/init" && req.method === "POST") {
    const sessionId = randomUUID();
    const rec = { sessionId, pollSecret: randomBytes(8).toString("hex"), verifyUrl: `http://localhost:${PORT}/auth/qr/verify/${sessionId}`, expiresAt: new Date(Date.now() + 300_000).toISOString(), approved: false };
    qr.set(sessionId, rec);
    const { approved: _a, ...visible } = rec;
    return send(res, 200, visible);
  }
  if (path.startsWith("/auth/qr/poll/")) {
    const rec = qr.get(path.slice(14));
    if (!rec || rec.pollSecret !== url.searchParams.get("secret")) return send(res, 410, { status: "expired" });
    if (!rec.approved) return send(res, 200, { status: "pending" });
    qr.delete(rec.sessionId);
    return send(res, 200, { status: "approved", token: issueToken() });
  }

  // auth API
  if (path === "/api/auth/get-session") {
    if (script.sessionStatus !== 200) return send(res, script.sessionStatus, { message: "session refusée" });
    if (!authed(req)) return send(res, 401, { message: "unauthorized" });
    let token = bearer(req);
    const headers = {};
    if (script.rotateOnSession) {
      tokens.delete(token);
      token = issueToken();
      headers["set-auth-token"] = token;
    }
    return send(res, 200, { session: { token }, user: script.user }, headers);
  }
  if (path === "/api/auth/sign-out") {
    tokens.delete(bearer(req));
    return send(res, 200, { success: true });
  }
  if (path === "/api/auth/list-accounts") return authed(req) ? send(res, 200, [{ providerId: "google" }]) : send(res, 401, { message: "unauthorized" });
  if (path === "/api/auth/list-sessions") {
    if (!authed(req)) return send(res, 401, { message: "unauthorized" });
    const now = new Date().toISOString();
    return send(res, 200, [{ id: "cur", token: bearer(req), userAgent: req.headers["user-agent"], city: "Lyon", country: "FR", ipAddress: "127.0.0.1", createdAt: now, updatedAt: now }, ...script.sessions]);
  }
  if (path === "/api/auth/revoke-session") return send(res, 200, { success: true });
  if (path === "/api/me") return authed(req) ? send(res, 200, { user: { name: script.user.name, image: script.user.image }, profile: { role: script.user.role } }) : send(res, 401, { error: "unauthorized" });

  // components
  const comp = path.match(/^\/api\/user\/components\/([^/]+)(\/urls)?$/);
  if (comp) {
    if (!authed(req)) return send(res, 401, { error: "unauthorized" });
    const entries = (script.components?.entries ?? []).map((e) => ({ ...e, target: decodeURIComponent(comp[1]) }));
    if (!comp[2]) return send(res, 200, { components: entries.map((e) => ({ ...e, url: "" })) });
    const keys = payload?.keys ?? [];
    return send(res, 200, { components: entries.filter((e) => keys.includes(e.key)).map((e) => ({ ...e, url: `http://localhost:${PORT}/files/${encodeURIComponent(e.key)}` })) });
  }

  if (path === "/api/user/session-notifications" && req.method === "POST") {
    if (!authed(req)) return send(res, 401, { error: "unauthorized" });
    const statuses = script.notificationStatuses;
    const status = statuses[Math.min(notifications.length, statuses.length - 1)] ?? 200;
    const h = req.headers;
    notifications.push({ status, headers: { deviceId: h["x-device-id"] ?? null, retry: h["x-notification-retry"] ?? null, noPhone: h["x-notification-no-phone"] ?? null }, body: payload });
    return send(res, status, status < 300 ? { ok: true } : { error: "refused" });
  }
  if (path === "/api/report" && req.method === "POST") return send(res, 200, { ok: true, id: randomUUID() });
  return send(res, 404, { error: "not found" });
}

export function sha256(buf) {
  return createHash("sha256").update(buf).digest("hex");
}

/** Starts the service; a port already taken fails by name. */
export function startMock(port = PORT) {
  return new Promise((resolve, reject) => {
    const server = createServer((req, res) => {
      handle(req, res).catch((err) => send(res, 500, { error: String(err) }));
    });
    server.once("error", (err) => reject(err.code === "EADDRINUSE" ? new Error(`mock service: port ${port} on 127.0.0.1 is already taken`) : err));
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  startMock().then(
    () => console.log(`mock service on http://localhost:${PORT}`),
    (err) => {
      console.error(String(err.message ?? err));
      process.exit(1);
    },
  );
  const stop = () => process.exit(0);
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}
