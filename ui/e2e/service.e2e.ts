// Maintenance and update screens in Chromium against the real backend and the mock service.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { APP, appSuite, hasCommand, returningUser, shot, type Harness } from "./harness";

describe.skipIf(!APP)("service status and updates in Chromium", () => {
  let h: Harness | undefined;
  const app = appSuite({ beforeEach, afterEach }, (errors) => expect(errors).toEqual([]));

  it("shows the maintenance card at start, with the reason", async () => {
    await app.control("script", { status: { status: "maintenance", reason: "game_update", gameVersion: "3.4.1" } });
    h = app.h = await app.start();
    await h.page.getByTestId("maintenance-card").waitFor();
    expect(await h.page.getByTestId("maintenance-card").textContent()).toContain("Le jeu passe en version 3.4.1");
    expect(await h.page.getByTestId("welcome-screen").count()).toBe(0);
    await shot(h.page, "maintenance-card");
    const asked = (await app.control("requests")) as { path: string }[];
    expect(asked.some((r) => r.path === "/api/auth/get-session")).toBe(false);
  });

  it("installs a required update at once; a bad signature fails at the setup step", async () => {
    await app.control("script", {
      status: { status: "online", min_version: "1.71.0", latest_version: "1.71.0" },
      update: { version: "1.71.0", signature: Buffer.from("untrusted comment: x\nnot a signature\n").toString("base64") },
    });
    h = app.h = await app.start();
    await h.page.getByTestId("update-launch-dialog").waitFor();
    await expect.poll(() => h!.page.getByTestId("update-error").textContent(), { timeout: 15_000 }).toContain("Impossible d'installer la mise à jour");
    await shot(h.page, "update-failed");
  });

  it("counts down when a maintenance begins, then shows the card; the session comes back once online", async (ctx) => {
    h = app.h = await app.start({ init: returningUser });
    await h.page.getByTestId("qr-code").waitFor();
    await app.control("approve-qr", {});
    await h.page.getByTestId("main-screen").waitFor({ timeout: 15_000 });
    await app.control("script", { status: { status: "maintenance", message: "Retour vers 10 h." } });
    await h.page.getByTestId("maintenance-countdown").waitFor({ timeout: 20_000 });
    await shot(h.page, "maintenance-countdown");
    await h.page.getByTestId("maintenance-card").waitFor({ timeout: 15_000 });
    expect(await h.page.getByTestId("maintenance-card").textContent()).toContain("Retour vers 10 h.");
    expect(await h.page.getByTestId("main-screen").count()).toBe(0);
    await shot(h.page, "maintenance-card-after-countdown");
    if (!(await hasCommand(h.page, "get_auth_token"))) return ctx.skip("Command get_auth_token not found");
    await app.control("script", { status: { status: "online" } });
    await h.page.getByTestId("main-screen").waitFor({ timeout: 40_000 });
  }, 120_000);

  it("offers a non-mandatory update in the sidebar; Plus tard snoozes it", async () => {
    h = app.h = await app.start({ init: returningUser });
    await h.page.getByTestId("qr-code").waitFor();
    await app.control("approve-qr", {});
    await h.page.getByTestId("main-screen").waitFor({ timeout: 15_000 });
    await app.control("script", { status: { status: "online", latest_version: "1.71.0" } });
    await h.page.getByTestId("update-floating").waitFor({ timeout: 25_000 }); // the next status poll
    await h.page.getByTestId("rail-toggle").click();
    await expect.poll(() => h!.page.getByTestId("update-floating").textContent()).toContain("La version 1.71.0 est prête à être installée.");
    await h.page.waitForTimeout(500); // the slide-in
    await shot(h.page, "update-floating-card");
    await h.page.getByTestId("update-floating-dismiss").click();
    await h.page.getByTestId("update-floating").waitFor({ state: "detached" });
    expect(await h.page.evaluate(() => localStorage.getItem("update_snooze_1.71.0"))).toMatch(/^\d+$/);
  }, 90_000);
});
