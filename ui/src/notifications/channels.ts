// Which channel a notification takes: the user's choice for the kind, its default, and the
// phone when nothing else applies and phone notifications are open.
import type { Channel, Kind } from "./delivery";

export interface ChannelFacts {
  /** The user's choices by kind ("none", "email", "discord"). */
  choices: Partial<Record<Kind, string>>;
  discordLinked: boolean | null;
  saleFeatureOn: boolean;
  /** Session notifications are always open; the phone's while its relay is on. */
  phoneOpen: boolean;
  phoneRelayLoaded: boolean;
}

export type ChoosableKind = "sessionRecap" | "sessionWaiting" | "auctionSales";
const CHOOSABLE: readonly Kind[] = ["sessionRecap", "sessionWaiting", "auctionSales"];

/**
 * The channel a kind takes (and the settings show): the stored choice, unless it is unknown or
 * Discord while the account is known to be unlinked; then the default ("none" for sales, else
 * Discord when linked, else e-mail).
 */
export function effectiveChoice(kind: ChoosableKind, stored: unknown, discordLinked: boolean | null): "none" | "email" | "discord" {
  const fallback = kind === "auctionSales" ? "none" : discordLinked ? "discord" : "email";
  if (stored !== "none" && stored !== "email" && stored !== "discord") return fallback;
  if (stored === "discord" && discordLinked === false) return fallback;
  return stored;
}

/** The channel and the no-phone mark, or null when the notification goes nowhere. */
export function channelFor(kind: Kind, f: ChannelFacts): { channel: Channel; noPhone: boolean } | null {
  if (!CHOOSABLE.includes(kind)) return f.phoneOpen ? { channel: "push", noPhone: false } : null;
  if (kind === "auctionSales" && !f.saleFeatureOn) return null;
  const choice = effectiveChoice(kind as ChoosableKind, f.choices[kind], f.discordLinked);
  if (choice === "none") return f.phoneOpen ? { channel: "push", noPhone: false } : null;
  return { channel: choice as Channel, noPhone: f.phoneRelayLoaded && !f.phoneOpen };
}

/** The channels of a sales notification: the chosen one and, when the dialect carries phones, also the phone. */
export function salesChannels(f: ChannelFacts, dialect: number): { channel: Channel; noPhone: boolean }[] {
  if (!f.saleFeatureOn) return [];
  const chosen = channelFor("auctionSales", f);
  const out = chosen ? [chosen] : [];
  if (dialect >= 2 && f.phoneOpen && chosen?.channel !== "push") out.push({ channel: "push", noPhone: false });
  return out;
}
