import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { i18n } from "../i18n";
import { useTutorialStore } from "../tutorials/store";
import { welcomeKey } from "./news";
import { WelcomeDialog, welcomeTimings } from "./WelcomeDialog";

vi.mock("../api/backend", async (original) => {
  const actual = await original<typeof import("../api/backend")>();
  return { ...actual, backendApi: { ...actual.backendApi, listSequences: async () => [{ isDefault: true }, { isDefault: false }] } };
});

// the game's events never come here
vi.mock("../shell", async (original) => ({ ...(await original<typeof import("../shell")>()), listen: async () => () => {} }));

beforeEach(() => {
  setInvoke(async (cmd) => {
    throw new Error(`${cmd} absent`);
  });
  vi.useFakeTimers();
  localStorage.clear();
  useTutorialStore.setState({ active: null, blockers: [] });
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(() => new Promise(() => {}));
  vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("welcome dialog", () => {
  it("Escape during the video skips to the steps; a second Escape closes nothing until the content shows", async () => {
    const closed: string[] = [];
    render(
      <I18nextProvider i18n={i18n()}>
        <WelcomeDialog accountId="u9" onClose={(r) => closed.push(r)} />
      </I18nextProvider>,
    );
    expect(screen.getByTestId("welcome-video")).toBeTruthy();
    // a key goes to the element that has the focus
    const escape = () => act(() => void fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" }));
    escape();
    expect(screen.queryByTestId("welcome-video")).toBeNull();
    expect(document.activeElement).toBe(screen.getByTestId("welcome-start"));
    escape();
    expect(closed).toEqual([]);
    await act(async () => void vi.advanceTimersByTime(welcomeTimings.contentMs));
    escape();
    expect(closed).toEqual(["finished"]);
    expect(localStorage.getItem(welcomeKey("u9"))).toBe("1");
  });

  it("the last step counts the reference sequences and offers the guided tutorial", async () => {
    const closed: string[] = [];
    render(
      <I18nextProvider i18n={i18n()}>
        <WelcomeDialog accountId="u8" onClose={(r) => closed.push(r)} />
      </I18nextProvider>,
    );
    fireEvent.click(screen.getByTestId("video-skip"));
    fireEvent.click(screen.getByTestId("welcome-start"));
    fireEvent.click(screen.getByTestId("welcome-next"));
    fireEvent.click(screen.getByTestId("welcome-next"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(screen.getByTestId("welcome-dialog").textContent).toContain("1 séquence prête à l'emploi vous attend sur la carte.");
    expect(screen.getByTestId("welcome-dialog").textContent).toContain("Le didacticiel vous guide pas à pas.");
    fireEvent.click(screen.getByTestId("welcome-guided"));
    expect(closed).toEqual(["guided"]);
  });

  it("with the bot running it offers no guided choice", async () => {
    useTutorialStore.setState({ blockers: ["bot"] });
    const closed: string[] = [];
    render(
      <I18nextProvider i18n={i18n()}>
        <WelcomeDialog accountId="u7" onClose={(r) => closed.push(r)} />
      </I18nextProvider>,
    );
    fireEvent.click(screen.getByTestId("video-skip"));
    fireEvent.click(screen.getByTestId("welcome-start"));
    fireEvent.click(screen.getByTestId("welcome-next"));
    fireEvent.click(screen.getByTestId("welcome-next"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(screen.queryByTestId("welcome-guided")).toBeNull();
    expect(screen.getByTestId("welcome-dialog").textContent).toContain("Vous pourrez aussi créer vos propres séquences depuis la barre latérale.");
    fireEvent.click(screen.getByRole("button", { name: "Commencer" }));
    expect(closed).toEqual(["finished"]);
  });

  it("walks through the game settings (with the game's alerts) and the session tips, and back", async () => {
    setInvoke(async (cmd) => {
      if (cmd === "get_dofus_state") return { state: "running", instances: 1, sharedPathExists: true, accountsCount: 1 } as never;
      if (cmd === "check_recommended_status") return { settingsApplied: false, bindingsApplied: true, interfaceApplied: true } as never;
      throw new Error(`${cmd} absent`);
    });
    render(
      <I18nextProvider i18n={i18n()}>
        <WelcomeDialog accountId="u6" onClose={() => {}} />
      </I18nextProvider>,
    );
    fireEvent.click(screen.getByTestId("video-skip"));
    fireEvent.click(screen.getByTestId("welcome-start"));
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    const dialog = screen.getByTestId("welcome-dialog");
    expect(dialog.textContent).toContain("Étape 2 sur 4");
    expect(dialog.textContent).toContain("Dofus est en cours d'exécution");
    expect(screen.getByTestId("config-apply-settings")).toBeTruthy();
    expect(screen.queryByTestId("welcome-back")).toBeNull(); // the first step after the introduction
    fireEvent.click(screen.getByTestId("welcome-next"));
    expect(dialog.textContent).toContain("Laissez la main au bot");
    expect(screen.getByTestId("session-tips").querySelector("kbd")?.textContent).toBe("F7");
    fireEvent.click(screen.getByTestId("welcome-back"));
    expect(screen.getByTestId("recommended-config")).toBeTruthy();
  });
});
