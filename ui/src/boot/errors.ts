// Errors before the UI has mounted are shown in the loader (title in red, detail, reload);
// afterwards they are only logged.
import { t } from "../i18n";

export function showInLoader(doc: Document, title: string, detail: string): void {
  console.error(`[GLOBAL] ${title}:`, detail);
  const loader = doc.getElementById("app-loader");
  if (!loader) return;
  loader.classList.remove("hidden");
  const text = doc.getElementById("loader-text");
  if (text) {
    text.textContent = title;
    text.classList.add("error");
  }
  let pre = doc.getElementById("loader-error-detail");
  if (!pre) {
    pre = doc.createElement("pre");
    pre.id = "loader-error-detail";
    const retry = doc.getElementById("loader-retry");
    loader.insertBefore(pre, retry);
  }
  pre.textContent = detail;
  doc.getElementById("loader-retry")?.classList.add("visible");
}

export function installGlobalErrorHandlers(win: Window): void {
  win.addEventListener("error", (e: ErrorEvent) => {
    showInLoader(win.document, t("app.uncaughtError"), `${e.message}\nFichier: ${e.filename}:${e.lineno}:${e.colno}`);
  });
  win.addEventListener("unhandledrejection", (e: PromiseRejectionEvent) => {
    const r: unknown = e.reason;
    const detail = r instanceof Error ? `${r.message}\n${r.stack ?? ""}` : String(r);
    showInLoader(win.document, t("app.unhandledRejection"), detail);
  });
}

/** Keeps the web view's own find bar closed: F3, Ctrl/Meta+F and Ctrl/Meta+G (without Alt). */
export function installFindBarGuard(win: Window): void {
  win.addEventListener(
    "keydown",
    (e: KeyboardEvent) => {
      const key = e.key.toLowerCase();
      const mod = (e.ctrlKey || e.metaKey) && !e.altKey;
      if (e.key === "F3" || (mod && (key === "f" || key === "g"))) {
        e.preventDefault();
        e.stopPropagation();
      }
    },
    true,
  );
}
