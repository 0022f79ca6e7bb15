// The key cap of a global shortcut (F7, F8): only in the application's own window, where the keys
// act; a page opened in a browser does not receive them.
import { transportKind } from "../shell";

const keysAct = (): boolean => transportKind() === "native";

export function FnKey({ k }: { k: "F7" | "F8" }) {
  return keysAct() ? <kbd className="kbd">{k}</kbd> : null;
}
