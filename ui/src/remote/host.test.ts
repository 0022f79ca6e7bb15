import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { SERVICE } from "../config";
import type { SocketLike } from "./connection";
import { ensureDeviceId } from "../service/http";
import { computerFacts, MACHINE_NAME_KEY, startRemoteHost } from "./host";
import { useRemoteStore } from "./store";

let calls: { cmd: string; args: Record<string, unknown> }[];
let answers: Record<string, unknown>;
beforeEach(() => {
  calls = [];
  answers = { get_device_id: "dev-1" };
  localStorage.clear();
  setInvoke(async (cmd, args) => {
    calls.push({ cmd, args: (args ?? {}) as Record<string, unknown> });
    const a = answers[cmd];
    if (a instanceof Error) throw a;
    return (a ?? null) as never;
  });
});
afterEach(() => vi.useRealTimers());

const idleSocket = (): SocketLike => ({ readyState: 0, send() {}, close() {}, onopen: null, onclose: null, onerror: null, onmessage: null });

it("tells the backend where to say goodbye while mounted, keeps the computer awake, and reports disabled when gone", async () => {
  answers.set_keep_awake = new Error("Échec activation anti-veille : system: Could not connect: No such file or directory");
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  const stop = startRemoteHost({ clientOptions: { socketFactory: idleSocket, getToken: () => null } });
  await vi.waitFor(() => expect(calls.filter((c) => c.cmd === "set_keep_awake")).toHaveLength(1));
  expect(calls.find((c) => c.cmd === "set_remote_farewell_api")!.args).toEqual({ apiBaseUrl: SERVICE.baseUrl });
  await vi.waitFor(() => expect(warn).toHaveBeenCalledWith(expect.stringContaining("Échec activation anti-veille")));
  stop();
  await vi.waitFor(() => expect(calls.filter((c) => c.cmd === "set_remote_farewell_api").map((c) => c.args.apiBaseUrl)).toEqual([SERVICE.baseUrl, null]));
  expect(calls.filter((c) => c.cmd === "set_keep_awake").map((c) => c.args.enabled)).toEqual([true, false]);
  expect(useRemoteStore.getState().status).toBe("disabled");
});

it.each([
  ["the name the user gave, spaces collapsed", "  Mon   PC  ", { name: "vm", os: "Debian", kind: "desktop" }, { computerName: "Mon PC", os: "Debian", kind: "desktop" }],
  ["the system's name cut to 40", null, { name: "x".repeat(50), os: "Debian", kind: "tablet" }, { computerName: "x".repeat(40), os: "Debian", kind: null }],
  ["nulls when the system cannot say", null, new Error("boom"), { computerName: null, os: null, kind: null }],
])("computer facts: %s", async (_name, stored, info, want) => {
  if (stored) localStorage.setItem(MACHINE_NAME_KEY, stored);
  answers.computer_info = info;
  vi.spyOn(console, "warn").mockImplementation(() => {});
  expect(await computerFacts()).toEqual(want);
});

it("a refused permission suspends remote control and is logged; granting it restores it", async () => {
  const info = vi.spyOn(console, "info").mockImplementation(() => {});
  const { refreshBlockers } = await import("./host");
  useRemoteStore.setState({ enabled: true, blockers: null });
  answers.check_screen_recording_permission = false;
  await refreshBlockers();
  expect(useRemoteStore.getState().blockers).toEqual(["screenRecording"]);
  answers.check_screen_recording_permission = true;
  await refreshBlockers();
  expect(useRemoteStore.getState().blockers).toEqual([]);
  expect(info.mock.calls.map((c) => c[0])).toEqual(["télécommande suspendue : screenRecording", "télécommande rétablie : plus aucun manque"]);
});

it("connects again under the new device identifier when it changes", async () => {
  const sockets: { sent: string[]; closed: boolean }[] = [];
  const openSocket = (): SocketLike => {
    const record = { sent: [] as string[], closed: false };
    sockets.push(record);
    const ws: SocketLike = {
      readyState: 0,
      send: (text: string) => void record.sent.push(text),
      close: () => void (record.closed = true),
      onopen: null,
      onclose: null,
      onerror: null,
      onmessage: null,
    };
    queueMicrotask(() => ((ws.readyState = 1), ws.onopen?.({})));
    return ws;
  };
  const authOf = (i: number) => sockets[i]?.sent.map((t) => JSON.parse(t)).find((f) => f.type === "auth")?.deviceId;
  vi.spyOn(console, "warn").mockImplementation(() => {});
  const stop = startRemoteHost({ clientOptions: { socketFactory: openSocket, getToken: () => "tok" } });
  await vi.waitFor(() => expect(authOf(0)).toBe("dev-1"));
  answers.get_device_id = "dev-2";
  await ensureDeviceId();
  await vi.waitFor(() => expect(authOf(1)).toBe("dev-2"));
  expect(sockets[0]!.closed).toBe(true);
  stop();
});

it("reads the zone of the character's map once and sends the view again with it", async () => {
  const { resetBotStore, useBotStore } = await import("../bot/store");
  resetBotStore();
  useBotStore.getState().setPlayerPosition({ x: 5, y: -19, mapId: 191105026 });
  answers.get_subareas_for_maps = [[191105026, 95]];
  answers.list_zones = [{ id: "95", nameId: 70001, filename: "95" }];
  answers.list_game_texts = [{ textId: 70001, fr: "Cité d'Astrub" }];
  const sent: string[] = [];
  const socket = (): SocketLike => {
    const ws: SocketLike = { readyState: 0, send: (text: string) => void sent.push(text), close() {}, onopen: null, onclose: null, onerror: null, onmessage: null };
    queueMicrotask(() => ((ws.readyState = 1), ws.onopen?.({})));
    return ws;
  };
  vi.spyOn(console, "warn").mockImplementation(() => {});
  const stop = startRemoteHost({ clientOptions: { socketFactory: socket, getToken: () => "tok", timings: { viewSpacingMs: 0 } } });
  const positions = () => sent.map((t) => JSON.parse(t)).filter((f) => f.type === "view").map((f) => f.data.status.position);
  await vi.waitFor(() => expect(positions().at(-1)).toEqual({ x: 5, y: -19, zone: "Cité d'Astrub", mapId: 191105026 }));
  // the bot moving on the same map asks nothing more
  useBotStore.getState().setPlayerPosition({ x: 5, y: -19, mapId: 191105026 });
  expect(calls.filter((c) => c.cmd === "get_subareas_for_maps")).toHaveLength(1);
  expect(calls.find((c) => c.cmd === "get_subareas_for_maps")!.args).toEqual({ mapIds: [191105026] });
  stop();
  resetBotStore();
});
