// The signed-in account.
import { create } from "zustand";
import { effectiveSwitches, featureOpenIn, type FeatureSwitches } from "../auth/featureSwitches";

export interface User {
  id: string;
  email: string;
  name?: string;
  image?: string;
  role: "admin" | "user";
}

interface AccountState {
  user: User | null;
  isAuthenticated: boolean;
  isAdmin: boolean;
  discordLinked: boolean | null;
  discordUnlinkable: boolean | null;
  notificationChoices: unknown;
  notificationDialect: unknown;
  /** The profile's feature switches, sent with every bot start (null: the backend's defaults). */
  featureSwitches: FeatureSwitches | null;
  setUser(user: User | null): void;
  logout(): void;
  setDiscordLinked(linked: boolean, unlinkable?: boolean): void;
  setNotificationChoices(v: unknown): void;
  setNotificationDialect(v: unknown): void;
  setFeatureSwitches(v: FeatureSwitches | null): void;
}

const initial = { user: null, isAuthenticated: false, isAdmin: false, discordLinked: null, discordUnlinkable: null, notificationChoices: null, notificationDialect: null, featureSwitches: null };

export const useAccountStore = create<AccountState>((set) => ({
  ...initial,
  setUser: (user) => set({ user, isAuthenticated: user !== null, isAdmin: user?.role === "admin" }),
  logout: () => set({ ...initial }),
  setDiscordLinked: (discordLinked, unlinkable) => set(unlinkable === undefined ? { discordLinked } : { discordLinked, discordUnlinkable: unlinkable }),
  setNotificationChoices: (notificationChoices) => set({ notificationChoices }),
  setNotificationDialect: (notificationDialect) => set({ notificationDialect }),
  setFeatureSwitches: (featureSwitches) => set({ featureSwitches }),
}));

/** Whether `id` is still the signed-in account (checked after every await of an account flow). */
export const isCurrentAccount = (id: string | null | undefined): boolean => !!id && useAccountStore.getState().user?.id === id;

/** A user record from the service, with the role defaulting to "user". */
export function toUser(u: { id: string; email?: string; name?: string | null; image?: string | null; role?: string | null }): User {
  return { id: u.id, email: u.email ?? "", name: u.name ?? undefined, image: u.image ?? undefined, role: u.role === "admin" ? "admin" : "user" };
}

/** Whether a feature is open for the signed-in account (the backend's default when its profile is silent). */
export const isFeatureOpen = (name: string): boolean => featureOpenIn(useAccountStore.getState().featureSwitches, name);
/** The switch record every bot start sends. */
export const currentFeatureSwitches = (): FeatureSwitches => effectiveSwitches(useAccountStore.getState().featureSwitches);
/** The same, as a hook: a change of the profile's switches renders again. */
export const useFeatureOpen = (name: string): boolean => useAccountStore((s) => featureOpenIn(s.featureSwitches, name));
