// The level selector: "Niveau de la carte", a way back to the exterior while inside, and a menu of
// the world's places in two sections, "Zones" and "Autres zones".
import { DropdownMenu } from "radix-ui";
import { useT } from "../i18n";
import { CATEGORY_GLYPH } from "../mapscreen/categoryGlyphs";
import { cellLabel } from "./geometry";
import type { PlaceLine, PlaceTile } from "./levels";

export interface LevelSelectorProps {
  level: number;
  exteriorLabel: string;
  currentLabel: string;
  zones: PlaceLine[];
  otherZones: PlaceLine[];
  onExterior(): void;
  onPlace(line: PlaceLine): void;
  /** The three tile slots of a line, with the name each tile stands for. */
  tilesOf?(line: PlaceLine): ({ tile: PlaceTile; label: string } | null)[];
}

export function LevelSelector({ level, exteriorLabel, currentLabel, zones, otherZones, onExterior, onPlace, tilesOf }: LevelSelectorProps) {
  const t = useT();
  const section = (title: string, lines: PlaceLine[], id: string) =>
    lines.length > 0 && (
      <DropdownMenu.Group data-testid={`level-section-${id}`}>
        <DropdownMenu.Label className="pm-level-heading">
          {title} <span className="count">{lines.length}</span>
        </DropdownMenu.Label>
        {lines.map((line) => (
          <DropdownMenu.Item key={`${line.level}:${line.groupIds.join(",")}`} className="pm-level-line" data-testid="level-place" onSelect={() => onPlace(line)}>
            <span className="name">{line.name}</span>
            <span className="sub">{[line.entrances[0] ? cellLabel(...line.entrances[0]) : null, t("mapLevels.mapCount", { count: line.maps })].filter(Boolean).join(" · ")}</span>
            {tilesOf && (
              <span className="pm-place-tiles" data-testid="place-tiles">
                {tilesOf(line).map((slot, i) =>
                  slot ? (
                    <span key={i} className={`pm-place-tile ${slot.tile.kind}`} title={slot.label} aria-label={slot.label} role="img">
                      {slot.tile.kind === "category" ? (CATEGORY_GLYPH[slot.tile.key] ?? "•") : (slot.label.trim()[0] ?? "?").toUpperCase()}
                    </span>
                  ) : (
                    <span key={i} className="pm-place-tile empty" aria-hidden="true" />
                  ),
                )}
              </span>
            )}
          </DropdownMenu.Item>
        ))}
      </DropdownMenu.Group>
    );
  return (
    <nav className="pm-level-selector" aria-label={t("mapLevels.ariaLabel")} data-testid="level-selector">
      {level !== 0 && (
        <button type="button" data-testid="level-exterior" onClick={onExterior}>
          {exteriorLabel}
        </button>
      )}
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <button type="button" data-testid="level-menu">
            {currentLabel}
            {level !== 0 && <kbd>{t("common.escape")}</kbd>}
          </button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content className="pm-level-menu" sideOffset={10} data-testid="level-menu-list">
            {section(t("mapLevels.zones"), zones, "zones")}
            {section(t("mapLevels.otherZones"), otherZones, "other")}
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
    </nav>
  );
}
