// Opens the statistics overlay; the overlay and its store load on demand, outside the boot.
import { entityActions } from "../mapscreen/slots";
import type { ContextType } from "./store";

export function openStats(sourceFile: string | null, name: string, type: ContextType, sessionId: string | null = null): Promise<void> {
  return import("./store").then((m) => m.openStats(sourceFile, name, type, sessionId));
}

// the catalogue's statistics action opens the route's own statistics
entityActions.statistics = (kind, id, name) => void openStats(`db://${id}`, name, kind);
