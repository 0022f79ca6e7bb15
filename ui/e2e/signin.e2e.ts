// Boot, sign-in and the account session in Chromium against the real backend and the mock service.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { APP, appSuite, browse, returningUser, hasCommand, nextOpened, shot, type Harness } from "./harness";

describe.skipIf(!APP)("sign-in in Chromium", () => {
  let h: Harness | undefined;
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));

  it("goes from the loader to the welcome screen", async () => {
    h = app.h = await app.start();
    await h.page.getByTestId("welcome-screen").waitFor();
    await h.page.locator("#app-loader").waitFor({ state: "detached" });
    await h.page.getByTestId("qr-code").waitFor();
    await shot(h.page, "welcome");
  });

  it("signs in through the system browser; a hostile name stays text on the success page", async () => {
    await app.control("script", { user: { id: "u1", email: "x@example.com", name: "<img src=x onerror=alert(1)>", image: null, role: "user" }, newAccount: true });
    h = app.h = await app.start({ init: returningUser });
    await h.page.getByTestId("signin-google").click();
    const address = await nextOpened(h, 0);
    expect(address.startsWith(`${app.service!.origin}/auth/desktop-signin?`)).toBe(true);
    expect(address).toMatch(/\/auth\/desktop-signin\?provider=google&port=\d+&etat=[0-9a-f]{32}$/);
    const tab = await browse(h, address);
    await tab.locator("#salut").waitFor();
    expect(await tab.locator("#salut").textContent()).toBe("Bienvenue, <img src=x onerror=alert(1)> !");
    expect(await tab.locator("main img:not(#avatar)").count()).toBe(0);
    await shot(tab, "signin-success-page");
    await h.page.getByTestId("main-screen").waitFor();
    expect(await h.page.getByTestId("account-name").textContent()).toBe("<img src=x onerror=alert(1)>");
    await shot(h.page, "main-screen");
  });

  it("re-arms on a return with another attempt's state, then succeeds", async () => {
    await app.control("script", { signin: { mode: "wrong-state" } });
    h = app.h = await app.start({ init: returningUser });
    await h.page.getByTestId("signin-discord").click();
    const first = await nextOpened(h, 0);
    const stray = await browse(h, first);
    await stray.waitForLoadState();
    await h.page.waitForTimeout(300);
    expect(await h.page.getByTestId("oauth-pending").isVisible()).toBe(true);
    await app.control("script", { signin: { mode: "ok" } });
    await browse(h, first); // the same attempt, now with its own state, on the re-armed port
    await h.page.getByTestId("main-screen").waitFor();
  });

  it('shows "Autorisation refusée. Réessayez." for access_denied', async () => {
    await app.control("script", { signin: { mode: "error:access_denied" } });
    h = app.h = await app.start();
    await h.page.getByTestId("signin-google").click();
    await browse(h, await nextOpened(h, 0));
    await expect.poll(() => h!.page.getByTestId("signin-error").textContent()).toBe("Autorisation refusée. Réessayez.");
  });

  it("signs in when the phone approves the QR code", async () => {
    h = app.h = await app.start({ init: returningUser });
    await h.page.getByTestId("qr-code").waitFor();
    await app.control("approve-qr", {});
    await h.page.getByTestId("main-screen").waitFor({ timeout: 15_000 });
  });

  it("re-renders in English, keeps it after a reload and stores it in the application settings", async () => {
    h = app.h = await app.start({ init: returningUser });
    await h.page.getByTestId("qr-code").waitFor();
    await app.control("approve-qr", {});
    await h.page.getByTestId("main-screen").waitFor({ timeout: 15_000 });
    await h.page.getByTestId("language-menu").selectOption("en");
    await expect.poll(() => h!.page.getByTestId("logout").textContent()).toBe("Sign out");
    await expect
      .poll(async () => (await h!.page.evaluate(`(async () => (await (await import("/static/js/shell.js")).invoke("load_app_settings", {})))()`)) as { locale?: string })
      .toMatchObject({ locale: "en" });
    await h.page.reload();
    await h.page.getByTestId("main-screen").waitFor({ timeout: 20_000 }); // the stored session comes back
    expect(await h.page.getByTestId("logout").textContent()).toBe("Sign out");
    await h.page.getByTestId("logout").click();
    await h.page.getByTestId("welcome-screen").waitFor();
    expect(await h.page.getByTestId("signin-google").textContent()).toBe("Continue with Google");
  });

  it("restores the session after a reload; a 401 deletes the stored token", async (ctx) => {
    h = app.h = await app.start({ init: returningUser });
    await h.page.getByTestId("welcome-screen").waitFor();
    if (!(await hasCommand(h.page, "get_auth_token"))) return ctx.skip("Command get_auth_token not found");
    await h.page.getByTestId("qr-code").waitFor();
    await app.control("approve-qr", {});
    await h.page.getByTestId("main-screen").waitFor({ timeout: 15_000 });
    await h.page.reload();
    await h.page.getByTestId("main-screen").waitFor();
    await app.control("script", { sessionStatus: 401 });
    await h.page.reload();
    await h.page.getByTestId("welcome-screen").waitFor();
    expect(await h.page.evaluate(`(async () => (await (await import("/static/js/shell.js")).invoke("get_auth_token", {})))()`)).toBeNull();
  });
});
