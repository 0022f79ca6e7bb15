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

const CHOOSABLE: readonly Kind[] = ["sessionRecap", "sessionWaiting", "auctionSales"];

/** The channel and the no-phone mark, or null when the notification goes nowhere. */
export function channelFor(kind: Kind, f: ChannelFacts): { channel: Channel; noPhone: boolean } | null {
  if (!CHOOSABLE.includes(kind)) return f.phoneOpen ? { channel: "push", noPhone: false } : null;
  if (kind === "auctionSales" && !f.saleFeatureOn) return null;
  const fallback = kind === "auctionSales" ? "none" : f.discordLinked ? "discord" : "email";
  let choice = f.choices[kind];
  if (choice !== "none" && choice !== "email" && choice !== "discord") choice = fallback;
  if (choice === "discord" && f.discordLinked === false) choice = fallback;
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
