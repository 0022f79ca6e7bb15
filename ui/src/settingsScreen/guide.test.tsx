import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createI18n } from "../i18n";
import { GUIDE_STEPS, ProxyGuide, readDoneSteps, SETUP_STEPS_KEY } from "./ProxyGuide";

const i18n = createI18n("fr");
const show = () =>
  render(
    <I18nextProvider i18n={i18n}>
      <ProxyGuide />
    </I18nextProvider>,
  );
const openStep = () => GUIDE_STEPS.find((s) => screen.getByTestId(`guide-step-${s}`).querySelector("details")!.open) ?? null;

describe("the proxy setup guide", () => {
  beforeEach(() => localStorage.clear());
  afterEach(cleanup);

  it("opens the first step not done; marking a step done stores it and opens the next; the last step's button finishes", () => {
    localStorage.setItem(SETUP_STEPS_KEY, JSON.stringify(["close"]));
    show();
    expect(openStep()).toBe("install");
    fireEvent.click(screen.getByTestId("guide-next-install"));
    expect(openStep()).toBe("configure");
    expect(JSON.parse(localStorage.getItem(SETUP_STEPS_KEY)!)).toEqual(["close", "install"]);
    fireEvent.click(screen.getByTestId("guide-next-configure"));
    fireEvent.click(screen.getByTestId("guide-next-rule"));
    expect(screen.getByTestId("guide-next-launch").textContent).toBe("Terminer");
    fireEvent.click(screen.getByTestId("guide-next-launch"));
    expect(openStep()).toBeNull();
    expect(readDoneSteps(localStorage.getItem(SETUP_STEPS_KEY))).toEqual(new Set(GUIDE_STEPS));
  });

  it.each([
    ["nothing stored", null, []],
    ["unreadable", "{oops", []],
    ["unknown steps dropped", JSON.stringify(["rule", "dance", 3]), ["rule"]],
  ])("reads the stored progress: %s", (_name, raw, expected) => {
    expect([...readDoneSteps(raw)]).toEqual(expected);
  });
});
