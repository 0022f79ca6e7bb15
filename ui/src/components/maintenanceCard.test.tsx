import { act, cleanup, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n";

const answers: (null | { status: string })[] = [];
vi.mock("../maintenance/status", async (real) => ({
  ...(await real<typeof import("../maintenance/status")>()),
  readServiceStatus: async () => answers.shift() ?? null,
}));
const { MaintenanceCard } = await import("./MaintenanceCard");
const { statusTimings } = await import("../maintenance/status");

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  answers.length = 0;
  vi.useRealTimers();
});

async function run(script: (null | { status: string })[]) {
  answers.push(...script);
  const ended: unknown[] = [];
  render(
    <I18nextProvider i18n={i18n()}>
      <MaintenanceCard status={{ status: "maintenance", message: "Retour vers 10 h.\n\nMerci de votre patience." }} onOnline={(s) => ended.push(s)} />
    </I18nextProvider>,
  );
  for (let i = 0; i < script.length; i++) await act(async () => void (await vi.advanceTimersByTimeAsync(statusTimings.pollMs)));
  return ended;
}

describe("welcome maintenance card", () => {
  it.each([
    { name: "network down", script: [null, null, null], ends: 0 },
    { name: "two online answers", script: [{ status: "online" }, { status: "online" }], ends: 1 },
    { name: "an answer in between resets the count", script: [{ status: "online" }, null, { status: "online" }], ends: 0 },
    { name: "still in maintenance", script: [{ status: "maintenance" }, { status: "online" }], ends: 0 },
  ])("$name → maintenance over $ends time(s)", async ({ script, ends }) => {
    expect(await run(script)).toHaveLength(ends);
    expect(screen.getByTestId("maintenance-card").querySelectorAll("p").length).toBeGreaterThanOrEqual(2); // paragraphs at blank lines
  });

  it("pulses while checking and shows the checking text until 1.5 s after the check", async () => {
    answers.push(null);
    render(
      <I18nextProvider i18n={i18n()}>
        <MaintenanceCard status={{ status: "offline" }} onOnline={() => {}} />
      </I18nextProvider>,
    );
    expect(screen.getByTestId("maintenance-card").textContent).toContain("Service indisponible");
    await act(async () => void (await vi.advanceTimersByTimeAsync(statusTimings.pollMs)));
    expect(screen.getByTestId("maintenance-card").className).toContain("pulse");
    await act(async () => void (await vi.advanceTimersByTimeAsync(1_500)));
    expect(screen.getByTestId("maintenance-card").className).not.toContain("pulse");
  });
});
