#!/usr/bin/env node
// A local stand-in for the maker's web service, and of the public game database under "/gamedb".
// `startService({ port, world })` starts one instance with its own state: scripted through
// /__control (status, users, sign-in outcome, update, news, components, feature switches, the
// answers to session notifications) and recording every request, so tests can assert what the
// application asked for. Each instance listens on both loopback families (127.0.0.1 and [::1])
// so that nobody else can sit on the other one; a port already taken refuses the start.
// With a generated world (DIR of pellmora-gen-world) it announces the world's components, serves
// their archives over HTTPS on the allowed component hosts (DIR/tls), the game-database answers
// and pictures (DIR/gamedb) and the item icons.
import { createHash, randomBytes, randomUUID, X509Certificate } from "node:crypto";
import { createReadStream, existsSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import { join, normalize, resolve, sep } from "node:path";
import { createRelay } from "./relay.mjs";

/** Every feature switch the bot start knows, all on for the development service. */
export const FEATURE_SWITCHES = Object.freeze(["sale", "chat-relay", "combat-heal", "archmonster-capture", "dungeons", "zaap-tour", "combat-challenges", "boss-capture"]);
const allSwitchesOn = () => Object.fromEntries(FEATURE_SWITCHES.map((name) => [name, true]));

/** Bodies the service reads (JSON posts of the application) are bounded. */
const MAX_BODY = 4 * 1024 * 1024;
/** Pages of the game database: its default and its ceiling. */
const DEFAULT_LIMIT = 10;
const MAX_LIMIT = 1000;

function defaults() {
  return {
    status: { status: "online" },
    user: { id: "u-joueur", email: "joueur@example.com", name: "Joueur", image: null, role: "user" },
    newAccount: false,
    signin: { mode: "ok" }, // "ok" | "wrong-state" | "error:<code>" | "no-state"
    rotateOnSession: false,
    sessionStatus: 200,
    update: null, // { version, signature, url, notes }
    news: [],
    components: null, // { entries: [...] } with files under /files/<key>; null: the world's own
    // milliseconds each archive's answer waits, by key (a test that looks at the install's overlay)
    filesDelayMs: {},
    // the account's feature switches in "/api/me" (null leaves them out of the profile)
    featureSwitches: allSwitchesOn(),
    sessions: [],
    // answers of the session-notifications endpoint, in turn (the last one repeats)
    notificationStatuses: [200],
    // answers of the crash-report question, in turn (the last one repeats): "send", "known",
    // "later", or a status (404: no question endpoint, 500)
    occurrenceDecisions: ["send"],
    // milliseconds the start of a crash report waits (a test that looks at the sending dialog)
    crashReportDelayMs: 0,
    // milliseconds the answer to the question waits (a test that looks at the preparing dialog)
    occurrenceDelayMs: 0,
    // the status of the statistics uploads (bot sessions, auction sales per day)
    statsUploadStatus: 200,
    // the dedicated addresses: "none", "pending", "active", "down", or a whole answer
    dedicatedIps: "none",
    // the account's notification choices and the status of their saves, in turn (the last repeats)
    notificationChoices: {},
    notificationSaveStatuses: [200],
    // whether the account's Discord is linked (the providers of "/api/auth/list-accounts")
    discordLinked: false,
    // whether the circuits copy carries dungeon schedules (an older service does not)
    dungeonSchedulesIncluded: true,
    // refusals of the next cloud-copy PUTs, by path, in turn: { status, error?, limit? }
    cloudRefusals: {},
    // the `rejected` list of the sequence PUTs' answers: [{ sequenceId, reason, limit }]
    sequencesRejected: [],
  };
}

/** The dedicated-address answers the tests script by name. */
function dedicatedIpsAnswer(kind) {
  if (typeof kind === "object" && kind) return kind;
  const address = (over = {}) => ({ id: "ip-1", country: "FR", host: "203.0.113.7", port: 1080, protocol: "socks5", username: "pellmora-u1", password: "s3cret-pass", status: "active", deliveredAt: "2026-02-14T09:30:00Z", exitCheck: { ok: true, at: new Date().toISOString() }, ...over });
  if (kind === "pending") return { status: "pending", orderedAt: new Date().toISOString(), quantity: 1 };
  if (kind === "active") return { status: "active", ips: [address()] };
  if (kind === "down") return { status: "down", incident: false, ips: [address({ status: "down", exitCheck: { ok: false, at: new Date(Date.now() - 12 * 60_000).toISOString() } })] };
  return { status: "none" };
}

/** The settings document's section of each entry scope. */
const SETTINGS_SECTIONS = { circuit_sequence: "circuit_sequences", sequence: "sequences", circuit: "circuits", hunt: "hunts", dungeon: "dungeons", zaap_tour: "zaap_tours" };

/** The account's cloud copies: the sequences and circuits documents with their tags, the settings document. */
function cloudState() {
  let counter = 0;
  const state = {
    docs: { sequences: null, circuits: null },
    settings: null,
    newTag: () => `c${Date.now().toString(36)}-${++counter}`,
    /** Replaces a document as another computer would: it gets a new tag. */
    replace(kind, document) {
      if (kind === "settings") state.settings = { data: document ?? {}, etag: state.newTag(), updatedAt: new Date().toISOString() };
      else state.docs[kind] = { etag: state.newTag(), body: document ?? {} };
    },
    applyEntries({ entries = [], deletions = [] }) {
      const data = structuredClone(state.settings?.data ?? {});
      const at = (key) => {
        if (key === "global" || key === "app") return [data, key];
        const i = key.indexOf(":");
        const section = SETTINGS_SECTIONS[key.slice(0, i)];
        if (i <= 0 || !section || i === key.length - 1) return null;
        data[section] ??= {};
        return [data[section], key.slice(i + 1)];
      };
      for (const key of deletions) {
        const place = typeof key === "string" ? at(key) : null;
        if (place) delete place[0][place[1]];
      }
      const rejected = [];
      for (const entry of entries) {
        const place = typeof entry?.key === "string" ? at(entry.key) : null;
        if (!place || !entry.data || typeof entry.data !== "object") rejected.push({ key: String(entry?.key ?? ""), reason: "invalid_entry", limit: null });
        else place[0][place[1]] = entry.data;
      }
      state.settings = { data, etag: state.newTag(), updatedAt: new Date().toISOString() };
      return rejected;
    },
  };
  return state;
}

function send(res, status, body, headers = {}) {
  const data = body === undefined ? "" : typeof body === "string" || Buffer.isBuffer(body) ? body : JSON.stringify(body);
  res.writeHead(status, { "Content-Type": typeof body === "string" && body.startsWith("<") ? "text/html; charset=utf-8" : "application/json", ...headers });
  res.end(data);
}

const bearer = (req) => (req.headers.authorization ?? "").replace(/^Bearer /, "");

function b64url(text) {
  return Buffer.from(text, "utf8").toString("base64").replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** The raw bytes of a body (JSON posts, the parts of a crash report), bounded. */
async function readRaw(req) {
  const chunks = [];
  let size = 0;
  for await (const c of req) {
    size += c.length;
    if (size > MAX_BODY) throw Object.assign(new Error("body too large"), { status: 413 });
    chunks.push(c);
  }
  return Buffer.concat(chunks);
}

/** Crash reports the instance keeps at most (the oldest go first). */
const MAX_CRASH_REPORTS = 100;

/** A body read as JSON, else as text. */
async function readBody(req) {
  const text = (await readRaw(req)).toString("utf8");
  try {
    return text ? JSON.parse(text) : null;
  } catch {
    return text;
  }
}

export function sha256(buf) {
  return createHash("sha256").update(buf).digest("hex");
}

/** The regular file of `root` named by a relative path from a request; null when it leaves the folder or is missing. */
function fileInside(root, relative) {
  if (!root || relative.includes("\0")) return null;
  const full = normalize(join(root, relative));
  if (!full.startsWith(resolve(root) + sep)) return null;
  try {
    return statSync(full).isFile() ? full : null;
  } catch {
    return null;
  }
}

const MEDIA = { ".jpg": "image/jpeg", ".png": "image/png", ".webp": "image/webp", ".json": "application/json" };
function sendFile(res, file, type) {
  const ext = file.slice(file.lastIndexOf("."));
  res.writeHead(200, { "Content-Type": type ?? MEDIA[ext] ?? "application/octet-stream", "Content-Length": statSync(file).size });
  createReadStream(file).pipe(res);
}

/** A generated world folder: its manifest, TLS material and game-database tables (each read once). */
export function loadWorld(dir) {
  const manifest = JSON.parse(readFileSync(join(dir, "manifest.json"), "utf8"));
  const tlsFile = (...names) => names.map((n) => join(dir, "tls", n)).find((f) => existsSync(f)) ?? null;
  const tls = { ca: tlsFile("ca.pem", "ca.crt"), cert: tlsFile("server.pem", "cert.pem", "server.crt"), key: tlsFile("server.key", "key.pem", "server-key.pem") };
  const tables = new Map();
  const table = (name) => {
    if (!tables.has(name)) {
      const file = fileInside(join(dir, "gamedb"), `${name}.json`);
      const parsed = file ? JSON.parse(readFileSync(file, "utf8")) : [];
      tables.set(name, Array.isArray(parsed) ? parsed : (parsed.data ?? []));
    }
    return tables.get(name);
  };
  return { dir, manifest, tls: tls.cert && tls.key ? tls : null, gamedb: join(dir, "gamedb"), table };
}

/**
 * The game database's query language over one table: equality on plain keys, ranges
 * `key[$gte|$gt|$lte|$lt]`, `$sort[key]=1|-1`, `$skip`, `$limit`; `lang` and other `$` keys are
 * ignored. Answers { total, limit, skip, data }.
 */
export function queryRows(rows, params) {
  const filters = [];
  const sorts = [];
  let skip = 0;
  let limit = DEFAULT_LIMIT;
  const asValue = (text, sample) => (typeof sample === "number" && text.trim() !== "" && Number.isFinite(Number(text)) ? Number(text) : text);
  for (const [key, value] of params) {
    let m;
    if (key === "$skip") skip = Math.max(0, Math.trunc(Number(value)) || 0);
    else if (key === "$limit") limit = Math.min(MAX_LIMIT, Math.max(0, Math.trunc(Number(value)) || 0));
    else if ((m = key.match(/^\$sort\[(\w+)\]$/))) sorts.push([m[1], Number(value) < 0 ? -1 : 1]);
    else if ((m = key.match(/^(\w+)\[\$(gte|gt|lte|lt)\]$/))) filters.push([m[1], m[2], value]);
    else if (!key.startsWith("$") && key !== "lang") filters.push([key, "eq", value]);
  }
  const test = (row, [field, op, text]) => {
    const v = row[field];
    const want = asValue(text, v);
    if (op === "eq") return v === want || String(v) === text;
    if (typeof v !== "number" || typeof want !== "number") return false;
    return op === "gte" ? v >= want : op === "gt" ? v > want : op === "lte" ? v <= want : v < want;
  };
  const kept = rows.filter((row) => filters.every((f) => test(row, f)));
  if (sorts.length > 0)
    kept.sort((a, b) => {
      for (const [field, dir] of sorts) if (a[field] !== b[field]) return (a[field] < b[field] ? -1 : 1) * dir;
      return 0;
    });
  return { total: kept.length, limit, skip, data: kept.slice(skip, skip + limit) };
}

const listen = (server, host, port) =>
  new Promise((resolveListen, reject) => {
    server.once("error", reject);
    server.listen({ port, host, exclusive: true }, () => {
      server.off("error", reject);
      resolveListen(server.address().port);
    });
  });
const closeServer = (server) =>
  new Promise((r) => {
    server.close(() => r(null));
    server.closeAllConnections?.();
  });

/** Listens on 127.0.0.1 and [::1] at one port (0: one the system chooses, free on both). */
async function listenOnLoopback(handler, port) {
  for (let attempt = 0; ; attempt++) {
    const v4 = createServer(handler);
    let chosen;
    try {
      chosen = await listen(v4, "127.0.0.1", port);
    } catch (err) {
      throw err.code === "EADDRINUSE" ? new Error(`development service: port ${port} on 127.0.0.1 is already taken`) : err;
    }
    const v6 = createServer(handler);
    try {
      await listen(v6, "::1", chosen);
      return { port: chosen, servers: [v4, v6] };
    } catch (err) {
      // a machine without IPv6 has no [::1] for anyone to take
      if (err.code === "EADDRNOTAVAIL" || err.code === "EAFNOSUPPORT") return { port: chosen, servers: [v4] };
      await closeServer(v4);
      if (err.code !== "EADDRINUSE") throw err;
      if (port !== 0 || attempt >= 20) throw new Error(`development service: port ${chosen} on [::1] is already taken`);
    }
  }
}

/**
 * Starts one service. `port` 0 lets the system choose; `world` is a generated world folder (or
 * null). Answers { port, origin, httpsPort, componentHost, caFile, testEnv, control, close }.
 */
export async function startService({ port = 0, world = null } = {}) {
  const w = world ? loadWorld(world) : null;
  let script = defaults();
  let requests = [];
  let notifications = []; // { headers, body } of every session notification posted
  const crashReports = new Map(); // reportId → { localId, meta, envelope, parts, captures, completed }
  let cloud = cloudState();
  const tokens = new Map(); // token → user id
  const qr = new Map();
  const files = new Map();
  let origin = "";
  let filesOrigin = ""; // where the archives are served (the HTTPS listener when there is one)

  const issueToken = () => {
    const token = `tok_${randomBytes(12).toString("hex")}`;
    tokens.set(token, script.user.id);
    return token;
  };
  const authed = (req) => tokens.has(bearer(req));
  const relay = createRelay({ tokenKnown: (token) => tokens.has(token), appOrigin: () => script.remoteAppOrigin ?? `${origin}/remote-app` });
  // the components announced: the scripted ones, else the world's own (each with its own target)
  const entries = () => script.components?.entries ?? (w?.manifest.entries ?? []).map(({ file: _f, ...row }) => row);
  const worldFile = (key) => {
    const entry = (w?.manifest.entries ?? []).find((e) => e.key === key);
    return entry ? fileInside(w.dir, entry.file) : null;
  };

  function serveFiles(path, res) {
    const key = decodeURIComponent(path.slice(7));
    const delay = Math.min(Number(script.filesDelayMs?.[key]) || 0, 30_000);
    if (delay > 0) return void setTimeout(() => serveFileNow(key, res), delay);
    return serveFileNow(key, res);
  }

  function serveFileNow(key, res) {
    const scripted = files.get(key) ?? (key === "update.bin" ? Buffer.from("not a real package") : null);
    if (scripted) return send(res, 200, scripted, { "Content-Type": "application/octet-stream" });
    const file = worldFile(key);
    return file ? sendFile(res, file, "application/octet-stream") : send(res, 404, { error: "not found" });
  }

  function gamedb(path, url, res) {
    const rest = path.slice("/gamedb/".length);
    if (["worlds", "map-positions", "sub-areas", "recoltables2"].includes(rest)) return send(res, 200, queryRows(w?.table(rest) ?? [], url.searchParams));
    if (/^img\/(maps\/1\/\d+\.jpg|worlds\/\d+\/[\d.]+\/\d+\.jpg)$/.test(rest)) {
      // map pictures served like a server without CORS headers, when scripted so
      if (script.mapPicturesCors === false && rest.startsWith("img/maps/")) for (const h of res.getHeaderNames()) if (h.startsWith("access-control-")) res.removeHeader(h);
      const file = fileInside(w?.gamedb, rest);
      return file ? sendFile(res, file) : send(res, 404, { error: "not found" });
    }
    return send(res, 404, { error: "not found" });
  }

  /** The cloud copies: documents guarded by their tags (If-Match, If-None-Match, 304, 412), settings by entry. */
  function cloudCopy(req, path, payload, res) {
    const quoted = (tag) => (tag ? `"${tag}"` : null);
    const refusal = req.method === "PUT" ? script.cloudRefusals?.[path]?.shift() : undefined;
    if (refusal) return send(res, refusal.status, { error: refusal.error ?? "refused", ...(refusal.limit === undefined ? {} : { limit: refusal.limit }) });
    if (path === "/api/user/settings") {
      if (req.method !== "GET") return send(res, 405, { error: "method not allowed" });
      if (!cloud.settings) return send(res, 404, { error: "not_found" });
      if (req.headers["if-none-match"] === quoted(cloud.settings.etag)) return send(res, 304);
      return send(res, 200, cloud.settings);
    }
    if (path === "/api/user/settings/entries") {
      if (req.method !== "PUT" || !payload || typeof payload !== "object") return send(res, 400, { error: "invalid_payload" });
      return send(res, 200, { rejected: cloud.applyEntries(payload) });
    }
    const kind = path === "/api/user/sequences" ? "sequences" : "circuits";
    const doc = cloud.docs[kind];
    const included = kind === "circuits" && script.dungeonSchedulesIncluded !== false;
    if (req.method === "GET") {
      if (doc && req.headers["if-none-match"] === quoted(doc.etag)) return send(res, 304);
      const body = doc?.body ?? {};
      if (kind === "sequences") return send(res, 200, { etag: doc?.etag ?? null, sequences: body.sequences ?? [] });
      return send(res, 200, { etag: doc?.etag ?? null, circuits: body.circuits ?? [], ...(included ? { dungeonSchedulesIncluded: true, dungeonSchedules: body.dungeonSchedules ?? [] } : {}) });
    }
    if (req.method !== "PUT") return send(res, 405, { error: "method not allowed" });
    if (!payload || typeof payload !== "object" || !Array.isArray(payload[kind])) return send(res, 400, { error: "invalid_payload" });
    const ifMatch = req.headers["if-match"];
    if (ifMatch !== undefined && ifMatch !== quoted(doc?.etag)) return send(res, 412, { currentEtag: doc?.etag ?? null });
    if (kind === "sequences") {
      cloud.docs.sequences = { etag: cloud.newTag(), body: { sequences: payload.sequences } };
      const sent = new Set(payload.sequences.map((s) => s?.sequenceId));
      const rejected = (script.sequencesRejected ?? []).filter((r) => sent.has(r.sequenceId));
      return send(res, 200, { etag: cloud.docs.sequences.etag, count: payload.sequences.length - rejected.length, rejected });
    }
    const carried = included && Array.isArray(payload.dungeonSchedules);
    cloud.docs.circuits = { etag: cloud.newTag(), body: { circuits: payload.circuits, ...(carried ? { dungeonSchedules: payload.dungeonSchedules } : {}) } };
    return send(res, 200, { etag: cloud.docs.circuits.etag, dungeonSchedulesIncluded: carried });
  }

  async function handle(req, res) {
    const url = new URL(req.url, origin);
    const path = url.pathname;
    const cors = {
      "Access-Control-Allow-Origin": req.headers.origin ?? "*",
      "Access-Control-Allow-Headers": "Authorization, Content-Type, If-Match, If-None-Match, x-device-id, x-notification-retry, x-notification-no-phone",
      "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE, OPTIONS",
      "Access-Control-Expose-Headers": "set-auth-token, ETag",
    };
    for (const [k, v] of Object.entries(cors)) res.setHeader(k, v);
    if (req.method === "OPTIONS") return send(res, 204);
    const part = req.method === "PUT" ? path.match(/^\/api\/crash-report\/([\w-]{1,64})\/part\/(\d{1,4})$/) : null;
    // a report's part is recorded by its size and digest, not as text
    const raw = part ? await readRaw(req) : null;
    const payload = raw ? { bytes: raw.length, sha256: sha256(raw) } : req.method === "POST" || req.method === "PUT" ? await readBody(req) : null;
    if (!path.startsWith("/__control")) requests.push({ method: req.method, path, query: Object.fromEntries(url.searchParams), auth: bearer(req) ? "bearer" : null, deviceId: req.headers["x-device-id"] ?? null, body: payload });

    // control API
    if (path === "/__control/reset") {
      script = defaults();
      requests = [];
      notifications = [];
      crashReports.clear();
      cloud = cloudState();
      tokens.clear();
      qr.clear();
      relay.reset();
      return send(res, 200, { ok: true });
    }
    if (path === "/__control/script") {
      script = { ...script, ...(payload ?? {}) };
      for (const f of payload?.files ?? []) files.set(f.name, Buffer.from(f.base64, "base64"));
      return send(res, 200, script);
    }
    if (path === "/__control/requests") return send(res, 200, requests);
    if (path === "/__control/notifications") return send(res, 200, notifications);
    if (path === "/__control/crash-reports") return send(res, 200, [...crashReports.values()]);
    if (path === "/__control/token") return send(res, 200, { token: issueToken() });
    // the cloud copies as they are; a POST { kind, document } replaces one as another computer
    if (path === "/__control/cloud") {
      if (payload && typeof payload === "object" && ["sequences", "circuits", "settings"].includes(payload.kind)) cloud.replace(payload.kind, payload.document);
      return send(res, 200, { sequences: cloud.docs.sequences, circuits: cloud.docs.circuits, settings: cloud.settings });
    }
    if (path === "/__control/approve-qr") {
      for (const rec of qr.values()) rec.approved = true;
      return send(res, 200, { ok: true });
    }

    // remote control: the relay's state, scripted closes, a phone's pairing request
    if (path.startsWith("/__control/remote")) return relay.control(path, payload, res, send);
    if (path.startsWith("/api/remote/") || path === "/api/user/remote-leaving") {
      if (!authed(req)) return send(res, 401, { error: "unauthorized" });
      return relay.http(req.method, path, url, payload, res, send);
    }

    // the game database and the item icons
    if (path.startsWith("/gamedb/")) return gamedb(path, url, res);
    const icon = path.match(/^\/api\/desktop\/item-icons\/([^/]+)$/);
    if (icon) {
      const file = /^[\w.-]+$/.test(icon[1]) ? fileInside(w && join(w.gamedb, "item-icons"), icon[1]) : null;
      return file ? sendFile(res, file, "image/webp") : send(res, 404, { error: "not found" });
    }

    // status, news, update
    if (path === "/api/status") return send(res, 200, script.status);
    if (path === "/api/news") return send(res, 200, { items: script.news });
    if (path.startsWith("/api/desktop/update/")) {
      if (!script.update) return send(res, 204);
      const packageUrl = script.update.url ?? `${origin}/files/update.bin`;
      return send(res, 200, {
        version: script.update.version,
        notes: script.update.notes ?? "",
        pub_date: new Date().toISOString(),
        platforms: { [path.split("/")[4]]: { signature: script.update.signature, url: packageUrl } },
        url: packageUrl,
        signature: script.update.signature,
      });
    }
    if (path.startsWith("/files/")) return serveFiles(path, res);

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
      const rec = { sessionId, pollSecret: randomBytes(8).toString("hex"), verifyUrl: `${origin}/auth/qr/verify/${sessionId}`, expiresAt: new Date(Date.now() + 300_000).toISOString(), approved: false };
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
    if (path === "/api/auth/list-accounts") return authed(req) ? send(res, 200, [{ providerId: "google" }, ...(script.discordLinked ? [{ providerId: "discord" }] : [])]) : send(res, 401, { message: "unauthorized" });
    if (path === "/api/auth/list-sessions") {
      if (!authed(req)) return send(res, 401, { message: "unauthorized" });
      const now = new Date().toISOString();
      return send(res, 200, [{ id: "cur", token: bearer(req), userAgent: req.headers["user-agent"], city: "Lyon", country: "FR", ipAddress: "127.0.0.1", createdAt: now, updatedAt: now }, ...script.sessions]);
    }
    if (path === "/api/auth/revoke-session") return send(res, 200, { success: true });
    if (path === "/api/me") {
      if (!authed(req)) return send(res, 401, { error: "unauthorized" });
      const profile = { role: script.user.role, notificationChoices: script.notificationChoices, ...(script.featureSwitches == null ? {} : { featureSwitches: script.featureSwitches }) };
      return send(res, 200, { user: { name: script.user.name, image: script.user.image }, profile });
    }

    // components: every entry keeps its own target ("universal" for data, the platform's for code)
    const comp = path.match(/^\/api\/user\/components\/([^/]+)(\/urls)?$/);
    if (comp) {
      if (!authed(req)) return send(res, 401, { error: "unauthorized" });
      const target = decodeURIComponent(comp[1]);
      const listed = entries().map((e) => ({ ...e, target: e.target ?? target }));
      if (!comp[2]) return send(res, 200, { components: listed.map((e) => ({ ...e, url: "" })) });
      const keys = payload?.keys ?? [];
      return send(res, 200, { components: listed.filter((e) => keys.includes(e.key)).map((e) => ({ ...e, url: `${filesOrigin}/files/${encodeURIComponent(e.key)}` })) });
    }

    if (path === "/api/user/session-notifications" && req.method === "POST") {
      if (!authed(req)) return send(res, 401, { error: "unauthorized" });
      const statuses = script.notificationStatuses;
      const status = statuses[Math.min(notifications.length, statuses.length - 1)] ?? 200;
      const h = req.headers;
      notifications.push({ status, headers: { deviceId: h["x-device-id"] ?? null, retry: h["x-notification-retry"] ?? null, noPhone: h["x-notification-no-phone"] ?? null }, body: payload });
      return send(res, status, status < 300 ? { ok: true } : { error: "refused" });
    }
    // statistics uploads: recorded with the other requests, answered with the scripted status
    if ((path === "/api/user/bot-sessions" || path === "/api/user/auction-sales-days") && req.method === "PUT") {
      if (!authed(req)) return send(res, 401, { error: "unauthorized" });
      const status = script.statsUploadStatus;
      return send(res, status, status < 300 ? { ok: true } : { error: "refused" });
    }
    // the settings screen: dedicated addresses, notification choices, the Discord link
    if (path === "/api/user/dedicated-ips" && req.method === "GET") {
      if (!authed(req)) return send(res, 401, { error: "unauthorized" });
      return send(res, 200, dedicatedIpsAnswer(script.dedicatedIps));
    }
    if (path === "/api/user/notifications" && req.method === "PUT") {
      if (!authed(req)) return send(res, 401, { error: "unauthorized" });
      const statuses = script.notificationSaveStatuses;
      const done = requests.filter((r) => r.path === path).length - 1;
      const status = statuses[Math.min(done, statuses.length - 1)] ?? 200;
      if (status >= 300) return send(res, status, { error: "refused" });
      script.notificationChoices = { ...script.notificationChoices, ...(payload?.patch ?? {}) };
      return send(res, 200, { choices: script.notificationChoices });
    }
    if (path === "/api/user/discord/unlink" && req.method === "POST") {
      if (!authed(req)) return send(res, 401, { error: "unauthorized" });
      script.discordLinked = false;
      return send(res, 200, { success: true });
    }
    if (path === "/api/user/login-code" && req.method === "POST") {
      if (!authed(req)) return send(res, 401, { error: "unauthorized" });
      return send(res, 200, { loginCode: randomBytes(12).toString("hex") });
    }
    if (path === "/api/user/sequences" || path === "/api/user/circuits" || path === "/api/user/settings" || path === "/api/user/settings/entries") {
      if (!authed(req)) return send(res, 401, { error: "unauthorized" });
      return cloudCopy(req, path, payload, res);
    }
    if (path === "/api/report" && req.method === "POST") return send(res, 200, { ok: true, id: randomUUID() });

    // crash reports: the question, then start, parts, captures and completion
    if (path.startsWith("/api/crash-report")) {
      if (!authed(req)) return send(res, 401, { error: "unauthorized" });
      if (path === "/api/crash-report/occurrence" && req.method === "POST") {
        const answers = script.occurrenceDecisions;
        const asked = requests.filter((r) => r.path === path).length;
        const answer = answers[Math.min(asked - 1, answers.length - 1)] ?? "send";
        const reply = () => (typeof answer === "number" ? send(res, answer, { error: "scripted" }) : send(res, 200, { decision: answer }));
        const delay = Math.min(Number(script.occurrenceDelayMs) || 0, 30_000);
        return void (delay > 0 ? setTimeout(reply, delay) : reply());
      }
      if (path === "/api/crash-report" && req.method === "POST") {
        const reportId = `r_${randomBytes(6).toString("hex")}`;
        if (crashReports.size >= MAX_CRASH_REPORTS) crashReports.delete(crashReports.keys().next().value);
        crashReports.set(reportId, { reportId, localId: payload?.localId ?? null, meta: payload?.meta ?? null, envelope: payload?.envelope ?? null, parts: {}, captures: null, completed: false });
        const delay = Math.min(Number(script.crashReportDelayMs) || 0, 30_000);
        return void setTimeout(() => send(res, 200, { reportId }), delay);
      }
      const at = path.match(/^\/api\/crash-report\/([\w-]{1,64})\/(part\/\d{1,4}|captures|complete)$/);
      const report = at && crashReports.get(at[1]);
      if (!report) return send(res, 404, { error: "unknown report" });
      if (part) {
        report.parts[part[2]] = payload;
        return send(res, 200, { ok: true });
      }
      if (at[2] === "captures" && req.method === "PUT") {
        report.captures = payload;
        return send(res, 200, { ok: true });
      }
      if (at[2] === "complete" && req.method === "POST") {
        report.completed = true;
        return send(res, 200, { issueUrl: `${origin}/issues/${report.reportId}` });
      }
      return send(res, 405, { error: "method not allowed" });
    }
    return send(res, 404, { error: "not found" });
  }

  const handler = (req, res) => {
    handle(req, res).catch((err) => {
      if (!res.headersSent) send(res, err.status ?? 500, { error: String(err.message ?? err) });
      else res.destroy();
    });
  };
  const { port: chosen, servers } = await listenOnLoopback(handler, port);
  origin = `http://127.0.0.1:${chosen}`;
  for (const server of servers) server.on("upgrade", (req, socket, head) => relay.upgrade(req, socket, head));
  filesOrigin = origin;

  // the archives over HTTPS, named by the first host of the world's certificate
  let httpsPort = null;
  let componentHost = null;
  if (w?.tls) {
    const cert = readFileSync(w.tls.cert);
    // the world names its hosts; else the certificate's first name
    componentHost = w.manifest.facts?.hosts?.[0] ?? (new X509Certificate(cert).subjectAltName ?? "").match(/DNS:([^,\s]+)/)?.[1] ?? null;
    const secure = createHttpsServer({ cert, key: readFileSync(w.tls.key) }, (req, res) => {
      const path = new URL(req.url, "https://files.invalid").pathname;
      if (req.method === "GET" && path.startsWith("/files/")) return serveFiles(path, res);
      send(res, 404, { error: "not found" });
    });
    try {
      httpsPort = await listen(secure, "127.0.0.1", 0);
    } catch (err) {
      await Promise.all(servers.map(closeServer));
      throw err;
    }
    servers.push(secure);
    if (componentHost) filesOrigin = `https://${componentHost}:${httpsPort}`;
  }

  const service = {
    port: chosen,
    origin,
    httpsPort,
    componentHost,
    caFile: w?.tls?.ca ?? null,
    world: w,
    /** The variables that point a non-release application at this service. */
    testEnv() {
      return {
        PELLMORA_TEST_SERVICE_ORIGIN: origin,
        ...(componentHost ? { PELLMORA_TEST_RESOLVE: `${componentHost}:${httpsPort}:127.0.0.1` } : {}),
        ...(service.caFile ? { PELLMORA_TEST_CA_FILE: service.caFile } : {}),
      };
    },
    /** The control interface: GET without a body, POST with one. */
    async control(path, body) {
      const r = await fetch(`${origin}/__control/${path}`, { method: body === undefined ? "GET" : "POST", body: body === undefined ? undefined : JSON.stringify(body) });
      return r.json();
    },
    close: () => {
      relay.close();
      return Promise.all(servers.map(closeServer)).then(() => undefined);
    },
  };
  return service;
}

// node mock-service.mjs [--port N] [--world DIR] [--write-env FILE]: one service until SIGTERM;
// the env file receives the variables that point the application at it.
if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  const option = (name) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : undefined;
  };
  const port = Number(option("--port") ?? process.env.PM_MOCK_PORT ?? 3001);
  startService({ port, world: option("--world") ?? null }).then(
    (s) => {
      const envFile = option("--write-env");
      if (envFile) writeFileSync(envFile, Object.entries(s.testEnv()).map(([k, v]) => `${k}=${v}\n`).join(""), { mode: 0o600 });
      console.log(`development service on ${s.origin}${s.httpsPort ? ` (archives on https://${s.componentHost}:${s.httpsPort})` : ""}`);
    },
    (err) => {
      console.error(String(err.message ?? err));
      process.exit(1);
    },
  );
  const stop = () => process.exit(0);
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
}
