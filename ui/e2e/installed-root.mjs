// A data root with every component of a generated world installed through the backend's own
// install commands (pellmora-invoke against a development service serving the world over HTTPS).
// Browser tests copy it instead of installing afresh:
//   node e2e/installed-root.mjs --world DIR --invoke PELLMORA_INVOKE --out DIR
import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { promisify } from "node:util";
import { startService } from "./mock-service.mjs";

const run = promisify(execFile);
const TARGET = "linux-x86_64";
/** What marks a finished root: its folder holds it once every component is in. */
const DONE = ".installed-root";

/** Whether `out` was installed from this world by this console (both older than it). */
export function upToDate(out, world, invoke) {
  const done = join(out, DONE);
  if (!existsSync(done)) return false;
  const at = statSync(done).mtimeMs;
  return at > statSync(join(world, "manifest.json")).mtimeMs && at > statSync(invoke).mtimeMs;
}

/** Installs the world's components into a fresh folder, then puts it at `out` whole. */
export async function installRoot(paths) {
  const [world, invoke, out] = [paths.world, paths.invoke, paths.out].map((p) => resolve(p));
  if (upToDate(out, world, invoke)) return out;
  const service = await startService({ port: 0, world });
  const fresh = mkdtempSync(join(dirname(out), ".installed-root-"));
  try {
    const { token } = await service.control("token");
    const ask = async (path, body) => {
      const r = await fetch(`${service.origin}/api/user/components/${TARGET}${path}`, {
        method: body ? "POST" : "GET",
        headers: { Authorization: `Bearer ${token}`, ...(body ? { "Content-Type": "application/json" } : {}) },
        body: body ? JSON.stringify(body) : undefined,
      });
      if (!r.ok) throw new Error(`the service answered ${r.status} for ${path || "the manifest"}`);
      return (await r.json()).components ?? [];
    };
    const keys = (await ask("")).map((e) => e.key);
    if (!keys.includes("bot-code-v2")) throw new Error("the world's manifest has no bot code");
    const env = { ...process.env, ...service.testEnv() };
    for (const entry of await ask("/urls", { keys })) {
      const command = entry.key === "topology-refdata-v2" ? "install_topology_refdata" : "install_component";
      const { stdout } = await run(invoke, ["--data-root", fresh, command, JSON.stringify({ entry })], { env, timeout: 120_000, maxBuffer: 1 << 20 }).catch((err) => {
        throw new Error(`${command} ${entry.key}: ${String(err.stdout || err.message).trim()}`);
      });
      if (stdout.trim() !== "null") throw new Error(`${command} ${entry.key} answered ${stdout.trim()}`);
    }
    const probe = JSON.parse((await run(invoke, ["--data-root", fresh, "probe_components", JSON.stringify({ entries: await ask("") })], { env, timeout: 60_000 })).stdout);
    const missing = probe.filter((p) => !p.installed).map((p) => p.key);
    if (missing.length) throw new Error(`not installed after the install: ${missing.join(", ")}`);
    writeFileSync(join(fresh, DONE), `${keys.join("\n")}\n`);
    rmSync(out, { recursive: true, force: true });
    renameSync(fresh, out);
    return out;
  } finally {
    rmSync(fresh, { recursive: true, force: true });
    await service.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const args = process.argv.slice(2);
  const option = (name) => {
    const i = args.indexOf(name);
    if (i < 0 || !args[i + 1]) throw new Error(`usage: installed-root.mjs --world DIR --invoke FILE --out DIR (missing ${name})`);
    return args[i + 1];
  };
  installRoot({ world: option("--world"), invoke: option("--invoke"), out: option("--out") }).then(
    (out) => console.log(out),
    (err) => {
      console.error(String(err.message ?? err));
      process.exit(1);
    },
  );
}
