// The application settings are read, changed and written through one queue, one change at a time,
// so that two changes never overwrite each other; unknown sections are kept as they are.
import { backendApi } from "../api/backend";

export type AppSettingsDoc = Record<string, unknown>;

let queue: Promise<unknown> = Promise.resolve();

/** Runs `change` on the current settings and saves the result (no save when it answers undefined). */
export function updateAppSettings<T = void>(change: (current: AppSettingsDoc) => { next?: AppSettingsDoc; result?: T } | void): Promise<T | undefined> {
  const run = queue.then(async () => {
    const current = ((await backendApi.loadAppSettings()) ?? {}) as AppSettingsDoc;
    const outcome = change(structuredClone(current)) ?? {};
    if (outcome.next) await backendApi.saveAppSettings(outcome.next);
    return outcome.result;
  });
  queue = run.catch(() => undefined);
  return run;
}

/** Reads the settings through the same queue, without writing. */
export const readAppSettings = (): Promise<AppSettingsDoc | undefined> => updateAppSettings((current) => ({ result: current }));
