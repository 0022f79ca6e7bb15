import { act, cleanup, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { i18n } from "../i18n";
import { HttpError } from "../service/http";
import { phoneNotificationsOpen } from "../notifications/phoneGate";
import { pairingApi, type PairingCode } from "./pairing";
import { PairingDialog, pairingTimings } from "./PairingDialog";
import { RemoteTab } from "./RemoteTab";
import { useRemoteLimits, useRemoteStore } from "./store";

const wrap = (node: React.ReactNode) => render(<I18nextProvider i18n={i18n()}>{node}</I18nextProvider>);

beforeEach(() => {
  setInvoke(async () => null as never);
  useRemoteStore.setState({ enabled: false, loaded: true, status: "disabled", blockers: [] });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("the pairing dialog", () => {
  it("a refusal for too many devices says so with the count", async () => {
    vi.spyOn(pairingApi, "requestCode").mockRejectedValue(new HttpError("too_many_pairings", 409));
    vi.spyOn(pairingApi, "requests").mockResolvedValue([]);
    wrap(<PairingDialog listed={[]} reloadDevices={async () => []} onClose={() => {}} />);
    expect((await screen.findByTestId("remote-pairing-failure")).textContent).toBe("3 appareils sont déjà associés : dissociez-en un pour en ajouter un autre.");
  });

  it("a code that expires while the dialog is open is renewed at once", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false });
    const start = Date.now();
    const codes: PairingCode[] = [
      { code: "111111", secret: "a", expiresAt: start + 2_000, appOrigin: "https://app.example" },
      { code: "222222", secret: "b", expiresAt: start + 600_000, appOrigin: "https://app.example" },
    ];
    const requestCode = vi.spyOn(pairingApi, "requestCode").mockImplementation(async () => codes.shift()!);
    vi.spyOn(pairingApi, "requests").mockResolvedValue([]);
    wrap(<PairingDialog listed={[]} reloadDevices={async () => []} onClose={() => {}} />);
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(screen.getByTestId("remote-pairing-qr")).toBeTruthy();
    await act(async () => void (await vi.advanceTimersByTimeAsync(2_000 + pairingTimings.clockMs)));
    expect(requestCode).toHaveBeenCalledTimes(2);
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
    expect(screen.getByTestId("remote-pairing-expiry").textContent).not.toContain("expiré");
  });

  it("an address that is not http(s) shows no QR code", async () => {
    vi.spyOn(pairingApi, "requestCode").mockResolvedValue({ code: "1", secret: "s", expiresAt: Date.now() + 60_000, appOrigin: null });
    vi.spyOn(pairingApi, "requests").mockResolvedValue([]);
    wrap(<PairingDialog listed={[]} reloadDevices={async () => []} onClose={() => {}} />);
    await screen.findByTestId("remote-pairing-unavailable");
    expect(screen.queryByTestId("remote-pairing-qr")).toBeNull();
  });
});

describe("the tab", () => {
  it("limits show off and are disabled while remote control is off, and show the stored values once on", async () => {
    vi.spyOn(pairingApi, "devices").mockResolvedValue([]);
    useRemoteLimits.getState().setLimit("gains", false);
    wrap(<RemoteTab />);
    const sw = (k: string) => screen.getByTestId(`switch-remote-limit-${k}`) as HTMLInputElement;
    expect([sw("launch").checked, sw("launch").disabled, sw("gains").checked]).toEqual([false, true, false]);
    act(() => useRemoteStore.setState({ enabled: true }));
    expect([sw("launch").checked, sw("launch").disabled, sw("gains").checked]).toEqual([true, false, false]);
    useRemoteLimits.getState().setLimit("gains", true);
  });

  it("a suspension reason shows the notice, disables the switch and closes the phone channel", async () => {
    vi.spyOn(pairingApi, "devices").mockResolvedValue([]);
    useRemoteStore.setState({ enabled: true, blockers: [] });
    expect(phoneNotificationsOpen()).toBe(true);
    useRemoteStore.setState({ blockers: ["screenRecording"] });
    expect(phoneNotificationsOpen()).toBe(false);
    wrap(<RemoteTab />);
    expect(screen.getByTestId("remote-unavailable").textContent).toContain("Contrôle à distance indisponible");
    expect((screen.getByTestId("switch-remote-enabled") as HTMLInputElement).disabled).toBe(true);
  });

  it("device labels and cities from the service are shown as text", async () => {
    vi.spyOn(pairingApi, "devices").mockResolvedValue([
      { id: "p1", label: "<img src=x onerror=alert(1)>", client: null, city: "<b>Lyon</b>", country: "FR", createdAt: "2026-03-01T10:05:00Z", lastUsedAt: null, online: true },
    ]);
    useRemoteStore.setState({ enabled: true });
    const { container } = wrap(<RemoteTab />);
    const row = await screen.findByTestId("remote-device");
    expect(row.textContent).toContain("<img src=x onerror=alert(1)>");
    expect(row.textContent).toContain("<b>Lyon</b>, France");
    expect(container.querySelector("img, b")).toBeNull();
  });
});
