// The loader page's behaviour, before any application code: hides the loader once the UI has
// mounted into #root, offers a reload when nothing mounted in time, and keeps password
// managers away from the UI's inputs.

export const LOADER_FALLBACK_MS = 8_000;
export const LOADER_REMOVE_DELAY_MS = 400;
export const SLOW_TEXT = "Le chargement prend trop de temps";
export const BROKEN_MASCOT = "/status-broken.svg";

export interface LoaderTimers {
  setTimeout(handler: () => void, ms: number): unknown;
}

export function markInputs(root: ParentNode): void {
  root.querySelectorAll("input:not([data-no-autofill])").forEach((input) => {
    input.setAttribute("autocomplete", "one-time-code");
    input.setAttribute("data-no-autofill", "true");
  });
}

export function installLoader(doc: Document, win: Window, timers: LoaderTimers = win): void {
  const loader = doc.getElementById("app-loader");
  const root = doc.getElementById("root");
  const retry = doc.getElementById("loader-retry");

  retry?.addEventListener("click", () => {
    try {
      win.sessionStorage.removeItem("__recovery");
    } catch {
      // storage unavailable: reload anyway
    }
    win.location.reload();
  });

  const hide = () => {
    loader?.classList.add("hidden");
    timers.setTimeout(() => loader?.remove(), LOADER_REMOVE_DELAY_MS);
  };
  if (root && root.firstChild) {
    hide();
  } else if (root) {
    const observer = new MutationObserver(() => {
      if (!root.firstChild) return;
      observer.disconnect();
      hide();
    });
    observer.observe(root, { childList: true });
  }

  timers.setTimeout(() => {
    if (!root || root.firstChild || !loader || !loader.isConnected) return;
    const text = doc.getElementById("loader-text");
    if (text) text.textContent = SLOW_TEXT;
    retry?.classList.add("visible");
    const mascot = doc.getElementById("loader-mascot") as HTMLImageElement | null;
    if (mascot) mascot.src = BROKEN_MASCOT;
  }, LOADER_FALLBACK_MS);

  const watchInputs = () => {
    markInputs(doc.body);
    new MutationObserver(() => markInputs(doc.body)).observe(doc.body, { childList: true, subtree: true });
  };
  if (doc.readyState === "loading") doc.addEventListener("DOMContentLoaded", watchInputs);
  else watchInputs();
}
