import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { i18n } from "../i18n";
import { useBusyStore } from "../maintenance/busy";
import { useAppStore } from "../stores/app";
import { snoozeKey, UpdateFloatingCard } from "./UpdateFloatingCard";

const show = (collapsed: boolean) =>
  render(
    <I18nextProvider i18n={i18n()}>
      <UpdateFloatingCard collapsed={collapsed} />
    </I18nextProvider>,
  );

beforeEach(() => {
  localStorage.clear();
  useBusyStore.setState({ botState: "stopped" });
  useAppStore.setState({ updateAvailable: { targetVersion: "1.71.0", mandatory: false, confirmed: false } });
});
afterEach(() => {
  cleanup();
  useAppStore.setState({ updateAvailable: null });
  useBusyStore.setState({ botState: "stopped" });
});

describe("floating update card", () => {
  it("shows a known optional offer; Plus tard snoozes that version", () => {
    show(false);
    expect(screen.getByTestId("update-floating").textContent).toContain("La version 1.71.0 est prête à être installée.");
    fireEvent.click(screen.getByTestId("update-floating-dismiss"));
    expect(screen.queryByTestId("update-floating")).toBeNull();
    expect(Number(localStorage.getItem(snoozeKey("1.71.0")))).toBeGreaterThan(0);
    act(() => useAppStore.setState({ updateAvailable: { targetVersion: "1.72.0", mandatory: false, confirmed: false } }));
    expect(screen.getByTestId("update-floating")).toBeTruthy();
  });

  it.each([
    { name: "mandatory", offer: { targetVersion: "1.71.0", mandatory: true, confirmed: true }, bot: "stopped" },
    { name: "bot running", offer: { targetVersion: "1.71.0", mandatory: false, confirmed: true }, bot: "running" },
    { name: "no offer", offer: null, bot: "stopped" },
  ] as const)("hidden: $name", ({ offer, bot }) => {
    useAppStore.setState({ updateAvailable: offer });
    useBusyStore.setState({ botState: bot });
    show(false);
    expect(screen.queryByTestId("update-floating")).toBeNull();
  });

  it("collapsed, it is an icon whose tooltip tells the offer", () => {
    show(true);
    expect(screen.getByTestId("update-floating").getAttribute("title")).toBe("La version 1.71.0 est prête à être installée.");
  });
});
