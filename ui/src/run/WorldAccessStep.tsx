// The gate's world step: the zones with access conditions a run crosses, grouped by scope, with
// their badges, paid zones, the world's checklist and guide. Names from the game are text.
import { useEffect, useMemo, useState } from "react";
import { backendApi } from "../api/backend";
import { openExternal } from "../api/plugins";
import { ZONE_GUIDES } from "../config";
import { i18n, useT } from "../i18n";
import { groupAccess, hasConditions, nameIdsOf, paidZonesFor, readChecklist, type AccessGroup, type AccessRequirement, type Badge, type ChecklistLine, type PaidSubarea } from "../bot/accessSteps";
import { gameTextNames } from "../i18n/gameTexts";
import type { EntityKind } from "../bot/runView";

const BADGE_KEYS: Record<Badge["kind"], string> = {
  free: "worldSheet.accessFree",
  level: "worldSheet.accessLevel",
  portal: "worldSheet.accessPortal",
  quest: "worldSheet.accessQuest",
  item: "worldSheet.accessItem",
  achievement: "worldSheet.accessAchievement",
  subscription: "worldSheet.accessSubscription",
};

/** The world step's title and introduction keys. */
export function worldStepTexts(kind: EntityKind | null, requirements: readonly AccessRequirement[], paid: readonly PaidSubarea[]): { title: string; intro: string; dontWarn: string } {
  if (kind === "zaapTour") return { title: "worldAccessDialog.titleZaaps", intro: "worldAccessDialog.introZaaps", dontWarn: "worldAccessDialog.dontWarnZaaps" };
  if (hasConditions(requirements)) return { title: "worldAccessDialog.title", intro: "worldAccessDialog.intro", dontWarn: "worldAccessDialog.dontWarn" };
  return { title: "worldAccessDialog.titleFree", intro: paid.length ? "worldAccessDialog.introSubscription" : "worldAccessDialog.introFree", dontWarn: "worldAccessDialog.dontWarn" };
}

const checklistOf = (world: number | null): ChecklistLine[] => (world === null ? [] : readChecklist(i18n().t(`worldAccessDialog.checklist.${world}`, { returnObjects: true, defaultValue: [] })));
const worldText = (world: number | null): string | null => (world !== null && i18n().exists(`worldAccessDialog.desc.${world}`) ? i18n().t(`worldAccessDialog.desc.${world}`) : null);
const flatLines = (lines: ChecklistLine[]): ChecklistLine[] => lines.flatMap((l) => (l.step ? [l, ...flatLines([l.step])] : [l]));

interface Names {
  texts: Map<number, string>;
  worlds: Map<number, number>;
  items: Map<number, number>;
  loaded: boolean;
}

/** Loads every name the step shows (game texts of scopes, zones, worlds, items, quests); failures leave them out. */
function useNames(groups: AccessGroup[], paid: readonly PaidSubarea[]): Names {
  const [names, setNames] = useState<Names>({ texts: new Map(), worlds: new Map(), items: new Map(), loaded: false });
  useEffect(() => {
    let live = true;
    void (async () => {
      const lines = flatLines(groups.flatMap((g) => checklistOf(g.worldMap)));
      const [worldRows, itemRows] = await Promise.all([
        backendApi.listWorldsRefdata().catch(() => []),
        lines.some((l) => l.itemId !== null) ? backendApi.listItemsRefdata(lines.flatMap((l) => (l.itemId === null ? [] : [l.itemId]))).catch(() => []) : Promise.resolve([]),
      ]);
      const worlds = nameIdsOf(worldRows, "worldMap");
      const items = nameIdsOf(itemRows, "itemId");
      const ids = [
        ...groups.flatMap((g) => (g.scopeNameId === null ? [] : [g.scopeNameId])),
        ...paid.flatMap((p) => (p.nameId === null ? [] : [p.nameId])),
        ...worlds.values(),
        ...items.values(),
        ...lines.flatMap((l) => (l.textId === null ? [] : [l.textId])),
      ];
      const texts = await gameTextNames(ids, i18n().language);
      if (live) setNames({ texts, worlds, items, loaded: true });
    })();
    return () => {
      live = false;
    };
  }, [groups, paid]);
  return names;
}

function LineRow({ line, names, paid, sub }: { line: ChecklistLine; names: Names; paid: readonly PaidSubarea[]; sub?: boolean }) {
  const t = useT();
  const itemName = line.itemId !== null ? names.texts.get(names.items.get(line.itemId) ?? -1) : undefined;
  const zone = line.subareaId !== null ? paid.find((p) => p.subareaId === line.subareaId) : undefined;
  const zoneName = zone?.nameId != null ? names.texts.get(zone.nameId) : undefined;
  const questName = line.textId !== null ? names.texts.get(line.textId) : undefined;
  const name = line.label ?? itemName ?? zoneName ?? questName ?? (names.loaded ? (line.kind === "quest" ? t("worldAccessDialog.questFallback") : t("circuit.poi.zoneUnnamed")) : "…");
  return (
    <li className={sub ? "checklist-step" : undefined} data-testid="checklist-line">
      {sub && <span aria-hidden="true">↳ </span>}
      <span className={`kind ${line.kind}`}>{t(`worldAccessDialog.kind.${line.kind}`)}</span>{" "}
      {line.url ? (
        <a href={line.url} onClick={(e) => (e.preventDefault(), void openExternal(line.url!).catch(() => {}))}>
          {name}
        </a>
      ) : (
        <span>{name}</span>
      )}
      {line.step && (
        <ul>
          <LineRow line={line.step} names={names} paid={paid} sub />
        </ul>
      )}
    </li>
  );
}

function GroupRow({ group, open, onOpen, requirements, paid, names }: { group: AccessGroup; open: boolean; onOpen: () => void; requirements: readonly AccessRequirement[]; paid: readonly PaidSubarea[]; names: Names }) {
  const t = useT();
  const worldName = group.worldMap !== null ? names.texts.get(names.worlds.get(group.worldMap) ?? -1) : undefined;
  const title = (group.scopeNameId !== null ? names.texts.get(group.scopeNameId) : undefined) ?? group.scopeName ?? worldName ?? t("circuit.poi.zoneUnnamed");
  const zoneNames = (zones: PaidSubarea[]) => zones.map((z) => (z.nameId !== null ? names.texts.get(z.nameId) : undefined) ?? t("circuit.poi.zoneUnnamed")).join(", ");
  const worlds = [...new Set([group.worldMap, ...group.requirements.map((r) => r.worldMap)])].filter((w): w is number => w !== null);
  return (
    <details open={open} onToggle={(e) => (e.currentTarget as HTMLDetailsElement).open && onOpen()} data-testid="access-group">
      <summary>
        <span className="scope-name">{title}</span>
        {group.badges.map((b) => (
          <span key={b.kind} className={`badge${b.kind === "subscription" ? " amber" : ""}`} data-badge={b.kind}>
            {t(BADGE_KEYS[b.kind], b.kind === "level" ? { level: b.level } : undefined)}
          </span>
        ))}
        {group.cost !== null && <span className="cost">{t("worldAccessDialog.cost", { amount: group.cost.toLocaleString(i18n().language) })}</span>}
      </summary>
      {group.requirements.map((r) => {
        const zones = paidZonesFor(r, requirements, paid);
        const description = r.description ?? worldText(r.worldMap);
        return (
          <div key={r.id} className="requirement">
            {description && (
              <p>
                {description}
                {r.uncertain && ` ${t("worldAccessDialog.uncertain")}`}
              </p>
            )}
            {!description && r.uncertain && <p>{t("worldAccessDialog.uncertain")}</p>}
            {zones.length > 0 && <p data-testid="paid-zones">{t("worldAccessDialog.paidZones")} {zoneNames(zones)}</p>}
          </div>
        );
      })}
      {group.paid.length > 0 && (
        <div className="requirement">
          {worldText(group.worldMap) && <p>{worldText(group.worldMap)}</p>}
          <p data-testid="paid-zones">
            {t("worldAccessDialog.paidZones")} {zoneNames(group.paid)}
          </p>
        </div>
      )}
      {worlds.map((w) => {
        const lines = checklistOf(w);
        const guide = ZONE_GUIDES[w];
        return (
          <div key={w}>
            {lines.length > 0 && (
              <>
                {i18n().exists(`worldAccessDialog.checklistLabel.${w}`) && <b>{t(`worldAccessDialog.checklistLabel.${w}`)}</b>}
                <ul className="checklist">
                  {lines.map((line, i) => (
                    <LineRow key={i} line={line} names={names} paid={paid} />
                  ))}
                </ul>
              </>
            )}
            {guide && (
              <button type="button" onClick={() => void openExternal(guide).catch(() => {})}>
                {t("worldAccessDialog.openGuide")}
              </button>
            )}
          </div>
        );
      })}
    </details>
  );
}

export function WorldAccessStep({ kind, requirements, paid }: { kind: EntityKind | null; requirements: AccessRequirement[]; paid: PaidSubarea[] }) {
  const t = useT();
  const groups = useMemo(() => groupAccess(requirements, paid), [requirements, paid]);
  const names = useNames(groups, paid);
  const [openKey, setOpenKey] = useState<string | null>(groups[0]?.key ?? null);
  return (
    <div className="world-access" data-testid="world-access">
      <p>{t(worldStepTexts(kind, requirements, paid).intro)}</p>
      {groups.map((g) => (
        <GroupRow key={g.key} group={g} open={openKey === g.key} onOpen={() => setOpenKey(g.key)} requirements={requirements} paid={paid} names={names} />
      ))}
    </div>
  );
}
