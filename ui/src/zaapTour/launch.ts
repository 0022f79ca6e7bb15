// Computing a tour through the route worker's queue, and starting it through the shared gate and
// launch flow; the relaunch and the continue of a run compute the tour again from scratch.
import { backendApi } from "../api/backend";
import { guardedStart, systemLog } from "../bot/launch";
import type { AccessRequirement } from "../bot/accessSteps";
import { panelLaunchers, type RelaunchBlock } from "../bot/relaunch";
import type { ExecutionContext } from "../bot/runView";
import { useBotStore } from "../bot/store";
import { reloadCharacters, useSyncedCharactersStore } from "../bot/characters";
import { t } from "../i18n";
import { zaapTourLaunchOptions, type BotStartOptions } from "../settings/botOptions";
import type { ZaapTourOptions } from "../settings/records";
import { enqueueEditorRequest, UNAVAILABLE } from "../routes/editorQueue";
import { isFeatureOpen } from "../stores/account";
import { loadTourOptions, useZaapTourOptions } from "./options";
import { itineraryMaps, itineraryOf, parseTourReply, readCharacters, tourRequest, type Character, type Itinerary, type TourReply, type TourRequest, type TourZaap } from "./tour";

/** The tour for a request; null when the bot was not idle; throws when the reply does not read. */
export async function computeTour(request: TourRequest): Promise<TourReply | null> {
  const answer = await enqueueEditorRequest(() => backendApi.sequenceEditorRequest({ op: "zaap_tour", ...request }));
  if (answer === UNAVAILABLE) return null;
  const reply = parseTourReply(answer);
  if (!reply) throw new Error("tour des zaaps illisible");
  return reply;
}

/** The characters as the tour reads them, the first being the one toured. */
export const tourCharacters = (): Character[] => readCharacters(useSyncedCharactersStore.getState().characters);

export type TourAvailability = "active" | "deleted" | "locked";
export const tourAvailability = (characterId: string, open = isFeatureOpen("zaap-tour")): TourAvailability =>
  !open ? "locked" : tourCharacters().some((c) => String(c.characterId) === characterId) ? "active" : "deleted";

/** The run's name: "Tour des zaaps — name", or "Tour des zaaps" without one. */
export const tourName = (c: Character): string => (c.name ? t("zaapTour.runName", { name: c.name }) : t("zaapTour.runNameBare"));

const REQUIREMENT_TAGS: Record<string, string> = { quest: "conditionne_quete", item: "conditionne_objet_cle", achievement: "conditionne_succes", subscription: "conditionne_abonnement" };

/** The access steps of the gate: one per zaap of the itinerary that sits behind a condition. */
export function tourAccess(it: Itinerary, nameOf: (map: number) => string, conditionOf: (z: TourZaap) => string | null = () => null): AccessRequirement[] {
  return [...(it.start ? [it.start] : []), ...it.stops]
    .filter((z) => z.status === "quest")
    .map((z) => ({
      id: z.map,
      scopeKey: `zaap:${z.map}`,
      scopeNameId: null,
      scopeName: nameOf(z.map),
      worldMap: null,
      tags: [...new Set(z.requirements.flatMap((r) => (REQUIREMENT_TAGS[r.kind] ? [REQUIREMENT_TAGS[r.kind]!] : [])))],
      minLevel: z.requirements.find((r) => r.kind === "level")?.value ?? null,
      costKamas: z.requirements.find((r) => r.kind === "kamas")?.value ?? null,
      description: conditionOf(z),
      uncertain: z.requirements.length === 0,
    }));
}

export interface TourLaunch {
  character: Character;
  options: ZaapTourOptions;
  reply: TourReply;
  request: TourRequest;
}

/** The start options of a computed tour. */
export function tourStartOptions(l: TourLaunch): BotStartOptions {
  const it = itineraryOf(l.reply, l.options.order);
  const out: BotStartOptions = {
    ...zaapTourLaunchOptions({ zaapTourSpending: l.options.spending, zaapTourOrder: l.options.order }, { name: tourName(l.character), kamas: l.request.kamas, order: itineraryMaps(it) }),
    disconnectOnFinish: l.options.disconnectOnFinish,
  };
  if (l.options.aggression) out.aggression = l.options.aggression;
  return out;
}

/** Starts the tour shown; an empty itinerary or a closed feature starts nothing. */
export async function launchTour(l: TourLaunch, nameOf: (map: number) => string, extra: BotStartOptions = {}, conditionOf?: (z: TourZaap) => string | null): Promise<boolean> {
  if (!isFeatureOpen("zaap-tour")) return false;
  const it = itineraryOf(l.reply, l.options.order);
  if (!itineraryMaps(it).length) return false;
  const context: ExecutionContext = { name: tourName(l.character), mode: "zaapTour", id: String(l.character.characterId) };
  useBotStore.getState().set({ zaapTourPlan: l.reply });
  return guardedStart(context, { ...tourStartOptions(l), ...extra }, tourAccess(it, nameOf, conditionOf));
}

/** The tour computed afresh for a relaunch or a continue; throws with the reason. */
export async function recomputeTour(characterId: string): Promise<TourLaunch> {
  if (!tourCharacters().some((c) => String(c.characterId) === characterId)) await reloadCharacters();
  const character = tourCharacters().find((c) => String(c.characterId) === characterId);
  if (!character) throw new Error(`personnage inconnu des relevés : ${characterId}`);
  await loadTourOptions(characterId, true);
  const entry = useZaapTourOptions.getState().entries[characterId];
  if (entry?.status !== "ready") throw new Error(entry?.error ?? "options du tour non lues");
  const built = tourRequest(character, entry.options);
  if ("missing" in built) throw new Error(`relevé incomplet : ${built.missing.join(", ")}`);
  const reply = await computeTour(built.request);
  if (!reply || !itineraryMaps(itineraryOf(reply, entry.options.order)).length) throw new Error("tour des zaaps vide");
  return { character, options: entry.options, reply, request: built.request };
}

const blockOf = (a: TourAvailability): RelaunchBlock | null => (a === "locked" ? "comingSoon" : a === "deleted" ? "unavailable" : null);

/** Registers the zaap tour's launcher for the relaunch and the continue of a run. */
export function registerTourLauncher(nameOf: () => (map: number) => string): () => void {
  panelLaunchers.zaapTour = {
    availability: async (id) => {
      if (!useSyncedCharactersStore.getState().loaded) await reloadCharacters();
      return blockOf(tourAvailability(id));
    },
    async start(context, extra) {
      try {
        return await launchTour(await recomputeTour(context.id), nameOf(), extra);
      } catch (err) {
        console.warn("[zaap-tour] tour non recalculé", err);
        systemLog(t("execution.zaapTourRecomputeFailed", { error: err instanceof Error ? err.message : String(err) }));
        return false;
      }
    },
  };
  return () => {
    delete panelLaunchers.zaapTour;
  };
}
