// Whether the game launcher and the game go through a proxy: the backend's route readings, the
// bot's view of the game connection, their combination, and the views the proxy tab shows.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { useBotStore } from "../bot/store";
import { listen } from "../shell";
import { startDedicatedIpAlerts } from "./dedicatedIps";

export type Route = "closed" | "idle" | "proxy" | "direct" | "unknown";
export type BotRoute = "direct" | "proxy" | "unknown";
export type Protocol = "socks5" | "http";
export type View = "on" | "off" | "waiting" | "unverifiable" | "closed";
export type Summary = View | "partial";
export interface Endpoint {
  host: string;
  port: number;
  protocol: Protocol | null;
}

export interface RouteState {
  launcher: Route | null;
  launcherTool: string | null;
  launcherHadProxy: boolean;
  gameNative: Route | null;
  gameTool: string | null;
  gameBot: BotRoute | null;
  route: Route | null;
  protocol: Protocol | null;
  endpoint: Endpoint | null;
  hadProxy: boolean;
}

export const initialRoutes = (): RouteState => ({
  launcher: null, launcherTool: null, launcherHadProxy: false, gameNative: null, gameTool: null, gameBot: null,
  route: null, protocol: null, endpoint: null, hadProxy: false,
});

const ROUTES: readonly string[] = ["closed", "idle", "proxy", "direct", "unknown"];
const isRoute = (v: unknown): v is Route => typeof v === "string" && ROUTES.includes(v);
const protocolOf = (v: unknown): Protocol | null => (v === "socks5" || v === "http" ? v : null);
const tool = (v: unknown): string | null => (typeof v === "string" && v.length > 0 ? v.slice(0, 64) : null);

/** Both null: null; native closed: closed; either proxy: proxy; either direct: direct; native idle: idle. */
export function combineRoute(native: Route | null, bot: BotRoute | null): Route | null {
  if (native === null && bot === null) return null;
  if (native === "closed") return "closed";
  if (native === "proxy" || bot === "proxy") return "proxy";
  if (native === "direct" || bot === "direct") return "direct";
  if (native === "idle") return "idle";
  return "unknown";
}

/** A host of 1..253 characters and a port 1..65535, or null. */
export function validEndpoint(host: unknown, port: unknown, protocol: unknown): Endpoint | null {
  if (typeof host !== "string" || host.length === 0 || host.length > 253) return null;
  if (typeof port !== "number" || !Number.isInteger(port) || port < 1 || port > 65535) return null;
  return { host, port, protocol: protocolOf(protocol) };
}

/** The bot's `bot:game_route` laid over the state. */
export function applyBotRoute(s: RouteState, p: unknown): RouteState {
  const e = p && typeof p === "object" ? (p as Record<string, unknown>) : {};
  if (e.route !== "direct" && e.route !== "proxy" && e.route !== "unknown") return s;
  const next: RouteState = { ...s, gameBot: e.route };
  next.route = combineRoute(next.gameNative, next.gameBot);
  if (e.route === "proxy") {
    next.protocol = protocolOf(e.protocol);
    const ep = validEndpoint(e.host, e.port, e.protocol);
    if (ep) {
      const same = s.endpoint && s.endpoint.host === ep.host && s.endpoint.port === ep.port;
      next.endpoint = ep.protocol === null && same ? { ...ep, protocol: s.endpoint!.protocol } : ep;
    }
  } else {
    next.protocol = null;
    if (e.route === "direct") next.endpoint = null;
  }
  if (next.route === "proxy") next.hadProxy = true;
  return next;
}

/** The backend's `proxy:routes` (or `get_proxy_routes`) laid over the state. */
export function applyNativeRoutes(s: RouteState, p: unknown): RouteState {
  const e = p && typeof p === "object" ? (p as Record<string, Record<string, unknown> | undefined>) : {};
  const next = { ...s };
  const l = e.launcher;
  if (l && isRoute(l.route)) {
    next.launcher = l.route;
    next.launcherTool = l.route === "proxy" ? tool(l.tool) : null;
    if (l.route === "proxy") next.launcherHadProxy = true;
    else if (l.route === "closed") next.launcherHadProxy = false;
  }
  const g = e.game;
  if (g && isRoute(g.route)) {
    next.gameNative = g.route;
    next.gameTool = g.route === "proxy" ? tool(g.tool) : null;
    if (g.route === "closed") {
      next.gameBot = null;
      next.hadProxy = false;
    }
    if (g.route === "direct") next.endpoint = null;
    next.route = combineRoute(next.gameNative, next.gameBot);
    if (next.route !== "proxy") next.protocol = null;
    if (next.route === "proxy") next.hadProxy = true;
  }
  return next;
}

/** The game went offline: the bot's reading ends with it. */
export const gameEnded = (s: RouteState): RouteState => ({ ...s, gameBot: null, route: combineRoute(s.gameNative, null), protocol: null, hadProxy: false });

export function viewOf(route: Route | null): View {
  switch (route) {
    case "proxy":
      return "on";
    case "closed":
      return "closed";
    case "idle":
      return "waiting";
    case "direct":
      return "off";
    default:
      return "unverifiable";
  }
}

export const gameView = (route: Route | null, gameOffline: boolean): View => (gameOffline && route !== "proxy" && route !== "idle" ? "closed" : viewOf(route));

export function summaryOf(launcher: View, game: View): Summary {
  if ((launcher === "closed") !== (game === "closed")) return launcher === "closed" ? game : launcher;
  if (launcher === "on" && game === "on") return "on";
  if (launcher === "on" || game === "on") return "partial";
  if (launcher === "waiting" || game === "waiting") return "waiting";
  if (launcher === "unverifiable" || game === "unverifiable") return "unverifiable";
  return "off";
}

export const useProxyRouteStore = create<RouteState>(() => initialRoutes());

// one protocol probe per host and port at a time
const probing = new Set<string>();

/** Asks the backend which protocol the game's endpoint speaks when it is not known. */
export function probeEndpoint(): void {
  const ep = useProxyRouteStore.getState().endpoint;
  if (!ep || ep.protocol) return;
  const id = `${ep.host}:${ep.port}`;
  if (probing.has(id)) return;
  probing.add(id);
  backendApi
    .probeProxyProtocol(ep.host, ep.port)
    .then((answer: unknown) => {
      const protocol = protocolOf(answer);
      const now = useProxyRouteStore.getState().endpoint;
      if (protocol && now && now.host === ep.host && now.port === ep.port) useProxyRouteStore.setState({ endpoint: { ...now, protocol } });
    })
    .catch(() => undefined)
    .finally(() => probing.delete(id));
}

export async function readProxyRoutes(): Promise<void> {
  try {
    const answer = await backendApi.getProxyRoutes();
    useProxyRouteStore.setState((s) => applyNativeRoutes(s, answer));
  } catch (err) {
    console.warn("[proxy] lecture de la route du lanceur et de Dofus indisponible :", err);
  }
}

/**
 * Follows the backend's and the bot's route events, the game going offline and the dedicated
 * addresses' alert for as long as the map screen lives.
 */
export function startProxyRoutes(): () => void {
  const stops: (() => void)[] = [startDedicatedIpAlerts()];
  let offline = useBotStore.getState().gameStatus.state === "offline";
  stops.push(
    useBotStore.subscribe((s) => {
      const now = s.gameStatus.state === "offline";
      if (now && !offline) useProxyRouteStore.setState((r) => gameEnded(r));
      offline = now;
    }),
  );
  let stopped = false;
  const keep = (p: Promise<() => void>) => void p.then((u) => (stopped ? u() : stops.push(u))).catch(() => undefined);
  keep(listen("proxy:routes", (e) => useProxyRouteStore.setState((s) => applyNativeRoutes(s, e.payload))));
  keep(
    listen("bot:game_route", (e) => {
      useProxyRouteStore.setState((s) => applyBotRoute(s, e.payload));
      probeEndpoint();
    }),
  );
  void readProxyRoutes();
  return () => {
    stopped = true;
    stops.splice(0).forEach((u) => u());
  };
}
