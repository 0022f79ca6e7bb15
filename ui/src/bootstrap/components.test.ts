import { beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../api/backend";
import { setToken } from "../service/http";
import { ComponentBootstrap, componentLabel, type BootstrapState, type ComponentEntry } from "./components";

const entry = (key: string, size = 1024 * 1024): ComponentEntry => ({ key, target: "linux-x86_64", url: "", sha256: `h-${key}`, version: "1", size });
const MANIFEST = [entry("bot-code-v2", 2 * 1024 * 1024), entry("topology-refdata-v2")];

let installed: Record<string, boolean>;
let commands: { cmd: string; args: any }[];
let fail: Record<string, string[]>;
let requests: { url: string; body?: any }[];
let addresses: (keys: string[]) => ComponentEntry[];
let progress: ((e: { payload: any }) => void) | null;

function memory() {
  const m = new Map<string, string>();
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), m };
}

beforeEach(() => {
  setToken("tok");
  installed = { "bot-code-v2": false, "topology-refdata-v2": true };
  commands = [];
  requests = [];
  fail = {};
  progress = null;
  addresses = (keys) => MANIFEST.filter((e) => keys.includes(e.key)).map((e) => ({ ...e, url: `https://dl/${e.key}` }));
  setInvoke(async (cmd, args: any) => {
    commands.push({ cmd, args });
    if (cmd === "plugin:app|version") return "1.70.0" as never;
    if (cmd === "components_target") return "linux-x86_64" as never;
    if (cmd === "probe_components") return args.entries.map((e: ComponentEntry) => ({ ...e, installed: installed[e.key] })) as never;
    if (cmd === "get_device_id") return "dev" as never;
    if (cmd === "install_component" || cmd === "install_topology_refdata") {
      const errors = fail[args.entry.key];
      if (errors?.length) throw errors.shift();
      progress?.({ payload: { key: args.entry.key, target: args.entry.target, stage: "downloading", downloadedBytes: 1024 * 1024, totalBytes: args.entry.size } });
      return null as never;
    }
    return null as never;
  });
  vi.stubGlobal("fetch", async (url: string, init: RequestInit) => {
    const body = init.body ? JSON.parse(String(init.body)) : undefined;
    requests.push({ url, body });
    if (url.endsWith("/urls")) return new Response(JSON.stringify({ components: addresses(body.keys) }));
    return new Response(JSON.stringify({ components: MANIFEST }));
  });
});

async function run(storage = memory()) {
  const states: BootstrapState[] = [];
  const b = new ComponentBootstrap((s) => states.push(s), storage, async (_e, h) => ((progress = h), () => {}));
  await b.run();
  return { b, states, last: states.at(-1)!, storage };
}

describe("component bootstrap", () => {
  it("asks for no address when everything is installed, and writes the ready mark", async () => {
    installed["bot-code-v2"] = true;
    const { last, storage } = await run();
    expect(last).toMatchObject({ status: "ready", progress: 100 });
    expect(requests.map((r) => r.url)).toEqual(["http://localhost:3001/api/user/components/linux-x86_64"]);
    expect(storage.m.get("pellmora.components.ready.v1.70.0")).toBe("true");
    expect(commands.find((c) => c.cmd === "probe_components")!.args.entries.every((e: ComponentEntry) => e.url === "")).toBe(true);
  });

  it("installs the missing ones with progress, retrying once on a SHA-256 mismatch", async () => {
    fail["bot-code-v2"] = ["❌ SHA256 mismatch for bot-code-v2"];
    const { states, last } = await run();
    expect(requests[1]!.body).toEqual({ keys: ["bot-code-v2"], deviceId: "dev", appVersion: "1.70.0" });
    expect(commands.filter((c) => c.cmd === "install_component")).toHaveLength(2);
    expect(states.some((s) => s.progress === 50 && s.sizeLabel?.done === 1 && s.sizeLabel.total === 2)).toBe(true);
    expect(last).toMatchObject({ status: "ready", progress: 100, stepCurrent: 1 });
  });

  it.each([
    ["a missing address", () => (addresses = () => []), "checking"],
    ["another size than the manifest's", () => (addresses = (keys) => MANIFEST.filter((e) => keys.includes(e.key)).map((e) => ({ ...e, size: 1 }))), "checking"],
    ["an install failure", () => (fail["bot-code-v2"] = ["disk full"]), "installing"],
  ])("fails on %s (%s)", async (_what, arrange, kind) => {
    arrange();
    const { last } = await run();
    expect(last).toMatchObject({ status: "error", errorKind: kind });
  });

  it("trusts the ready mark of this version while the service cannot be reached; a 401 is a session error", async () => {
    vi.stubGlobal("fetch", async () => new Response("{}", { status: 503 }));
    const storage = memory();
    storage.setItem("pellmora.components.ready.v1.70.0", "true");
    expect((await run(storage)).last).toMatchObject({ status: "ready", progress: 100 });
    expect((await run()).last).toMatchObject({ status: "error", errorKind: "checking" });
    vi.stubGlobal("fetch", async () => new Response("{}", { status: 401 }));
    expect((await run(storage)).last).toMatchObject({ status: "error", errorKind: "session" });
  });

  it("names unknown components from their key", () => {
    expect(componentLabel("voice-pack-v1")).toEqual({ key: "bootstrap.component.voicePackV1", fallback: "voice pack v1" });
    expect(componentLabel("tesseract").key).toBe("bootstrap.component.tesseract");
  });
});
