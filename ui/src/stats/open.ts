// Opens the statistics overlay; the overlay and its store load on demand, outside the boot.
import type { ContextType } from "./store";

export function openStats(sourceFile: string | null, name: string, type: ContextType, sessionId: string | null = null): Promise<void> {
  return import("./store").then((m) => m.openStats(sourceFile, name, type, sessionId));
}
