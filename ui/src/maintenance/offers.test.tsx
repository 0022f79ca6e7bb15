import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DialogShell } from "../components/DialogShell";
import { floatingTimings, isSnoozed, snoozeKey } from "../components/UpdateFloatingCard";
import { useAppStore, type UpdateOffer } from "../stores/app";
import { trackActivity, lastActivityAt } from "./activity";
import { offerTimings, OptionalOffer, type OfferWorld } from "./optionalOffer";

const DAY = offerTimings.eligibleAfterMs;
const offer = (o: Partial<UpdateOffer> = {}): UpdateOffer => ({ targetVersion: "1.71.0", mandatory: false, confirmed: true, ...o });
const idle = (now: number): OfferWorld => ({ offer: offer(), busy: false, lastActivity: now - offerTimings.idleMs, now });

describe("optional update offer", () => {
  it.each([
    { name: "eligible, idle, 24 h after first sight", world: idle(DAY), active: true },
    { name: "not yet 24 h", world: idle(DAY - 1), active: false },
    { name: "mandatory", world: { ...idle(DAY), offer: offer({ mandatory: true }) }, active: false },
    { name: "unconfirmed", world: { ...idle(DAY), offer: offer({ confirmed: false }) }, active: false },
    { name: "no offer", world: { ...idle(DAY), offer: null }, active: false },
    { name: "application busy", world: { ...idle(DAY), busy: true }, active: false },
    { name: "user active 2 min ago minus 1 ms", world: { ...idle(DAY), lastActivity: DAY - offerTimings.idleMs + 1 }, active: false },
  ])("$name → active $active", ({ world, active }) => {
    const o = new OptionalOffer();
    o.evaluate({ ...world, offer: world.offer ?? offer(), now: 0 }); // first sight at 0
    o.evaluate(world);
    expect(o.isActive()).toBe(active);
  });

  it("a user who keeps moving sees nothing until 2 minutes idle, unless the bot has just stopped", () => {
    const o = new OptionalOffer();
    o.evaluate(idle(0));
    for (let now = DAY; now < DAY + 600_000; now += offerTimings.evaluateMs) o.evaluate({ ...idle(now), lastActivity: now - 1_000 });
    expect(o.isActive()).toBe(false);
    o.botChanged("running", "stopped", offer(), DAY + 600_000);
    o.evaluate({ ...idle(DAY + 600_000), lastActivity: DAY + 599_000 });
    expect(o.isActive()).toBe(true);
  });

  it("a dismissed offer comes back after 30 minutes; it is dismissed when the store loses it", () => {
    const o = new OptionalOffer();
    o.evaluate(idle(0));
    o.evaluate(idle(DAY));
    o.dismiss(DAY);
    o.evaluate(idle(DAY + offerTimings.snoozeMs - 1));
    expect(o.isActive()).toBe(false);
    o.evaluate(idle(DAY + offerTimings.snoozeMs));
    expect(o.isActive()).toBe(true);
    o.evaluate({ ...idle(DAY + offerTimings.snoozeMs + 1), offer: null });
    expect(o.isActive()).toBe(false);
  });

  it("tells its subscribers when it opens", () => {
    const o = new OptionalOffer();
    let calls = 0;
    const stop = o.subscribe(() => calls++);
    o.evaluate(idle(0));
    o.evaluate(idle(DAY));
    stop();
    o.dismiss(DAY);
    expect(calls).toBe(1);
  });
});

describe("floating card snooze", () => {
  const store = new Map<string, string>();
  const storage = { getItem: (k: string) => store.get(k) ?? null };
  it.each([
    { mark: null, age: 0, snoozed: false },
    { mark: "set", age: floatingTimings.snoozeMs - 1, snoozed: true },
    { mark: "set", age: floatingTimings.snoozeMs, snoozed: false },
    { mark: "garbage", age: 0, snoozed: false },
  ])("mark $mark aged $age ms → snoozed $snoozed", ({ mark, age, snoozed }) => {
    store.clear();
    const now = 1_000_000_000;
    if (mark === "set") store.set(snoozeKey("1.71.0"), String(now - age));
    if (mark === "garbage") store.set(snoozeKey("1.71.0"), "soon");
    expect(isSnoozed(storage, "1.71.0", now)).toBe(snoozed);
    expect(isSnoozed(storage, "1.72.0", now)).toBe(false);
  });
  it("a storage that throws counts as not snoozed", () => {
    expect(isSnoozed({ getItem: () => { throw new Error("denied"); } }, "1.71.0", 0)).toBe(false);
  });
});

describe("dialog shell and activity", () => {
  beforeEach(() => useAppStore.setState({ maintenanceShutdown: null }));
  afterEach(() => useAppStore.setState({ maintenanceShutdown: null }));

  it("hides every dialog but the exempt ones while a maintenance shut-down is pending, keeping them mounted", () => {
    render(
      <>
        <DialogShell testId="plain">
          <input defaultValue="typed" aria-label="field" />
        </DialogShell>
        <DialogShell testId="exempt" maintenanceExempt>
          x
        </DialogShell>
      </>,
    );
    const backdrop = (id: string) => screen.getByTestId(id).parentElement!;
    expect(backdrop("plain").hidden).toBe(false);
    act(() => useAppStore.setState({ maintenanceShutdown: { status: "maintenance", message: null, estimatedReturnAt: null, title: null, reason: null, gameVersion: null } }));
    expect(backdrop("plain").hidden).toBe(true);
    expect(backdrop("exempt").hidden).toBe(false);
    act(() => useAppStore.setState({ maintenanceShutdown: null }));
    expect(backdrop("plain").hidden).toBe(false);
    expect((screen.getByLabelText("field") as HTMLInputElement).value).toBe("typed");
  });

  it("keeps the focus in the dialog when the focused control becomes disabled", async () => {
    const Shell = ({ busy }: { busy: boolean }) => (
      <DialogShell testId="busy">
        <button type="button" disabled={busy} autoFocus>
          Installer
        </button>
      </DialogShell>
    );
    const view = render(<Shell busy={false} />);
    const dialog = screen.getByTestId("busy");
    expect(document.activeElement?.textContent).toContain("Installer");
    view.rerender(<Shell busy />);
    await act(async () => {}); // the observer runs after the change
    expect(document.activeElement).toBe(dialog);
  });

  it("shares its listeners: the last user removes them", () => {
    const target = new EventTarget() as unknown as Window;
    const a = trackActivity(target);
    const b = trackActivity(target);
    vi.useFakeTimers();
    try {
      a();
      a(); // a second release of the same user changes nothing
      vi.setSystemTime(5_000_000);
      target.dispatchEvent(new Event("keydown"));
      expect(lastActivityAt()).toBe(5_000_000);
      b();
      vi.setSystemTime(6_000_000);
      target.dispatchEvent(new Event("pointermove"));
      expect(lastActivityAt()).toBe(5_000_000);
    } finally {
      vi.useRealTimers();
    }
  });
});
