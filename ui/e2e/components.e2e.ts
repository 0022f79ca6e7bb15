// The component bootstrap in Chromium against the real backend's probe and installer.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { APP, appSuite, dataRootOf, freshRoot, hasCommand, recordOverlayTexts, shot, signInByQr, type Harness } from "./harness";

const BOT = { key: "bot-code-v2", sha256: "a".repeat(64), size: 1_048_576, version: "2.4.0" };
const OCR = { key: "tesseract", sha256: "b".repeat(64), size: 5_242_880, version: "5.3.0" };

/**
 * A data root where these components were installed earlier, the way the installer leaves them:
 * each folder's marker holds the archive's digest. Written before the application starts.
 */
function installedEarlier(...entries: (typeof BOT)[]): string {
  const root = freshRoot();
  for (const entry of entries) {
    const folder = join(dataRootOf(root), "components", entry.key, "linux-x86_64");
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, ".installed"), entry.sha256);
  }
  return root;
}

const addressRequests = async (app: { control(path: string): Promise<unknown> }) => ((await app.control("requests")) as { path: string; body?: { keys?: string[] } }[]).filter((r) => r.path.endsWith("/urls"));

describe.skipIf(!APP)("component bootstrap in Chromium", () => {
  let h: Harness | undefined;
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));

  it("asks for no address when everything is installed", async (ctx) => {
    await app.control("script", { components: { entries: [BOT, OCR] } });
    h = app.h = await app.start({ root: installedEarlier(BOT, OCR) });
    await h.page.getByTestId("welcome-screen").waitFor();
    if (!(await hasCommand(h.page, "probe_components"))) return ctx.skip("Command probe_components not found");
    await signInByQr(h);
    const asked = (await app.control("requests")) as { path: string }[];
    expect(asked.some((r) => r.path === "/api/user/components/linux-x86_64")).toBe(true);
    expect(await addressRequests(app)).toEqual([]);
  });

  it("shows the progress of the one missing component, then its failure with a retry", async (ctx) => {
    await app.control("script", { components: { entries: [BOT, OCR] } });
    h = app.h = await app.start({ root: installedEarlier(BOT), init: recordOverlayTexts });
    await h.page.getByTestId("welcome-screen").waitFor();
    if (!(await hasCommand(h.page, "install_component"))) return ctx.skip("Command install_component not found");
    await signInByQr(h, { mainScreen: false });
    // The installer takes archives only over HTTPS from the maker's hosts: the mock's loopback
    // address is refused, which shows the failure path after the progress.
    await expect
      .poll(() => h!.page.getByTestId("overlay-text").textContent(), { timeout: 15_000 })
      .toBe("Téléchargement impossible. Vérifiez votre connexion internet.");
    const seen = (await h.page.evaluate("window.__overlayTexts")) as string[];
    expect(seen).toContain("Téléchargement du module de reconnaissance de texte …");
    expect(seen.some((s) => s.startsWith("Téléchargement du moteur du bot"))).toBe(false);
    expect(await h.page.locator(".boot-overlay .dot").count()).toBe(1);
    expect((await addressRequests(app)).map((r) => r.body?.keys)).toEqual([["tesseract"]]);
    await h.page.getByRole("button", { name: "Recharger" }).waitFor();
    await shot(h.page, "components-failed");
    expect(await h.page.getByTestId("main-screen").count()).toBe(0);
  });
});
