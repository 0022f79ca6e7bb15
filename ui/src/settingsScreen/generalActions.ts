// The general tab's work besides saving: the resolution choices, applying a resolution to the
// game window, and pushing the navigation keys into the game's bindings.
import { backendApi } from "../api/backend";
import { navigationBindings } from "../dofus/navigationBindings";
import { type NavigationSettings, updateAppSettings } from "../settings/appSettings";
import { useSettingsSavedStore } from "../settings/writeStatus";

export interface Size {
  width: number;
  height: number;
}
export interface DisplayChoices {
  recommended: Size | null;
  choices: (Size & { ratio: string | null })[];
  savedTooBig: boolean;
  noSizeFits: boolean;
}

const size = (v: unknown): Size | null => {
  const o = v && typeof v === "object" ? (v as Record<string, unknown>) : null;
  const ok = (n: unknown) => typeof n === "number" && Number.isInteger(n) && n > 0 && n <= 100_000;
  return o && ok(o.width) && ok(o.height) ? { width: o.width as number, height: o.height as number } : null;
};

/** The bot's answer, passed through by the backend; anything malformed is no list. */
export function parseDisplayChoices(v: unknown): DisplayChoices | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  if (!Array.isArray(o.choices)) return null;
  const choices = o.choices.slice(0, 100).flatMap((c) => {
    const s = size(c);
    const ratio = (c as Record<string, unknown>)?.ratio;
    return s ? [{ ...s, ratio: typeof ratio === "string" && ratio.length <= 16 ? ratio : null }] : [];
  });
  return { recommended: size(o.recommended), choices, savedTooBig: o.savedTooBig === true, noSizeFits: o.noSizeFits === true };
}

export const sizeText = (s: Size): string => `${s.width}x${s.height}`;

const choicesInFlight = new Map<string, Promise<DisplayChoices | null>>();
/** The choices for the saved resolution; concurrent asks for the same value share one request. */
export function fetchDisplayChoices(saved: string): Promise<DisplayChoices | null> {
  const running = choicesInFlight.get(saved);
  if (running) return running;
  const run = backendApi
    .computeDisplayResolutions(saved)
    .then(parseDisplayChoices)
    .catch((err: unknown) => {
      console.warn("⚠️ Liste des résolutions indisponible :", err);
      return null;
    })
    .finally(() => choicesInFlight.delete(saved));
  choicesInFlight.set(saved, run);
  return run;
}

export type ResizeStatus = "resized" | "unchanged" | "noWindow" | "failed";
export const resizeStatus = (v: unknown): ResizeStatus => {
  const s = v && typeof v === "object" ? (v as Record<string, unknown>).status : undefined;
  return s === "resized" || s === "unchanged" || s === "noWindow" ? s : "failed";
};

/**
 * One resize of the game window at a time; asks made meanwhile collapse into one that runs after
 * it, with the latest resolution and the largest wait.
 */
export class WindowResizer {
  private running = false;
  private next: { resolution: string; waitSeconds: number | null } | null = null;
  constructor(private readonly apply: (resolution: string, waitSeconds: number | null) => Promise<unknown> = (r, w) => backendApi.applyGameWindowSize(r, w ?? 0)) {}

  request(resolution: string, waitSeconds: number | null = null): Promise<void> {
    const wait = this.next && this.next.waitSeconds !== null && (waitSeconds === null || this.next.waitSeconds > waitSeconds) ? this.next.waitSeconds : waitSeconds;
    this.next = { resolution, waitSeconds: wait };
    return this.running ? Promise.resolve() : this.drain();
  }

  private async drain(): Promise<void> {
    this.running = true;
    try {
      while (this.next) {
        const ask = this.next;
        this.next = null;
        try {
          const status = resizeStatus(await this.apply(ask.resolution, ask.waitSeconds));
          if (status === "failed") console.warn("⚠️ Taille de la fenêtre Dofus non appliquée :", status);
        } catch (err) {
          console.warn("⚠️ Taille de la fenêtre Dofus non appliquée :", err);
        }
      }
    } finally {
      this.running = false;
    }
  }
}

/** Whether the game window may be resized now: bot stopped, no launch pending, game running. */
export const mayResize = (botState: string, launchPending: boolean, gameRunning: boolean): boolean => botState === "stopped" && !launchPending && gameRunning;

export const bindingsSignature = (nav: NavigationSettings): string => JSON.stringify(navigationBindings(nav));

export interface BindingsDeps {
  write: (bindings: unknown) => Promise<unknown>;
  gameRunning: () => Promise<boolean>;
  markSaved: () => void;
  setPendingRestart: () => Promise<unknown>;
}

export const bindingsDeps: BindingsDeps = {
  write: (b) => backendApi.writeDofusBindings(b),
  gameRunning: async () => ((await backendApi.getDofusState().catch(() => null)) as { state?: string } | null)?.state === "running",
  markSaved: () => useSettingsSavedStore.getState().markSaved(),
  setPendingRestart: () => updateAppSettings((s) => (s.dofusSync.pendingRestart ? undefined : { ...s, dofusSync: { pendingRestart: true } })),
};

/**
 * Writes the keys into the game. Only an answer with `success` true counts as saved (the backend
 * answers a refusal as a value); answers whether it was.
 */
export async function pushBindings(nav: NavigationSettings, deps: BindingsDeps = bindingsDeps): Promise<boolean> {
  try {
    const running = await deps.gameRunning();
    const answer = (await deps.write(navigationBindings(nav))) as { success?: unknown; error?: unknown } | null;
    if (!answer || answer.success !== true) {
      console.warn("⚠️ Auto-push navigation → Dofus échoué :", typeof answer?.error === "string" ? answer.error : answer);
      return false;
    }
    deps.markSaved();
    if (running) await deps.setPendingRestart().catch(() => undefined);
    return true;
  } catch (err) {
    console.error("❌ Erreur auto-push navigation → Dofus :", err);
    return false;
  }
}
