// The welcome dialog, the product news and the menus tutorial over the main screen.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { APP, appSuite, componentsReady, returningUser, shot, signInByQr, type Harness } from "./harness";

describe.skipIf(!APP)("dialogs over the main screen", () => {
  let h: Harness | undefined;
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));

  it("shows the welcome dialog once, then a news item once", async () => {
    await app.control("script", {
      news: [{ key: "n1", ctaUrl: "https://pellmora.app/fr/nouveautes", video: null, content: { fr: { title: "Les circuits arrivent", lead: "<b>Enfin</b>", features: [], cta: "Découvrir" } } }],
    });
    h = app.h = await app.start({ init: componentsReady });
    await signInByQr(h);
    await h.page.getByTestId("welcome-dialog").waitFor();
    await h.page.getByTestId("welcome-start").click({ timeout: 15_000 });
    // the game settings as the backend reads them, then the session tips
    await h.page.getByTestId("config-row-settings").waitFor();
    await h.page.getByTestId("config-alert").first().waitFor({ timeout: 5_000 });
    await shot(h.page, "welcome-game-settings");
    await h.page.getByTestId("welcome-next").click();
    await h.page.getByTestId("session-tips").waitFor();
    await h.page.getByTestId("welcome-next").click();
    await shot(h.page, "welcome-dialog");
    await h.page.getByTestId("welcome-alone").click();
    await h.page.reload();
    await h.page.getByTestId("main-screen").waitFor({ timeout: 20_000 }); // the stored session comes back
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
    h = app.h = await app.start({ init: componentsReady });
    await signInByQr(h);
    await h.page.getByTestId("welcome-start").click({ timeout: 15_000 });
    for (let i = 0; i < 2; i++) await h.page.getByTestId("welcome-next").click();
    await h.page.getByTestId("welcome-guided").click();
    await h.page.getByTestId("tutorial-card").waitFor();
    await h.page.getByTestId("rail-toggle").click();
    // the rail's first item after the toggle is the advanced search
    await expect.poll(() => h!.page.getByTestId("tutorial-card").textContent(), { timeout: 5_000 }).toContain("Recherche avancée");
    await shot(h.page, "tutorial-menus");
    await h.page.keyboard.press("Escape");
    await h.page.getByTestId("tutorial-layer").waitFor({ state: "detached" });
  });

  it("Montre-moi opens the sidebar by itself; input outside the spotlight is swallowed; focus stays in the card", async () => {
    h = app.h = await app.start({ init: returningUser });
    await signInByQr(h);
    await h.page.getByTestId("nav-tutorials").click();
    await h.page.getByTestId("tutorial-menus").click();
    await h.page.getByTestId("tutorial-showme").waitFor();
    expect(await h.page.getByTestId("tutorial-pane").count()).toBe(4);
    // a press outside the spotlight reaches nothing below and shakes the card
    await h.page.mouse.click(900, 600);
    expect(await h.page.getByTestId("tutorial-card").getAttribute("class")).toContain("shake");
    await h.page.getByTestId("tutorial-showme").click();
    await h.page.getByTestId("tutorial-ghost").waitFor();
    await shot(h.page, "tutorial-show-me");
    await expect.poll(() => h!.page.getByTestId("tutorial-card").textContent(), { timeout: 5_000 }).toContain("Recherche avancée");
    expect(await h.page.getByTestId("app-sidebar").getAttribute("class")).toContain("open");
    expect(await h.page.getByTestId("tutorial-pane").count()).toBe(1);
    await expect.poll(() => h!.page.evaluate(() => document.activeElement?.getAttribute("data-testid"))).toBe("tutorial-next");
    for (let i = 0; i < 3; i++) await h.page.keyboard.press("Tab");
    expect(await h.page.evaluate(() => !!document.activeElement?.closest('[data-testid="tutorial-card"]'))).toBe(true);
    await h.page.getByTestId("tutorial-stop").click();
    await h.page.getByTestId("tutorial-layer").waitFor({ state: "detached" });
  });
});
