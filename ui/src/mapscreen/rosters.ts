// The account's rosters of characters and the wanted character: loaded when the status block is
// first shown, reloaded on `account_roster:changed` once loaded, reset when the account changes;
// only the newest load writes its answer.
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { logLine } from "../api/plugins";

export interface RosterCharacter {
  name: string;
  level?: number;
  breed?: number | string;
  [k: string]: unknown;
}
export interface RosterServer {
  id: number | string;
  name?: string | null;
  characters: RosterCharacter[];
}
export interface Roster {
  account: string;
  readAt: number | null;
  servers: RosterServer[];
  wanted?: { serverId: number | string; name: string } | null;
}

/** A server row with its characters, and the wanted one marked absent when no longer listed. */
export interface ServerChoice {
  server: RosterServer;
  characters: { character: RosterCharacter; absent: boolean }[];
}

/** The choices of one roster: every server's characters, with an absent wanted character under its server. */
export function serverChoices(roster: Roster): ServerChoice[] {
  const out: ServerChoice[] = roster.servers.map((server) => ({ server, characters: server.characters.map((character) => ({ character, absent: false })) }));
  const w = roster.wanted;
  if (w && !roster.servers.some((s) => String(s.id) === String(w.serverId) && s.characters.some((c) => c.name === w.name))) {
    let row = out.find((s) => String(s.server.id) === String(w.serverId));
    if (!row) out.push((row = { server: { id: w.serverId, name: null, characters: [] }, characters: [] }));
    row.characters.push({ character: { name: w.name }, absent: true });
  }
  return out;
}

const asRosters = (v: unknown): Roster[] =>
  (Array.isArray(v) ? v : []).map((r) => {
    const o = (r ?? {}) as Record<string, unknown>;
    return {
      account: String(o.account ?? ""),
      readAt: typeof o.readAt === "number" ? o.readAt : null,
      servers: (Array.isArray(o.servers) ? o.servers : []).map((s) => {
        const so = (s ?? {}) as Record<string, unknown>;
        return { id: so.id as number, name: typeof so.name === "string" ? so.name : null, characters: (Array.isArray(so.characters) ? so.characters : []) as RosterCharacter[] };
      }),
      wanted: o.wanted && typeof o.wanted === "object" ? (o.wanted as Roster["wanted"]) : null,
    };
  });

export interface RosterState {
  rosters: Roster[];
  loaded: boolean;
  loading: boolean;
  load(): Promise<void>;
  /** Null server and name = the last played character. */
  choose(account: string, serverId: number | string | null, name: string | null): Promise<void>;
  reset(): void;
}

let generation = 0;

export const useRosters = create<RosterState>((set, get) => ({
  rosters: [],
  loaded: false,
  loading: false,
  async load() {
    const mine = ++generation;
    const again = get().loaded;
    set({ loading: true });
    try {
      const answer = await backendApi.listAccountRosters();
      if (mine === generation) set({ rosters: asRosters(answer), loaded: true, loading: false });
    } catch (err) {
      logLine(`${again ? "Listes du compte Dofus non relues" : "Listes du compte Dofus non lues"}: ${String(err)}`);
      if (mine === generation) set({ loading: false, loaded: true });
    }
  },
  async choose(account, serverId, name) {
    try {
      await backendApi.setWantedCharacter(account, serverId, name);
    } catch (err) {
      logLine(`Choix du personnage non enregistré: ${String(err)}`);
    }
    await get().load();
  },
  reset() {
    generation++;
    set({ rosters: [], loaded: false, loading: false });
  },
}));
