// An in-memory stand-in for the six settings commands, with the backend's scope defaults and
// merge, its answer forms (unset fields as null), injected failures and answers held back and
// released in any order. Other commands go to `fallback` (by default: "Command <name> not found").
import { STORED_KEYS, type StoredKey } from "../records";

type Json = Record<string, unknown>;
type Invoke = (cmd: string, args?: Json) => Promise<unknown>;

const SCOPE_MEMBERS: Record<string, string> = {
  sequence: "sequences",
  circuit: "circuits",
  circuit_sequence: "circuit_sequences",
  hunt: "hunts",
  dungeon: "dungeons",
  zaap_tour: "zaap_tours",
};

// How the backend reads each stored field (anything else is an error naming the expected kind).
type Kind = "bool" | "u32" | "i64" | "text" | "texts" | "u32s" | "i64s" | "any";
const KINDS: Record<StoredKey, Kind> = {
  loopMode: "bool", loopCount: "u32", pausesEnabled: "bool", pauseInterval: "u32", pauseDuration: "u32", pauseRandomVariance: "u32",
  pauseDynamic: "bool", pauseCloseGame: "bool", pauseDurationRange: "u32s", pauseIntervalRange: "u32s", inventoryMode: "text",
  aggression: "text", huntFinalFight: "text", huntOnStuck: "text", huntOpenChest: "bool", dungeonOnDefeat: "text",
  dungeonDefeatsTolerated: "u32", dungeonResetOnGiveUp: "bool", dungeonLastRoom: "i64", dungeonBossCapture: "text", combatMode: "text",
  combat: "any", harvestEnabled: "bool", optimizedPath: "bool", disabledMapIds: "texts", disabledResourceTypes: "texts",
  manualDisabledMapIds: "texts", manualEnabledMapIds: "texts", sessionDurationEnabled: "bool", sessionDurationMinutes: "u32",
  disconnectOnFinish: "bool", endSale: "bool", endDeposit: "bool", depositChests: "texts", guildChestTab: "u32", prepareAtStart: "bool",
  autoSell: "bool", sale: "any", saveZaap: "bool", transportStrategy: "text", travelMode: "text", campingMapId: "text",
  campingReactionVariance: "u32", zaapTourSpending: "text", zaapTourOrder: "i64s", zaapTourShowDiscovered: "bool",
};
/** Left out of an answer when unset (every other unset field is answered as null). */
const LEFT_OUT_WHEN_UNSET: readonly StoredKey[] = ["aggression", "manualDisabledMapIds", "manualEnabledMapIds"];
const PAUSE_GROUP: readonly StoredKey[] = ["pauseInterval", "pauseDuration", "pauseRandomVariance", "pauseDurationRange", "pauseIntervalRange"];

function found(v: unknown): string {
  if (v === null) return "null";
  if (typeof v === "boolean") return `boolean \`${v}\``;
  if (typeof v === "number") return Number.isInteger(v) ? `integer \`${v}\`` : `floating point \`${v}\``;
  if (typeof v === "string") return `string ${JSON.stringify(v)}`;
  return Array.isArray(v) ? "sequence" : "map";
}

function checkInt(v: unknown, lo: number, hi: number, name: string): string | null {
  if (typeof v !== "number") return `invalid type: ${found(v)}, expected ${name}`;
  if (!Number.isInteger(v)) return `invalid type: ${found(v)}, expected ${name}`;
  if (v < lo || v > hi) return `invalid value: ${found(v)}, expected ${name}`;
  return null;
}

function check(kind: Kind, v: unknown): string | null {
  switch (kind) {
    case "bool":
      return typeof v === "boolean" ? null : `invalid type: ${found(v)}, expected a boolean`;
    case "u32":
      return checkInt(v, 0, 4294967295, "u32");
    case "i64":
      return checkInt(v, -Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER, "i64");
    case "text":
      return typeof v === "string" ? null : `invalid type: ${found(v)}, expected a string`;
    case "any":
      return null;
    default: {
      if (!Array.isArray(v)) return `invalid type: ${found(v)}, expected a sequence`;
      const inner: Kind = kind === "texts" ? "text" : kind === "u32s" ? "u32" : "i64";
      for (const x of v) {
        const e = check(inner, x);
        if (e) return e;
      }
      return null;
    }
  }
}

/** The backend's reading of an option profile: null as absent, unknown keys skipped, kinds checked. */
function readProfile(v: unknown): Json {
  if (!v || typeof v !== "object" || Array.isArray(v)) throw `invalid type: ${found(v)}, expected struct BotOptionsData`;
  const out: Json = {};
  for (const key of STORED_KEYS) {
    const value = (v as Json)[key];
    if (value === undefined || value === null) continue;
    const e = check(KINDS[key], value);
    if (e) throw e;
    out[key] = structuredClone(value);
  }
  return out;
}

/** The answer form: every field in order, unset ones as null, three left out when unset. */
function answerForm(profile: Json): Json {
  const out: Json = {};
  for (const key of STORED_KEYS) {
    if (profile[key] !== undefined) out[key] = structuredClone(profile[key]);
    else if (!LEFT_OUT_WHEN_UNSET.includes(key)) out[key] = null;
  }
  return out;
}

function merge(base: Json, overlay: Json): Json {
  const out: Json = { ...base };
  for (const key of STORED_KEYS) {
    if (PAUSE_GROUP.includes(key) || key === "aggression") continue;
    if (overlay[key] !== undefined) out[key] = overlay[key];
  }
  if (PAUSE_GROUP.some((k) => overlay[k] !== undefined)) for (const k of PAUSE_GROUP) out[k] = overlay[k];
  if (overlay.aggression !== undefined || overlay.combatMode !== undefined) out.aggression = overlay.aggression;
  for (const key of Object.keys(out)) if (out[key] === undefined) delete out[key];
  return out;
}

const APP_SECTIONS: Record<string, readonly string[] | "text"> = {
  display: ["resolution", "windowPlacement"],
  navigation: ["mode", "highlightKey", "inventoryKey", "worldmapKey", "havresacKey", "modeCreatureKey", "keys"],
  schedule: ["masterEnabled"],
  dofusSync: ["pendingRestart"],
  dofusRestore: ["whenDofusOpen", "whenDofusOpenAtStart"],
  locale: "text",
  discord: ["presenceEnabled"],
};
const NAV_KEYS = ["top", "bottom", "left", "right"];

/** The stored application settings: listed sections and fields only, null as absent. */
function readApp(v: unknown): Json {
  if (!v || typeof v !== "object" || Array.isArray(v)) throw `invalid type: ${found(v)}, expected struct AppSettings`;
  const out: Json = {};
  for (const [section, fields] of Object.entries(APP_SECTIONS)) {
    const value = (v as Json)[section];
    if (value === undefined || value === null) continue;
    if (fields === "text") {
      if (typeof value !== "string") throw `invalid type: ${found(value)}, expected a string`;
      out[section] = value;
      continue;
    }
    const part: Json = {};
    for (const field of fields) {
      const f = (value as Json)[field];
      if (f === undefined || f === null) continue;
      if (field === "keys") part.keys = Object.fromEntries(NAV_KEYS.filter((k) => (f as Json)[k] !== undefined && (f as Json)[k] !== null).map((k) => [k, (f as Json)[k]]));
      else part[field] = structuredClone(f);
    }
    out[section] = part;
  }
  return out;
}

function appAnswer(app: Json): Json {
  const out: Json = {};
  for (const [section, fields] of Object.entries(APP_SECTIONS)) {
    const value = app[section] as Json | string | undefined;
    if (fields === "text") {
      if (value !== undefined) out[section] = value;
      continue;
    }
    if (value === undefined) {
      out[section] = null;
      continue;
    }
    const part: Json = {};
    for (const field of fields) {
      const f = (value as Json)[field];
      if (field === "keys" && f !== undefined) part.keys = Object.fromEntries(NAV_KEYS.map((k) => [k, (f as Json)[k] ?? null]));
      else part[field] = f === undefined ? null : structuredClone(f);
    }
    out[section] = part;
  }
  return out;
}

export interface SettingsDocument {
  global: Json;
  sequences: Record<string, Json>;
  circuits: Record<string, Json>;
  circuit_sequences: Record<string, Json>;
  hunts: Record<string, Json>;
  dungeons: Record<string, Json>;
  zaap_tours: Record<string, Json>;
  app: Json | null;
}

export const emptySettingsDocument = (): SettingsDocument => ({ global: {}, sequences: {}, circuits: {}, circuit_sequences: {}, hunts: {}, dungeons: {}, zaap_tours: {}, app: null });

export const SETTINGS_COMMANDS = ["load_settings", "save_settings", "delete_settings", "load_scope_settings", "load_app_settings", "save_app_settings"] as const;

interface Held {
  cmd: string;
  args: Json;
  settle: () => void;
}

export class SettingsDouble {
  /** Per account id (null = nobody signed in): the settings document. */
  readonly documents = new Map<string | null, SettingsDocument>();
  account: string | null = null;
  readonly calls: { cmd: string; args: Json }[] = [];
  readonly deletions: string[] = [];
  private failures: { cmd: string; error: unknown; times: number; when?: (args: Json) => boolean }[] = [];
  private holding = false;
  readonly held: Held[] = [];
  fallback: Invoke = (cmd) => Promise.reject(`Command ${cmd} not found`);

  get doc(): SettingsDocument {
    let d = this.documents.get(this.account);
    if (!d) this.documents.set(this.account, (d = emptySettingsDocument()));
    return d;
  }

  /** The next `times` calls of `cmd` (matching `when`) fail with `error`. */
  fail(cmd: string, error: unknown, times = 1, when?: (args: Json) => boolean): this {
    this.failures.push({ cmd, error, times, when });
    return this;
  }

  /** Holds every answer (and its effect) until released. */
  hold(on = true): this {
    this.holding = on;
    if (!on) this.releaseAll();
    return this;
  }

  /** Releases held calls by their position among the held ones (0 = the oldest). */
  release(index = 0): void {
    const [held] = this.held.splice(index, 1);
    held?.settle();
  }

  releaseAll(): void {
    while (this.held.length) this.release(0);
  }

  heldCommands = (): string[] => this.held.map((h) => h.cmd);

  readonly invoke: Invoke = (cmd, args = {}) => {
    if (!(SETTINGS_COMMANDS as readonly string[]).includes(cmd)) return this.fallback(cmd, args);
    this.calls.push({ cmd, args: structuredClone(args) });
    return new Promise((resolve, reject) => {
      const settle = () => {
        const failure = this.failures.find((f) => f.cmd === cmd && f.times > 0 && (!f.when || f.when(args)));
        if (failure) {
          failure.times--;
          reject(failure.error);
          return;
        }
        try {
          resolve(this.answer(cmd, args));
        } catch (err) {
          reject(err);
        }
      };
      if (this.holding) this.held.push({ cmd, args, settle });
      else queueMicrotask(settle);
    });
  };

  private scopeDefaults(type: string): Json {
    if (type === "zaap_tour") return {};
    const out = { ...this.doc.global };
    if (type === "dungeon") for (const k of ["loopMode", "loopCount", "sessionDurationEnabled", "sessionDurationMinutes"]) delete out[k];
    return out;
  }

  private effective(type: string, id: string): Json {
    const member = SCOPE_MEMBERS[type];
    const entry = member ? (this.doc as unknown as Record<string, Record<string, Json>>)[member][id] : undefined;
    return entry ? merge(this.scopeDefaults(type), entry) : this.scopeDefaults(type);
  }

  private answer(cmd: string, args: Json): unknown {
    const type = String(args.resourceType ?? "");
    const id = String(args.resourceId ?? "");
    const member = SCOPE_MEMBERS[type];
    const maps = this.doc as unknown as Record<string, Record<string, Json>>;
    switch (cmd) {
      case "load_settings":
        return answerForm(this.effective(type, id));
      case "load_scope_settings": {
        const items = member ? Object.fromEntries(Object.keys(maps[member]).map((k) => [k, answerForm(this.effective(type, k))])) : {};
        return { global: answerForm(this.scopeDefaults(type)), items };
      }
      case "save_settings": {
        let profile: Json;
        try {
          profile = readProfile(args.options);
        } catch (e) {
          throw `invalid args \`options\` for command \`save_settings\`: ${e}`;
        }
        if (type === "global") this.doc.global = profile;
        else if (member) maps[member][id] = profile;
        else throw `Unknown resource type: ${type}`;
        const key = `${type}:${id}`;
        const at = this.deletions.indexOf(key);
        if (at >= 0) this.deletions.splice(at, 1);
        return null;
      }
      case "delete_settings": {
        if (!member) throw `Unknown resource type: ${type}`;
        if (maps[member][id]) delete maps[member][id];
        if (!this.deletions.includes(`${type}:${id}`)) this.deletions.push(`${type}:${id}`);
        return null;
      }
      case "load_app_settings":
        return this.doc.app ? appAnswer(this.doc.app) : null;
      case "save_app_settings": {
        try {
          this.doc.app = readApp(args.settings);
        } catch (e) {
          throw `invalid args \`settings\` for command \`save_app_settings\`: ${e}`;
        }
        return null;
      }
    }
    return null;
  }
}
