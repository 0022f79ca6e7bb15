// The map picture dims (grey, 30 %) while the user works on an entity, and, except in the
// sequence builder, a slow ambient overlay (three drifting colour pools and a vignette) lies over
// the map container: it fades in over 1.2 s, is shared by every user and goes 1.3 s after the last
// one leaves.

export interface DimmingContext {
  circuitBuilderBlocks: number;
  circuitSettingsOpen: boolean;
  sequenceBuilder: boolean;
  sequenceBuilderTrace: boolean;
  sequenceBuilderRevealing: boolean;
  sequenceOpen: boolean;
  huntViewOpen: boolean;
}

export const PICTURE_DIMMED_OPACITY = 0.3;
export const AMBIENT_FADE_IN_MS = 1200;
export const AMBIENT_LINGER_MS = 1300;

export function mapDimming(c: DimmingContext): { picture: boolean; ambient: boolean } {
  const builder = c.sequenceBuilder && (c.sequenceBuilderTrace || c.sequenceBuilderRevealing);
  const others = c.circuitBuilderBlocks > 0 || c.circuitSettingsOpen || c.sequenceOpen || c.huntViewOpen;
  return { picture: builder || others, ambient: others && !c.sequenceBuilder };
}

export interface AmbientTimers {
  set(fn: () => void, ms: number): unknown;
  clear(id: unknown): void;
}
const realTimers: AmbientTimers = { set: (fn, ms) => setTimeout(fn, ms), clear: (id) => clearTimeout(id as ReturnType<typeof setTimeout>) };

/** One overlay per container, shared by its users; `acquire` answers the release. */
export function ambientOverlay(container: HTMLElement, timers: AmbientTimers = realTimers): { acquire(): () => void } {
  let users = 0;
  let el: HTMLElement | null = null;
  let leaving: unknown = null;
  return {
    acquire() {
      users++;
      if (leaving !== null) timers.clear(leaving), (leaving = null);
      if (!el) {
        el = document.createElement("div");
        el.className = "pm-ambient";
        el.dataset.testid = "map-ambient";
        el.setAttribute("aria-hidden", "true");
        el.style.setProperty("--pm-ambient-fade", `${AMBIENT_FADE_IN_MS}ms`);
        el.innerHTML = '<span class="pool a"></span><span class="pool b"></span><span class="pool c"></span>';
        container.appendChild(el);
        // next frame: the fade-in runs from transparent
        requestAnimationFrame(() => el?.classList.add("on"));
      } else el.classList.add("on");
      let released = false;
      return () => {
        if (released) return;
        released = true;
        users--;
        if (users > 0 || !el) return;
        el.classList.remove("on");
        leaving = timers.set(() => {
          leaving = null;
          if (users === 0 && el) el.remove(), (el = null);
        }, AMBIENT_LINGER_MS);
      };
    },
  };
}
