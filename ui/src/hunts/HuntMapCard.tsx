// The hunt card's small map: the step's route, the walked maps, the leg under way with its
// origin and its target (the clue's rank, or a sword for the guardian) and the player. A past
// step the user picked is drawn from its last recorded state. During the final fight against the
// chest's guardian, the fight's tactical map takes the card's place (fading in).
import { useMemo } from "react";
import { useBotStore } from "../bot/store";
import { useT } from "../i18n";
import { useItemRefs } from "../stats/itemRefs";
import { LiveFightMap, useLiveJournal } from "../stats/LiveFightMap";
import { CELL_HEIGHT, CELL_WIDTH } from "../world/geometry";
import { useHuntBook } from "./huntBook";
import { huntMapView, rewardLines, type Point } from "./huntMap";
import { isHuntFinalFight, onFinalStep } from "./places";

/** The guardian drawn fallen once no monster stands. */
const GUARDIAN_FALLEN: readonly number[] = [7024];

const SX = CELL_WIDTH / 10, SY = CELL_HEIGHT / 10;
const px = ([x, y]: Point) => [(x + 0.5) * SX, (y + 0.5) * SY] as const;

export function HuntMapCard() {
  const t = useT();
  const book = useHuntBook((s) => s.book);
  const position = useBotStore((s) => s.playerPosition);
  const drawn = useMemo(() => {
    const held = book.held;
    if (!held) return null;
    const viewed = book.viewed !== null ? book.history[book.viewed] : undefined;
    const state = viewed ?? held;
    const player: Point | null = position ? [position.x, position.y] : null;
    const v = huntMapView(state, book.walked, player, !viewed);
    if (!v.centre) return null;
    const [cx, cy] = px(v.centre);
    const points = [...v.route, ...v.walked, ...(player ? [player] : [])].map(px);
    // a square view around the centre holding every point, with a cell of margin
    const half = Math.max(3, ...points.map(([x, y]) => Math.max(Math.abs(x - cx), Math.abs(y - cy)))) + 10;
    return { v, player, box: `${cx - half} ${cy - half} ${2 * half} ${2 * half}`, half, step: viewed ? book.viewed : null };
  }, [book, position]);
  const journal = useLiveJournal();
  const fight = !!book.held && book.viewed === null && onFinalStep(book.held) && isHuntFinalFight(journal?.fighters);
  if (fight) return <LiveFightMap testId="hunt-live-fight" fallenWhenCleared={GUARDIAN_FALLEN} />;
  if (!drawn) return null;
  const r = drawn.half / 14;
  const { v } = drawn;
  const label = drawn.step !== null ? t("hunt.map.pastStep", { rank: drawn.step }) : t("hunt.map.card");
  return (
    <figure className="hunt-live-map" data-testid="hunt-live-map" data-step={drawn.step ?? "current"}>
      <svg viewBox={drawn.box} role="img" aria-label={label}>
        {v.walked.map((p, i) => {
          const [x, y] = px(p);
          return <rect key={`w${i}`} className="walked" data-testid="hunt-map-walked" x={x - SX / 2} y={y - SY / 2} width={SX} height={SY} />;
        })}
        {v.route.length > 1 && <polyline className="route" data-testid="hunt-map-route" points={v.route.map((p) => px(p).join(",")).join(" ")} strokeWidth={r / 3} />}
        {v.route.map((p, i) => {
          const [x, y] = px(p);
          return <circle key={`r${i}`} className="clue" cx={x} cy={y} r={r / 2} />;
        })}
        {v.leg && (
          <g className="leg" data-testid="hunt-map-leg" data-rank={v.leg.rank} data-fight={v.leg.fight}>
            <line x1={px(v.leg.from)[0]} y1={px(v.leg.from)[1]} x2={px(v.leg.to)[0]} y2={px(v.leg.to)[1]} strokeWidth={r / 2} />
            <circle className="origin" cx={px(v.leg.from)[0]} cy={px(v.leg.from)[1]} r={r * 0.6} />
            <circle className="target" cx={px(v.leg.to)[0]} cy={px(v.leg.to)[1]} r={r} />
            <text x={px(v.leg.to)[0]} y={px(v.leg.to)[1]} fontSize={r * 1.2} textAnchor="middle" dominantBaseline="central">
              {v.leg.fight ? "⚔" : v.leg.rank}
            </text>
          </g>
        )}
        {drawn.player && !drawn.step && <circle className="player" data-testid="hunt-map-player" cx={px(drawn.player)[0]} cy={px(drawn.player)[1]} r={r * 0.7} />}
      </svg>
      <figcaption>{label}</figcaption>
    </figure>
  );
}

/** The chest's content: the first four items with their names and quantities, then "+N". */
export function HuntReward() {
  const t = useT();
  const reward = useHuntBook((s) => s.book.reward);
  const ids = useMemo(() => [...new Set(reward?.items.map((i) => i.itemId) ?? [])].sort((a, b) => a - b), [reward]);
  const { names } = useItemRefs(ids);
  if (!reward) return null;
  const { shown, more } = rewardLines(reward.items);
  return (
    <section className="hunt-reward" data-testid="hunt-reward" aria-label={t("hunt.summary.chest")}>
      <strong>
        {t("hunt.summary.chest")} · {t(reward.opened ? "hunt.summary.opened" : "hunt.summary.closed")}
      </strong>
      {shown.length > 0 && (
        <ul>
          {shown.map((item, i) => (
            <li key={i} data-testid="hunt-reward-item">
              {names.get(item.itemId) ?? t("stats.inventoryAxis.itemNumber", { id: item.itemId })} × {item.quantity}
            </li>
          ))}
          {more > 0 && <li data-testid="hunt-reward-more">+{more}</li>}
        </ul>
      )}
    </section>
  );
}
