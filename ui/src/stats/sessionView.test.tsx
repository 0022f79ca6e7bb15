// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n";
import { emptyActivity, type Activity } from "./loading";
import { SessionView } from "./SessionView";
import type { SessionRow } from "./sessions";

afterEach(cleanup);
const row = (over: Partial<SessionRow> = {}): SessionRow => ({ id: "s1", name: "Forêt", status: "completed", started_at: "2026-12-27 20:00:00", ended_at: "2026-12-27 21:00:00", played_s: 3600, kamas_value: 5000, ...over });
const view = (r: SessionRow, activity: Activity | undefined, blocks: Record<string, unknown>[] = [], deleteSession = vi.fn(async () => true)) =>
  render(
    <I18nextProvider i18n={i18n()}>
      <SessionView row={r} activity={activity} blocks={blocks} harvests={null} deleteSession={deleteSession} onDeleted={() => {}} />
    </I18nextProvider>,
  );

describe("the session view", () => {
  it("offers no deletion for the run in progress", () => {
    view(row({ status: "running", ended_at: null }), emptyActivity());
    expect(screen.queryByTestId("stats-delete")).toBeNull();
  });

  it("asks before deleting, and deletes on confirmation", async () => {
    const deleteSession = vi.fn(async () => true);
    view(row(), { ...emptyActivity(), events: [{ eventType: "pause", startedAt: "2026-12-27 20:10:00", durationS: 60, detail: "periodic" }] }, [], deleteSession);
    fireEvent.click(screen.getByTestId("stats-delete"));
    expect(screen.getByRole("alertdialog").textContent).toContain("Supprimer cette session ?");
    fireEvent.click(screen.getByTestId("stats-delete-confirm"));
    expect(deleteSession).toHaveBeenCalledWith("s1");
  });

  it("shows names and details from the database as text, never markup", () => {
    const evil = "<img src=x onerror=alert(1)>";
    const { container } = view(row({ name: evil }), { ...emptyActivity(), events: [{ eventType: "monde", startedAt: "2026-12-27 20:10:00", detail: evil, mapCoords: evil }] }, [{ sessionId: "s1", blockName: evil, startedAt: "2026-12-27 20:01:00", startedCoords: evil }]);
    for (const mark of screen.getAllByRole("button").filter((b) => b.className === "stats-timeline-mark")) fireEvent.click(mark);
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toContain(`Arrivée dans ${evil}`);
  });
});
