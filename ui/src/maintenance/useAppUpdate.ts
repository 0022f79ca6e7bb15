// The install driver shared by the update views: check, download with progress, install, restart.
import { useCallback, useRef, useState } from "react";
import { logLine, relaunch, updater, type UpdateInfo } from "../api/plugins";
import { emitJournalEvent } from "../journal/emit";

export type Phase = "idle" | "downloading" | "installing" | "error";
export interface UpdateDriver {
  phase: Phase;
  progress: number;
  downloadedBytes: number;
  totalBytes: number | null;
  error: string | null;
  errorText: string | null;
  errorKind: "notAvailable" | "failed" | null;
  install(): void;
  reset(): void;
}

/** Pauses the account's connections and flushes the cloud copies before the action (filled later). */
export const updateHooks = { flushThenAct: async (act: () => Promise<void>): Promise<void> => act() };

const STEP_TEXTS = {
  check: ["updateFailedAtCheck", "update.installFailed", "update.launch.errorText"],
  download: ["updateFailedAtDownload", "update.installFailed", "update.launch.errorText"],
  setup: ["updateFailedAtSetup", "update.setupFailed", "update.launch.setupErrorText"],
  restart: ["updateFailedAtRestart", "update.restartFailed", "update.launch.restartErrorText"],
} as const;

export function useAppUpdate(t: (k: string) => string): UpdateDriver {
  const [state, setState] = useState<Omit<UpdateDriver, "install" | "reset">>({ phase: "idle", progress: 0, downloadedBytes: 0, totalBytes: null, error: null, errorText: null, errorKind: null });
  const busy = useRef(false);
  const install = useCallback(() => {
    if (busy.current) return;
    busy.current = true;
    setState({ phase: "downloading", progress: 0, downloadedBytes: 0, totalBytes: null, error: null, errorText: null, errorKind: null });
    let step: keyof typeof STEP_TEXTS = "check";
    let info: UpdateInfo | null = null;
    void (async () => {
      try {
        info = await updater.check();
        if (!info) {
          setState((s) => ({ ...s, phase: "error", error: t("update.installNotAvailable"), errorKind: "notAvailable" }));
          return;
        }
        step = "download";
        let total: number | null = null;
        let done = 0;
        const bytesRid = await updater.download(info.rid, (e) => {
          if (e.event === "Started") total = e.data.contentLength ?? null;
          else if (e.event === "Progress") done += e.data.chunkLength;
          else if (e.event === "Finished") {
            if (total !== null) done = total;
            emitJournalEvent("updateDownloaded", { version: info!.version });
          }
          const progress = total ? Math.min(100, Math.round((done / total) * 100)) : 0;
          setState((s) => ({ ...s, downloadedBytes: done, totalBytes: total, progress, phase: e.event === "Finished" ? "installing" : s.phase }));
        });
        setState((s) => ({ ...s, phase: "installing" }));
        await updateHooks.flushThenAct(async () => {
          step = "setup";
          await updater.install(info!.rid, bytesRid);
          step = "restart";
          await relaunch();
        });
      } catch (err) {
        const message = err instanceof Error ? err.message : String(err);
        console.error("[useAppUpdate] install failed", err);
        // this shell checks the signature while downloading: a refused package is a setup failure
        if (step === "download" && /signature/i.test(message)) step = "setup";
        const [code, errorKey, textKey] = STEP_TEXTS[step];
        const version = (info as UpdateInfo | null)?.version;
        emitJournalEvent(code, version ? { version } : undefined, { detail: message });
        logLine(`[mise à jour] échec à l'étape ${step}${version ? ` (${version})` : ""}: ${message}`);
        setState((s) => ({ ...s, phase: "error", error: t(errorKey), errorText: t(textKey), errorKind: "failed" }));
      } finally {
        busy.current = false;
      }
    })();
  }, [t]);
  const reset = useCallback(() => setState({ phase: "idle", progress: 0, downloadedBytes: 0, totalBytes: null, error: null, errorText: null, errorKind: null }), []);
  return { ...state, install, reset };
}

/** Sizes in MiB with one decimal in the interface language; "?" when unknown. */
export const mib1 = (bytes: number | null, locale: string) =>
  bytes === null ? "?" : new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(bytes / 1024 / 1024);
