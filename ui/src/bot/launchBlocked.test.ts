import { describe, expect, it } from "vitest";
import { i18n } from "../i18n";
import { launchBlockedReason, launchBlockedTexts, type LaunchBlockedReason, type LaunchFacts } from "./launchBlocked";

describe("launch-blocked reason", () => {
  const all: LaunchFacts = { seasonalClosed: true, hold: "permissions", travelMode: "camping", campingMapId: null, membersDeleted: true, membersMissing: true, panel: "huntUnavailable" };
  it.each<[string, LaunchFacts, LaunchBlockedReason | null]>([
    ["the season comes first", all, "seasonalClosed"],
    ["then the hold", { ...all, seasonalClosed: false }, "permissions"],
    ["an HDR hold", { ...all, seasonalClosed: false, hold: "hdr" }, "hdr"],
    ["then a camp not chosen", { ...all, seasonalClosed: false, hold: null }, "camp"],
    ["a blank camp id is no camp", { travelMode: "camping", campingMapId: "  " }, "camp"],
    ["a chosen camp does not block", { travelMode: "camping", campingMapId: 88212481, membersDeleted: true }, "membersDeleted"],
    ["camp id zero is a map", { travelMode: "camping", campingMapId: 0 }, null],
    ["deleted members before missing ones", { membersDeleted: true, membersMissing: true }, "membersDeleted"],
    ["missing members", { membersMissing: true, panel: "zaapTourNotReady" }, "membersMissing"],
    ["the panels' own reasons last", { panel: "zaapTourNotReady" }, "zaapTourNotReady"],
    ["another travel mode needs no camp", { travelMode: "zaap", campingMapId: null }, null],
    ["nothing known blocks nothing", {}, null],
  ])("%s", (_name, facts, reason) => expect(launchBlockedReason(facts)).toBe(reason));

  it("every reason has its title and description in French; an unknown one is a programming error", () => {
    const fr = i18n();
    for (const reason of ["seasonalClosed", "permissions", "hdr", "camp", "membersDeleted", "membersMissing", "huntUnavailable", "zaapTourNotReady"] as const) {
      const { title, description } = launchBlockedTexts(reason);
      expect(fr.exists(title) && fr.exists(description)).toBe(true);
    }
    expect(fr.t(launchBlockedTexts("camp").description)).toBe("Choisissez une map pour pouvoir lancer la séquence.");
    expect(() => launchBlockedTexts("toString" as LaunchBlockedReason)).toThrow("Raison de blocage sans texte : toString");
  });
});
