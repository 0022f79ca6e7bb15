import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { i18n } from "../i18n";
import { useJournalStore } from "../journal/store";
import { autoResumes, installAutoResumes } from "../bot/autoResume";
import { intakeHandlers } from "../bot/intake";
import { useRunViewStore } from "../bot/runView";
import { resetBotStore, useBotStore } from "../bot/store";
import { AutoPauseDialog } from "./AutoPauseDialog";
import { LiveView } from "./LiveView";

let calls: string[];
beforeEach(() => {
  vi.useFakeTimers();
  calls = [];
  setInvoke(async (cmd) => {
    calls.push(cmd);
    return null as never;
  });
  resetBotStore();
  autoResumes.clear();
  installAutoResumes();
  useJournalStore.getState().clear();
});
afterEach(() => {
  cleanup();
  useRunViewStore.getState().close();
  vi.useRealTimers();
});

const wrap = (node: React.ReactNode) => render(<I18nextProvider i18n={i18n()}>{node}</I18nextProvider>);

it("resumes a focus pause after its countdown; the third automatic resume in ten minutes disarms the next one", async () => {
  const h = intakeHandlers({ stateSeen: false, livenessSeen: false });
  h["bot:state-changed"]!("running");
  wrap(<AutoPauseDialog />);
  for (let round = 0; round < 3; round++) {
    act(() => {
      h["bot:paused"]!({ source: "auto_focus", covered_by: round === 1 ? "Discord" : "" });
      h["bot:state-changed"]!("paused");
    });
    expect(screen.getByTestId("auto-pause-text").textContent).toContain(round === 1 ? "« Discord »" : "premier plan");
    await act(async () => void (await vi.advanceTimersByTimeAsync(60_000)));
    expect(calls.filter((c) => c === "bot_resume").length).toBe(round + 1);
    act(() => h["bot:state-changed"]!("running"));
  }
  act(() => {
    h["bot:paused"]!({ source: "auto_focus" });
    h["bot:state-changed"]!("paused");
  });
  expect(screen.queryByTestId("auto-pause-gauge")).toBeNull();
  const codes = useJournalStore.getState().entries.map((e) => e.eventCode);
  expect(codes.filter((c) => c === "autoPauseResumed").length).toBe(3);
  expect(codes).toContain("autoPauseCountdownDisarmed");
  fireEvent.click(screen.getByTestId("auto-pause-keep"));
  expect(screen.queryByTestId("auto-pause-dialog")).toBeNull();
  act(() => h["bot:state-changed"]!("stopped"));
  expect(autoResumes.history()).toEqual([]);
});

it("renders the bot's lines as text and shows only the stop control during a sync", () => {
  const h = intakeHandlers({ stateSeen: false, livenessSeen: false });
  useRunViewStore.getState().show({ name: "Forêt", mode: "sequence", id: "1" });
  useBotStore.getState().set({ currentRun: { kind: "sync", entityId: "character" } });
  useBotStore.getState().initExecution();
  h["bot:state-changed"]!("running");
  wrap(<LiveView />);
  expect(screen.queryByTestId("run-pause")).toBeNull();
  expect(screen.getByTestId("run-stop")).toBeTruthy();
  expect(screen.getByTestId("launch-checklist").querySelector('[data-state="active"]')!.textContent).toBe("Ouverture du launcher Ankama");
});
