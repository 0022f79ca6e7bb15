// The welcome dialog, the product news and the menus tutorial over the main screen.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { APP, appSuite, componentsReady, control, shot, start, type Harness } from "./harness";

async function signInByQr(h: Harness) {
  await h.page.getByTestId("qr-code").waitFor();
  await control("approve-qr", {});
  await h.page.getByTestId("main-screen").waitFor({ timeout: 15_000 });
}

describe.skipIf(!APP)("dialogs over the main screen", () => {
  let h: Harness | undefined;
  const app = appSuite({ beforeAll, afterAll, beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));

  it("shows the welcome dialog once, then a news item once", async () => {
    await control("script", {
      news: [{ key: "n1", ctaUrl: "https://pellmora.app/fr/nouveautes", video: null, content: { fr: { title: "Les circuits arrivent", lead: "<b>Enfin</b>", features: [], cta: "Découvrir" } } }],
    });
    h = app.h = await start({ init: componentsReady });
    await signInByQr(h);
    await h.page.getByTestId("welcome-dialog").waitFor();
    await h.page.getByTestId("welcome-start").click({ timeout: 15_000 });
    await shot(h.page, "welcome-dialog");
    await h.page.getByTestId("welcome-alone").click();
    await h.page.reload();
    await h.page.getByTestId("welcome-screen").waitFor();
    await signInByQr(h); // the session restore needs the token commands; the QR signs in again
    await h.page.mouse.move(50, 50);
    await h.page.getByTestId("news-dialog").waitFor({ timeout: 15_000 });
    expect(await h.page.getByTestId("welcome-dialog").count()).toBe(0);
    expect(await h.page.getByTestId("news-dialog").textContent()).toContain("<b>Enfin</b>");
    await shot(h.page, "news-dialog");
    await h.page.getByTestId("news-dismiss").click();
    await h.page.mouse.move(60, 60);
    await h.page.waitForTimeout(6_000);
    expect(await h.page.getByTestId("news-dialog").count()).toBe(0);
  });

  it("runs the menus tutorial on the page's anchors; Escape stops it", async () => {
    h = app.h = await start({ init: componentsReady });
    await signInByQr(h);
    await h.page.getByTestId("welcome-start").click({ timeout: 15_000 });
    await h.page.getByTestId("welcome-guided").click();
    await h.page.getByTestId("tutorial-card").waitFor();
    await h.page.getByTestId("rail-toggle").click();
    await expect.poll(() => h!.page.getByTestId("tutorial-card").textContent(), { timeout: 5_000 }).toContain("Journal");
    await shot(h.page, "tutorial-menus");
    await h.page.keyboard.press("Escape");
    await h.page.getByTestId("tutorial-layer").waitFor({ state: "detached" });
  });
});
