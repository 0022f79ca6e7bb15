// Which entity a session's card stands for (sequence, circuit, dungeon, hunt place, or none), and
// whether that entity still exists, so the card can offer its play and configure actions.
import { huntAvailability, huntPlace } from "../hunts/places";
import { availabilityOf, type AvailabilityLists } from "../routes/availability";
import { num, text, type SessionRow } from "./sessions";

export type CardKind = "sequence" | "circuit" | "dungeon" | "hunt";
export interface RouteCard {
  /** null: a generic card (a file route or an unknown type) */
  kind: CardKind | null;
  /** the entity's id: the id of a "db://" source, the dungeon id, the hunt's map id */
  entityId: string | null;
  /** null while the entity lists are not loaded, or for entities this card cannot check */
  status: "active" | "deleted" | "locked" | null;
  lockKind: "seasonal" | "notReady" | null;
}

export interface CardLists extends AvailabilityLists {
  sequencesLoaded: boolean;
  circuitsLoaded: boolean;
}

const generic: RouteCard = { kind: null, entityId: null, status: null, lockKind: null };

/** The session types the bot records for a sequence run ("farm" and "combat" are sequences too). */
const SEQUENCE_TYPES = new Set(["sequence", "farm", "combat"]);

export function routeCardOf(row: SessionRow, lists: CardLists): RouteCard {
  const type = text(row, "type");
  const source = text(row, "source_file");
  if (type === "dungeon") {
    const id = num(row, "dungeon_id");
    return { ...generic, kind: "dungeon", entityId: id === null ? null : String(id) };
  }
  if (type === "hunt") {
    const map = source?.startsWith("hunt://") ? source.slice(7) : null;
    // a hunt place exists while it can be launched; another place is gone from the game's list
    return { ...generic, kind: "hunt", entityId: map || null, status: map ? huntAvailability(huntPlace(map)) : null };
  }
  const kind: CardKind | null = type === "circuit" ? "circuit" : type !== null && SEQUENCE_TYPES.has(type) ? "sequence" : null;
  if (kind === null) return generic;
  const id = source?.startsWith("db://") ? source.slice(5) : "";
  if (!id) return { ...generic, kind };
  const loaded = kind === "circuit" ? lists.circuitsLoaded : lists.sequencesLoaded;
  if (!loaded) return { ...generic, kind, entityId: id };
  const a = availabilityOf(kind, id, lists);
  return { kind, entityId: id, status: a.status, lockKind: a.lockKind };
}

/** Play needs an existing, unlocked sequence or circuit and a stopped bot; configure also works on a locked one. */
export function cardActions(card: RouteCard, botStopped: boolean): { play: boolean; configure: boolean } {
  const route = (card.kind === "sequence" || card.kind === "circuit") && card.entityId !== null;
  return { play: route && card.status === "active" && botStopped, configure: route && (card.status === "active" || card.status === "locked") };
}
