// Makes sure every component the service lists for this platform is installed before the map
// screen is first shown: manifest, local probe, signed addresses for the missing ones, installs.
import { backendApi } from "../api/backend";
import { appVersion } from "../api/plugins";
import { API_BASE } from "../config";
import { emitJournalEvent } from "../journal/emit";
import { fetchWithTimeout, getToken } from "../service/http";
import { listen as shellListen, safeUnlisten, type UnlistenFn } from "../shell";

export interface ComponentEntry {
  key: string;
  target: string;
  url: string;
  sha256: string;
  version: string;
  size: number;
}
export class ComponentsSessionError extends Error {
  override name = "ComponentsSessionError";
  constructor(readonly status: number) {
    super(`Session refusée (HTTP ${status})`);
  }
}

export interface BootstrapState {
  status: "checking" | "installing" | "ready" | "error";
  progress: number;
  stepCurrent: number;
  stepTotal: number;
  textKey: string;
  component: string | null;
  sizeLabel: { done: number; total: number } | null;
  errorKind: null | "checking" | "installing" | "session";
}
export const INITIAL_BOOTSTRAP: BootstrapState = { status: "checking", progress: 0, stepCurrent: 0, stepTotal: 0, textKey: "bootstrap.checking", component: null, sizeLabel: null, errorKind: null };

const LABELS: Record<string, string> = {
  "bot-code-v2": "botCode",
  "python-portable": "pythonPortable",
  tesseract: "tesseract",
  "topology-refdata-v2": "topologyRefdata",
  "worldmap-tiles": "worldmapTiles",
  "monster-icons": "monsterIcons",
};
/** The label key of a component, and the fallback text for keys the tables lack. */
export function componentLabel(key: string): { key: string; fallback: string } {
  const name = LABELS[key] ?? key.replace(/-(\w)/g, (_m, c: string) => c.toUpperCase());
  return { key: `bootstrap.component.${name}`, fallback: key.replace(/-/g, " ") };
}

export const readyMarkKey = (version: string | null) => `pellmora.components.ready.v${version ?? "unknown"}`;
export const mib = (bytes: number) => Math.round(bytes / 1024 / 1024);

async function componentsRequest<T>(path: string, body?: unknown): Promise<T> {
  const token = getToken();
  if (!token) throw new ComponentsSessionError(401);
  const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  return fetchWithTimeout(`${API_BASE}${path}`, { method: body === undefined ? "GET" : "POST", headers, body: body === undefined ? undefined : JSON.stringify(body) }, 15_000, async (r) => {
    if (r.status === 401 || r.status === 403) throw new ComponentsSessionError(r.status);
    if (!r.ok) throw new Error(`HTTP ${r.status}`);
    return (await r.json()) as T;
  });
}

type Progress = { key: string; target: string; stage: string; downloadedBytes: number; totalBytes?: number };

export class ComponentBootstrap {
  private generation = 0;
  private running = false;
  state: BootstrapState = INITIAL_BOOTSTRAP;

  constructor(
    private readonly onChange: (s: BootstrapState) => void,
    private readonly storage: Pick<Storage, "getItem" | "setItem"> = localStorage,
    private readonly listen: (event: string, handler: (e: { payload: Progress }) => void) => Promise<UnlistenFn> = shellListen,
  ) {}

  private set(patch: Partial<BootstrapState>, gen: number): boolean {
    if (gen !== this.generation) return false;
    this.state = { ...this.state, ...patch };
    this.onChange(this.state);
    return true;
  }

  /** The account went away or the page is leaving: late answers change nothing. */
  invalidate(): void {
    this.generation++;
    this.running = false;
    if (this.state.errorKind) this.set({ errorKind: null }, this.generation);
  }

  async run(): Promise<void> {
    if (this.running) return;
    this.running = true;
    const gen = ++this.generation;
    const live = () => gen === this.generation;
    try {
      this.set({ ...INITIAL_BOOTSTRAP }, gen);
      const version = await appVersion().catch(() => null);
      const mark = readyMarkKey(version);
      let target: string;
      let manifest: ComponentEntry[];
      let probe: (ComponentEntry & { installed: boolean })[];
      try {
        target = (await backendApi.componentsTarget()) as string;
        const answer = await componentsRequest<{ components?: ComponentEntry[] }>(`/user/components/${encodeURIComponent(target)}`);
        manifest = answer.components ?? [];
        if (manifest.length === 0) throw new Error("manifeste sans composant pour cette cible");
        if (!manifest.some((c) => c.key === "bot-code-v2")) throw new Error("manifeste sans le code du bot pour cette cible");
        probe = (await backendApi.probeComponents(manifest.map((c) => ({ ...c, url: "" })))) as typeof probe;
      } catch (err) {
        if (!live()) return;
        if (err instanceof ComponentsSessionError) {
          console.warn("[components] Session refusée par le serveur :", err.message);
          this.set({ status: "error", errorKind: "session" }, gen);
        } else if (this.storage.getItem(mark) === "true") {
          this.set({ status: "ready", progress: 100 }, gen);
        } else {
          console.warn("[components] Vérification échouée :", err);
          emitJournalEvent("componentsFailed");
          this.set({ status: "error", errorKind: "checking" }, gen);
        }
        return;
      }
      if (!live()) return;
      const missing = probe.filter((r) => !r.installed).map((r) => r.key);
      if (missing.length === 0) {
        this.storage.setItem(mark, "true");
        this.set({ status: "ready", progress: 100, stepCurrent: 0, stepTotal: 0 }, gen);
        return;
      }
      let entries: ComponentEntry[];
      try {
        const [deviceId, appVer] = await Promise.all([backendApi.getDeviceId().catch(() => null), appVersion().catch(() => null)]);
        const body: Record<string, unknown> = { keys: missing };
        if (deviceId) body.deviceId = deviceId;
        if (appVer) body.appVersion = appVer;
        const answer = await componentsRequest<{ components?: ComponentEntry[] }>(`/user/components/${encodeURIComponent(target)}/urls`, body);
        entries = missing.map((key) => {
          const found = (answer.components ?? []).find((c) => c.key === key);
          if (!found) throw new Error("adresses manquantes dans la remise");
          return found;
        });
        for (const e of entries) {
          const m = manifest.find((c) => c.key === e.key && c.target === e.target);
          if (!m || m.sha256 !== e.sha256 || m.size !== e.size) throw new Error(`remise incohérente avec le manifeste (${e.key})`);
        }
      } catch (err) {
        if (!live()) return;
        console.warn("[components] Remise des adresses échouée :", err);
        const session = err instanceof ComponentsSessionError;
        if (!session) emitJournalEvent("componentsFailed");
        this.set({ status: "error", errorKind: session ? "session" : "checking" }, gen);
        return;
      }
      await this.install(entries, mark, gen);
    } finally {
      if (gen === this.generation) this.running = false;
    }
  }

  private async install(entries: ComponentEntry[], mark: string, gen: number): Promise<void> {
    const total = entries.reduce((s, e) => s + e.size, 0);
    let done = 0;
    let current: string | null = null;
    this.set({ status: "installing", stepTotal: entries.length }, gen);
    const stop = await this.listen("components:progress", (e) => {
      const p = e.payload;
      if (gen !== this.generation || p.key !== current) return;
      if (p.stage === "extracting" || p.stage === "installing") this.set({ textKey: "bootstrap.installing", sizeLabel: null }, gen);
      else if (p.stage === "downloading") {
        const downloaded = p.downloadedBytes;
        this.set(
          {
            progress: total === 0 ? 0 : Math.round((Math.min(done + downloaded, total) / total) * 100),
            textKey: "bootstrap.downloading",
            sizeLabel: { done: mib(downloaded), total: mib(p.totalBytes ?? 0) },
          },
          gen,
        );
      }
    }).catch(() => undefined);
    try {
      for (const [i, entry] of entries.entries()) {
        if (gen !== this.generation) return;
        current = entry.key;
        this.set({ stepCurrent: i + 1, textKey: "bootstrap.downloading", component: entry.key, sizeLabel: null }, gen);
        const send = () => (entry.key === "topology-refdata-v2" ? backendApi.installTopologyRefdata(entry) : backendApi.installComponent(entry));
        try {
          await send();
        } catch (err) {
          if (!String(err).includes("SHA256 mismatch")) throw err;
          await send();
        }
        done += entry.size;
      }
      if (gen !== this.generation) return;
      this.storage.setItem(mark, "true");
      emitJournalEvent("componentsInstalled", { count: entries.length });
      this.set({ status: "ready", progress: 100, stepCurrent: entries.length }, gen);
    } catch (err) {
      if (gen !== this.generation) return;
      console.warn("[components] Installation échouée :", err);
      emitJournalEvent("componentsFailed");
      this.set({ status: "error", errorKind: "installing" }, gen);
    } finally {
      await safeUnlisten(stop);
    }
  }
}
