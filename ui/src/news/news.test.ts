import { describe, expect, it } from "vitest";
import { contentFor, localisedUrl, markSeen, mayShowNews, readNews, seenList, videoSources, welcomeEligible } from "./news";

const memory = () => {
  const m = new Map<string, string>();
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v) };
};

describe("product news", () => {
  it("keeps well-formed items and drops unknown videos", () => {
    const items = readNews({ items: [{ key: "a", ctaUrl: "u", content: { fr: {} }, video: "nope" }, { key: 3, ctaUrl: "u", content: {} }, { key: "b", ctaUrl: "u", content: [] }] });
    expect(items).toEqual([{ key: "a", ctaUrl: "u", content: { fr: {} }, video: null }]);
    expect(readNews({ items: "x" })).toEqual([]);
  });

  it("shows French content for every language when only French exists", () => {
    const item = readNews({ items: [{ key: "a", ctaUrl: "u", content: { fr: { title: "Salut" } }, video: null }] })[0]!;
    expect(contentFor(item, "de")?.title).toBe("Salut");
  });

  it("marks an item seen once per account", () => {
    const s = memory();
    markSeen(s, "u1", "a");
    markSeen(s, "u1", "a");
    expect(seenList(s, "u1")).toEqual(["a"]);
    expect(seenList(s, "u2")).toEqual([]);
  });

  it("puts the interface language into links of the maker's site only", () => {
    expect(localisedUrl("https://pellmora.app/fr/blog/x", "de")).toBe("https://pellmora.app/de/blog/x");
    expect(localisedUrl("https://example.com/fr/x", "de")).toBe("https://example.com/fr/x");
  });

  it.each([
    [{}, true],
    [{ busy: true }, false],
    [{ lastActivityMs: 0 }, false],
    [{ welcomeDueOrShown: true }, false],
    [{ otherDialog: true }, false],
    [{ screen: "welcome" }, false],
  ])("may show with %j → %s", (patch, shown) => {
    expect(mayShowNews({ pending: 1, busy: false, screen: "map", arrivalSettled: true, otherDialog: false, welcomeDueOrShown: false, lastActivityMs: 100_000, now: 120_000, ...patch })).toBe(shown);
  });
});

describe("welcome dialog", () => {
  it("is due once per account; a second account sees it for itself", () => {
    const s = memory();
    expect(welcomeEligible(s, "a", [])).toBe(true);
    s.setItem("pellmora_welcome_v2_a", "1");
    expect(welcomeEligible(s, "a", [])).toBe(false);
    expect(welcomeEligible(s, "b", [])).toBe(true);
    expect(welcomeEligible(s, "b", ["b"])).toBe(false);
    expect(welcomeEligible({ getItem: () => { throw new Error("x"); } }, "c", [])).toBe(false);
  });

  it("offers the UHD source first above 2,400 device pixels", () => {
    expect(videoSources("v", 2, 1920, 1.5)[0]).toBe("v-2160p-av1.mp4?v=2");
    expect(videoSources("v", 2, 1920, 1)).toEqual(["v-1080p-av1.mp4?v=2", "v-1080p-hevc.mp4?v=2", "v-1080p-h264.mp4?v=2"]);
  });
});
