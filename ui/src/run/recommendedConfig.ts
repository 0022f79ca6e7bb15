// The state behind the recommended-configuration panel: the game's state, what is in place and
// accepted, the applies with their errors. Read on display, again when the game closes.
import { useCallback, useEffect, useRef, useState } from "react";
import { backendApi } from "../api/backend";
import { accepted, applyRecommendedInterface, applyRecommendedSettings, profileIsPlayer, restartMarkSet, type ApplyResult, type WriteResult } from "../dofus/gameFiles";
import { navigationBindings } from "../dofus/navigationBindings";
import { keyboardModePreset, readAppSettings } from "../settings/appSettings";
import { listen, type UnlistenFn } from "../shell";

export interface GameState {
  running: boolean;
  sharedPathExists: boolean;
  accountsCount: number;
}
export type ConfigPart = "settings" | "interface";
export interface RecommendedConfig {
  known: boolean;
  game: GameState | null;
  done: Record<ConfigPart, boolean>;
  /** Accepted for this account (the gate asks for what is not). */
  accepted: Record<ConfigPart, boolean>;
  applying: ConfigPart | null;
  failure: { error: string | null; blocked: WriteResult["repairBlocked"] } | null;
  pendingRestart: boolean;
  restartRaised: boolean;
  restartMark: boolean;
  /** Failed applies since the panel opened, whichever button asked for them. */
  failures: number;
  apply(part: ConfigPart): Promise<boolean>;
  /** Applies every part not yet accepted, settings first; false at the first failure. */
  applyMissing(): Promise<boolean>;
}

export function readGameState(v: unknown): GameState | null {
  if (!v || typeof v !== "object") return null;
  const s = v as Record<string, unknown>;
  return { running: s.state === "running", sharedPathExists: s.sharedPathExists === true, accountsCount: typeof s.accountsCount === "number" ? s.accountsCount : 0 };
}

/** `active` false: only what is accepted, read from this account's marks; nothing is asked of the backend. */
export function useRecommendedConfig(active = true): RecommendedConfig {
  const [game, setGame] = useState<GameState | null>(null);
  const [inPlace, setInPlace] = useState<Record<ConfigPart, boolean>>({ settings: false, interface: false });
  const [acceptedNow, setAccepted] = useState(() => ({ settings: accepted.settings(), interface: accepted.interface() }));
  const [applying, setApplying] = useState<ConfigPart | null>(null);
  const [failure, setFailure] = useState<RecommendedConfig["failure"]>(null);
  const [failures, setFailures] = useState(0);
  const [pendingRestart, setPendingRestart] = useState(false);
  const [restartRaised, setRestartRaised] = useState(false);
  const generation = useRef(0);

  const readState = useCallback(async (gen: number) => {
    const state = readGameState(await backendApi.getDofusState().catch(() => null));
    if (gen === generation.current && state) setGame(state);
  }, []);
  const readAll = useCallback(async () => {
    const gen = ++generation.current;
    const settings = await readAppSettings().catch(() => undefined);
    const expected = navigationBindings(settings?.navigation ?? keyboardModePreset());
    const [, status, profile] = await Promise.all([
      readState(gen),
      backendApi.checkRecommendedStatus(expected).catch(() => null),
      backendApi.dofusProfileOnDisk().catch(() => null),
    ]);
    if (gen !== generation.current) return;
    const s = (status ?? {}) as Record<string, unknown>;
    setInPlace({ settings: s.settingsApplied === true && s.bindingsApplied === true, interface: s.interfaceApplied === true });
    setPendingRestart(!!settings?.dofusSync.pendingRestart || profileIsPlayer(profile));
    setAccepted({ settings: accepted.settings(), interface: accepted.interface() });
  }, [readState]);

  useEffect(() => {
    if (!active) return;
    void readAll();
    const stops: Promise<UnlistenFn>[] = [
      listen("dofus:closed", () => void readAll()),
      listen("dofus:launched", () => void readState(generation.current)),
    ];
    return () => {
      generation.current++;
      for (const stop of stops) void stop.then((f) => f()).catch(() => {});
    };
  }, [active, readAll, readState]);

  const apply = useCallback(async (part: ConfigPart): Promise<boolean> => {
    setApplying(part);
    setFailure(null);
    let r: ApplyResult;
    try {
      r = await (part === "settings" ? applyRecommendedSettings() : applyRecommendedInterface());
    } catch (err) {
      r = { ok: false, error: String(err), gameRunning: false };
    }
    setApplying(null);
    if (!r.ok) {
      setFailure({ error: r.error, blocked: r.blocked ?? null });
      setFailures((n) => n + 1);
      return false;
    }
    if (r.error) setFailure({ error: r.error, blocked: null });
    setAccepted((a) => ({ ...a, [part]: true }));
    setInPlace((p) => ({ ...p, [part]: true }));
    if (r.gameRunning) {
      setRestartRaised(true);
      setPendingRestart(true);
    }
    return true;
  }, []);

  const applyMissing = useCallback(async (): Promise<boolean> => {
    for (const part of ["settings", "interface"] as const) {
      if (part === "settings" ? accepted.settings() : accepted.interface()) continue;
      if (!(await apply(part))) return false;
    }
    return true;
  }, [apply]);

  return {
    known: game !== null,
    game,
    done: { settings: acceptedNow.settings && inPlace.settings, interface: acceptedNow.interface && inPlace.interface },
    accepted: acceptedNow,
    applying,
    failure,
    failures,
    pendingRestart,
    restartRaised,
    restartMark: restartMarkSet(),
    apply,
    applyMissing,
  };
}
