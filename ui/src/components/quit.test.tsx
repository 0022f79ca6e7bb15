import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, expect, it, vi } from "vitest";
import { i18n } from "../i18n";

const closes: number[] = [];
vi.mock("../api/plugins", () => ({ windowOps: { close: async () => void closes.push(Date.now()) } }));
const { QuitButton, quitTimings } = await import("./QuitButton");

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

it("closes the window, then stays disabled with a spinner for 8 s", () => {
  vi.useFakeTimers();
  render(
    <I18nextProvider i18n={i18n()}>
      <QuitButton />
    </I18nextProvider>,
  );
  const button = () => screen.getByTestId("quit-app") as HTMLButtonElement;
  fireEvent.click(button());
  expect(closes).toHaveLength(1);
  expect(button().disabled).toBe(true);
  expect(button().querySelector(".spinner")).not.toBeNull();
  act(() => void vi.advanceTimersByTime(quitTimings.lockMs - 1));
  expect(button().disabled).toBe(true);
  act(() => void vi.advanceTimersByTime(1));
  expect(button().disabled).toBe(false);
  expect(button().textContent?.trim()).toBe("Quitter l'application");
});
