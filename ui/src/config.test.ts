import { afterEach, describe, expect, it, vi } from "vitest";

const load = async (origin: string | null) => {
  document.head.innerHTML = origin === null ? "" : `<meta name="pellmora-service-origin" content="${origin}" />`;
  vi.resetModules();
  return import("./config");
};
afterEach(() => void (document.head.innerHTML = ""));

describe("the page's service origin", () => {
  it("follows the document's override outside release builds, with the game database under it", async () => {
    const config = await load("http://127.0.0.1:41234");
    expect(config.SERVICE.baseUrl).toBe("http://127.0.0.1:41234");
    expect(config.API_BASE).toBe("http://127.0.0.1:41234/api");
    expect(config.GAME_DATABASE_BASE).toBe("http://127.0.0.1:41234/gamedb");
  });

  it.each([null, "", "http://127.0.0.1:1/path", "javascript:alert(1)", "http://a b", "ftp://127.0.0.1"])("ignores %j", async (origin) => {
    const config = await load(origin);
    expect(config.SERVICE.baseUrl).toBe("http://localhost:3001");
    expect(config.GAME_DATABASE_BASE).toBe("https://api.dofusdb.fr");
  });
});
