// Edge indicators: a round button at the edge of the map for each target outside the view (the
// player, the focused entity, a hovered panel point), its arrow turned towards the target. The
// player in another world or level gets a button pinned at the bottom-left corner that goes there.
import L from "leaflet";
import { useLayoutEffect, useState } from "react";
import { createPortal } from "react-dom";
import { useStore } from "zustand";
import { createStore } from "zustand/vanilla";
import { useT } from "../i18n";
import { cellCentre } from "./geometry";
import { edgeButton, type Insets } from "./placement";
import { hideTooltip, showTooltip } from "./tooltips";

/** The arrow sits this far out from the button's centre. */
export const EDGE_ARROW_PX = 30;

export interface EdgeTarget {
  cell: readonly [number, number];
  /** Who or what it points to (the tooltip's first line). */
  identity: string;
  /** A second line (for the player: the other world or level they are in). */
  detail?: string;
  player?: boolean;
  /** The player is in another world or level: the button is pinned and `onPinned` goes there. */
  pinned?: boolean;
  onPinned?(): void;
  /** Only the last known place is known. */
  lastPlace?: boolean;
}
interface EdgeState {
  targets: Record<string, EdgeTarget>;
  insets: Insets;
}
/** Targets by key, set by the layers and the screen around the map; the screen's insets. */
export const edgeTargets = createStore<EdgeState>(() => ({ targets: {}, insets: { top: 0, right: 0, bottom: 0, left: 0 } }));
export function setEdgeTarget(key: string, target: EdgeTarget | null): void {
  edgeTargets.setState((s) => {
    const targets = { ...s.targets };
    if (target) targets[key] = target;
    else delete targets[key];
    return { targets };
  });
}
export function setEdgeInsets(insets: Insets): void {
  edgeTargets.setState({ insets });
}

export interface PlayerWhereabouts {
  playerWorld: number | null;
  playerLevel: number;
  playerCell: readonly [number, number] | null;
}
/**
 * The player's edge target on the shown world and level: none while the player's world is unknown
 * (or no cell is known); pinned while the player is in another world or level.
 */
export function playerEdge(where: PlayerWhereabouts, shownWorld: number, shownLevel: number): { cell: readonly [number, number]; pinned: boolean } | null {
  if (where.playerWorld === null || !where.playerCell) return null;
  return { cell: where.playerCell, pinned: where.playerWorld !== shownWorld || where.playerLevel !== shownLevel };
}

/** Where the map must pan for a container point to come to the middle of the view within the insets. */
export function panOffset(point: { x: number; y: number }, view: { width: number; height: number }, insets: Insets): { x: number; y: number } {
  const cx = (insets.left + view.width - insets.right) / 2;
  const cy = (insets.top + view.height - insets.bottom) / 2;
  return { x: point.x - cx, y: point.y - cy };
}

/** The buttons of the shown map; hidden while a programmatic flight runs. */
export function EdgeIndicators({ map, flying }: { map: L.Map; flying: () => boolean }) {
  const t = useT();
  const { targets, insets } = useStore(edgeTargets);
  const [, setFrame] = useState(0);
  useLayoutEffect(() => {
    const bump = () => setFrame((n) => n + 1);
    map.on("move zoom zoomanim zoomend moveend resize viewreset", bump);
    return () => void map.off("move zoom zoomanim zoomend moveend resize viewreset", bump);
  }, [map]);
  useLayoutEffect(() => () => hideTooltip("edgeIndicator"), []);
  if (flying()) return null;
  const size = map.getSize();
  const view = { width: size.x, height: size.y };
  const buttons = Object.entries(targets).flatMap(([key, target]) => {
    const point = map.latLngToContainerPoint(cellCentre(target.cell[0], target.cell[1]));
    const b = edgeButton(point, view, insets, !!target.pinned);
    return b ? [{ key, target, b, point }] : [];
  });
  if (buttons.length === 0) return null;
  return createPortal(
    <div className="pm-edge-buttons">
      {buttons.map(({ key, target, b, point }) => {
        const shortcut = target.player ? t("playerPosition.shortcutRecenter") : t("edgeIndicator.shortcutRecenter");
        const go = () => {
          hideTooltip("edgeIndicator");
          if (target.pinned) return target.onPinned?.();
          const o = panOffset(point, view, insets);
          map.panBy([o.x, o.y]);
          map.fire("pm:userview");
        };
        const rad = (b.angleDeg * Math.PI) / 180;
        return (
          <button
            key={key}
            type="button"
            className={["pm-edge-button", target.player ? "player" : "", target.pinned ? "pinned" : "", target.lastPlace ? "last-place" : ""].join(" ")}
            data-testid={`edge-${key}`}
            data-pinned={b.pinned ? "true" : undefined}
            aria-label={target.player ? t("playerPosition.recenter") : target.identity}
            style={{ left: b.x, top: b.y }}
            onClick={go}
            onMouseEnter={() => showTooltip("edgeIndicator", { anchor: { x: b.x, y: b.y }, title: target.identity, lines: target.detail ? [target.detail] : [], body: <div className="pm-tip-shortcut"><span aria-hidden="true">🖱</span> {shortcut}</div>, offset: { x: 26, y: 26 }, aboveFirst: true })}
            onMouseLeave={() => hideTooltip("edgeIndicator")}
          >
            <span className="figure" aria-hidden="true">{target.player ? "🧍" : "◎"}</span>
            {!b.pinned && (
              <span className="arrow" aria-hidden="true" style={{ transform: `translate(${Math.cos(rad) * EDGE_ARROW_PX}px, ${Math.sin(rad) * EDGE_ARROW_PX}px) rotate(${b.angleDeg}deg)` }}>
                ➤
              </span>
            )}
          </button>
        );
      })}
    </div>,
    map.getContainer().parentElement ?? map.getContainer(),
  );
}
