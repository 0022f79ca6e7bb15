// The development service's remote-control relay: the desktop's socket (authenticated by an
// issued token, ping → pong, "watchers" and "pairings" notices, closes a test scripts), the phone
// socket a test drives (its commands go to the desktop; results, views and catalogs come back),
// the pairing requests and the goodbye the backend posts at quit. Frames are bounded.
import { randomBytes } from "node:crypto";
import { WebSocketServer } from "ws";

/** The largest frame either side may send (a desktop frame is at most 262,144 characters). */
export const MAX_FRAME_BYTES = 1024 * 1024;
/** What the relay keeps of the desktop's frames and the phones' answers. */
const MAX_KEPT = 2000;
const PAIRING_MAX = 3;
const CODE_TTL_MS = 300_000;
const REQUEST_TTL_MS = 120_000;
const SCRIPTED_CLOSES = new Set([1009, 1013, 4401, 4403, 4404, 4408, 4409]);

const keep = (list, item) => {
  list.push(item);
  if (list.length > MAX_KEPT) list.splice(0, list.length - MAX_KEPT);
};

export function createRelay({ tokenKnown, appOrigin }) {
  const wss = new WebSocketServer({ noServer: true, maxPayload: MAX_FRAME_BYTES });
  let state = fresh();
  function fresh() {
    return {
      desktop: null, // { ws, deviceId }
      desktopFrames: [], // every frame the desktop sent, parsed (auth tokens left out)
      desktopCloses: [], // close codes of desktop sockets
      connections: 0, // desktop sockets accepted
      phones: new Set(),
      codes: new Map(), // code → { secret, deviceId, expiresAt }
      requests: new Map(), // id → request
      pairings: new Map(), // id → device
      leaving: [],
      lastView: null,
      lastCatalog: null,
    };
  }

  const sendTo = (ws, frame) => {
    if (ws && ws.readyState === ws.OPEN) ws.send(JSON.stringify(frame));
  };
  const notifyWatchers = () => sendTo(state.desktop?.ws, { type: "watchers", count: state.phones.size });

  function onDesktop(ws) {
    state.connections += 1;
    let authed = null;
    const authTimer = setTimeout(() => ws.close(4401), 10_000);
    ws.on("message", (data, isBinary) => {
      if (isBinary) return;
      let frame;
      try {
        frame = JSON.parse(data.toString("utf8"));
      } catch {
        return;
      }
      if (!frame || typeof frame !== "object") return;
      if (!authed) {
        if (frame.type !== "auth" || typeof frame.token !== "string" || !tokenKnown(frame.token) || typeof frame.deviceId !== "string" || !frame.deviceId) return ws.close(4401);
        clearTimeout(authTimer);
        authed = { ws, deviceId: frame.deviceId.slice(0, 256) };
        // another socket of this computer gives way
        if (state.desktop && state.desktop.ws !== ws) state.desktop.ws.close(4409);
        state.desktop = authed;
        keep(state.desktopFrames, { type: "auth", deviceId: authed.deviceId });
        notifyWatchers();
        return;
      }
      keep(state.desktopFrames, frame);
      if (frame.type === "ping") return sendTo(ws, { type: "pong" });
      // the latest view and catalog wait for the phones that connect later
      if (frame.type === "view") state.lastView = frame;
      if (frame.type === "catalog") state.lastCatalog = frame;
      if (frame.type === "view" || frame.type === "catalog" || frame.type === "result") for (const phone of state.phones) sendTo(phone, frame);
    });
    ws.on("close", (code) => {
      clearTimeout(authTimer);
      keep(state.desktopCloses, code);
      if (state.desktop?.ws === ws) state.desktop = null;
    });
    ws.on("error", () => {});
  }

  function onPhone(ws, device) {
    state.phones.add(ws);
    const paired = state.pairings.get(device);
    if (paired) paired.online = true;
    if (state.lastView) sendTo(ws, state.lastView);
    if (state.lastCatalog) sendTo(ws, state.lastCatalog);
    notifyWatchers();
    ws.on("message", (data, isBinary) => {
      if (isBinary) return;
      let frame;
      try {
        frame = JSON.parse(data.toString("utf8"));
      } catch {
        return;
      }
      if (frame && frame.type === "command") sendTo(state.desktop?.ws, frame);
    });
    ws.on("close", () => {
      state.phones.delete(ws);
      if (paired) paired.online = false;
      notifyWatchers();
    });
    ws.on("error", () => {});
  }

  const reject = (socket, status) => {
    socket.write(`HTTP/1.1 ${status} Refused\r\nConnection: close\r\n\r\n`);
    socket.destroy();
  };

  const visibleRequests = () => [...state.requests.values()].filter((r) => r.expiresAt > Date.now()).map(({ deviceId: _d, ...r }) => ({ ...r, expiresAt: new Date(r.expiresAt).toISOString() }));

  return {
    upgrade(req, socket, head) {
      const url = new URL(req.url ?? "/", "http://relay.invalid");
      if (url.pathname === "/api/remote/ws/desktop") return wss.handleUpgrade(req, socket, head, onDesktop);
      if (url.pathname === "/api/remote/ws/phone") {
        const device = url.searchParams.get("device") ?? "";
        if (!state.pairings.has(device)) return reject(socket, 403);
        return wss.handleUpgrade(req, socket, head, (ws) => onPhone(ws, device));
      }
      reject(socket, 404);
    },

    /** The web-service requests of remote control (the caller checked the bearer token). */
    http(method, path, url, body, res, send) {
      if (path === "/api/user/remote-leaving" && method === "POST") {
        state.leaving.push({ at: Date.now() });
        return send(res, 200, { ok: true });
      }
      if (path === "/api/remote/pairing-code" && method === "POST") {
        if (state.pairings.size >= PAIRING_MAX) return send(res, 409, { error: "too_many_pairings" });
        const code = String(100000 + (randomBytes(4).readUInt32BE(0) % 900000));
        const entry = { secret: randomBytes(12).toString("hex"), deviceId: typeof body?.deviceId === "string" ? body.deviceId : "", expiresAt: Date.now() + CODE_TTL_MS };
        state.codes.set(code, entry);
        return send(res, 200, { code, secret: entry.secret, expiresAt: new Date(entry.expiresAt).toISOString(), appOrigin: appOrigin() });
      }
      if (path === "/api/remote/pair-requests" && method === "GET") return send(res, 200, { requests: visibleRequests() });
      const decision = path.match(/^\/api\/remote\/pair-requests\/([\w-]{1,64})\/decision$/);
      if (decision && method === "POST") {
        const request = state.requests.get(decision[1]);
        if (!request) return send(res, 404, { error: "unknown_request" });
        state.requests.delete(request.id);
        if (body?.approve === true) {
          const id = `p_${randomBytes(6).toString("hex")}`;
          state.pairings.set(id, { id, label: request.label, client: request.client, city: request.city, country: request.country, createdAt: new Date().toISOString(), lastUsedAt: null, online: false });
          request.pairingId = id;
          sendTo(state.desktop?.ws, { type: "pairings" });
        }
        state.decided = [...(state.decided ?? []), { ...request, approve: body?.approve === true }].slice(-50);
        return send(res, 200, { ok: true });
      }
      if (path === "/api/remote/pairings" && method === "GET") return send(res, 200, { pairings: [...state.pairings.values()] });
      const pairing = path.match(/^\/api\/remote\/pairings\/([\w-]{1,64})$/);
      if (pairing && method === "DELETE") {
        state.pairings.delete(pairing[1]);
        sendTo(state.desktop?.ws, { type: "pairings" });
        return send(res, 200, { ok: true });
      }
      return send(res, 404, { error: "not found" });
    },

    /** /__control/remote…: the relay's record, a scripted close, a request filed as a phone would. */
    control(path, body, res, send) {
      if (path === "/__control/remote") {
        return send(res, 200, {
          connected: !!state.desktop,
          connections: state.connections,
          deviceId: state.desktop?.deviceId ?? null,
          desktopFrames: state.desktopFrames,
          desktopCloses: state.desktopCloses,
          phones: state.phones.size,
          pairings: [...state.pairings.values()],
          decided: state.decided ?? [],
          leaving: state.leaving,
        });
      }
      if (path === "/__control/remote-close") {
        const code = Number(body?.code);
        if (!SCRIPTED_CLOSES.has(code)) return send(res, 400, { error: "unknown close code" });
        if (!state.desktop) return send(res, 409, { error: "no desktop connected" });
        state.desktop.ws.close(code);
        return send(res, 200, { ok: true });
      }
      if (path === "/__control/remote-pair-request") {
        const text = (v, max) => (typeof v === "string" ? v.slice(0, max) : null);
        const id = `r_${randomBytes(6).toString("hex")}`;
        const request = { id, label: text(body?.label, 100) ?? "Téléphone", client: text(body?.client, 20), city: text(body?.city, 200), country: text(body?.country, 8), expiresAt: Date.now() + (Number(body?.ttlMs) > 0 ? Math.min(Number(body.ttlMs), REQUEST_TTL_MS) : REQUEST_TTL_MS) };
        state.requests.set(id, request);
        return send(res, 200, { id });
      }
      if (path === "/__control/remote-pairing-of") {
        const decided = (state.decided ?? []).find((r) => r.id === body?.requestId);
        return send(res, 200, { pairingId: decided?.pairingId ?? null });
      }
      return send(res, 404, { error: "not found" });
    },

    reset() {
      state.desktop?.ws.close(1001);
      for (const p of state.phones) p.close(1001);
      state = fresh();
    },
    close() {
      for (const c of wss.clients) c.terminate();
      wss.close();
    },
  };
}
