// The digit roll of the main values of the summary bands: when a value grows, each digit column
// spins through ten cells per rank from the left before landing on its digit; the value shakes
// when its unit changed, stays tinted until 780 ms and the roll is over at 1,300 ms; a gain shows
// a floating "+N" beside it.
import { useEffect, useRef, useState } from "react";

export const ROLL_TINT_MS = 780;
export const ROLL_DONE_MS = 1300;

export interface RollColumn {
  char: string;
  /** Digit columns: the cells spun through before landing, and how long the spin lasts. */
  cells?: number;
  durationMs?: number;
}

/** The columns of a shown text: digit column n (from the left, from 0) spins 10 × (1 + n) cells in round(340 + 440 × n / max(1, digits − 1)) ms. */
export function rollColumns(text: string): RollColumn[] {
  const digits = [...text].filter((c) => c >= "0" && c <= "9").length;
  let n = 0;
  return [...text].map((char) => {
    if (char < "0" || char > "9") return { char };
    const column = { char, cells: 10 * (1 + n), durationMs: Math.round(340 + (440 * n) / Math.max(1, digits - 1)) };
    n++;
    return column;
  });
}
const unitOf = (text: string) => text.replace(/[0-9]/g, "");

/** A value that rolls its digits when `value` grows (a rate: the first time it turns positive); an amount shows its gain. */
export function RollingValue({ text, value, rate = false, formatGain }: { text: string; value: number | null; rate?: boolean; formatGain?: (delta: number) => string }) {
  const before = useRef<{ value: number | null; text: string } | null>(null);
  const [roll, setRoll] = useState<{ at: number; shake: boolean; gain: number | null } | null>(null);
  const [phase, setPhase] = useState<"tint" | "settled" | null>(null);
  useEffect(() => {
    const prev = before.current;
    before.current = { value, text };
    if (!prev || value === null) return;
    const grew = rate ? (prev.value ?? 0) <= 0 && value > 0 : prev.value !== null && value > prev.value;
    if (!grew) return;
    setRoll({ at: Date.now(), shake: unitOf(prev.text) !== unitOf(text), gain: rate || prev.value === null ? null : value - prev.value });
    setPhase("tint");
    const tint = setTimeout(() => setPhase("settled"), ROLL_TINT_MS);
    const done = setTimeout(() => {
      setRoll(null);
      setPhase(null);
    }, ROLL_DONE_MS);
    return () => {
      clearTimeout(tint);
      clearTimeout(done);
    };
  }, [value, text, rate]);
  if (!roll) return <span className="stats-roll">{text}</span>;
  return (
    <span className={["stats-roll", "rolling", roll.shake ? "shake" : "", phase === "tint" ? "tint" : ""].filter(Boolean).join(" ")} aria-label={text} data-testid="stats-rolling">
      {rollColumns(text).map((c, i) =>
        c.cells === undefined ? (
          <span key={i} aria-hidden="true">
            {c.char}
          </span>
        ) : (
          <span key={`${roll.at}-${i}`} className="stats-roll-column" aria-hidden="true">
            <span className="stats-roll-strip" style={{ animationDuration: `${c.durationMs}ms`, ["--cells" as string]: c.cells }}>
              {Array.from({ length: c.cells }, (_, k) => (
                <span key={k}>{k % 10}</span>
              ))}
              <span>{c.char}</span>
            </span>
          </span>
        ),
      )}
      {roll.gain !== null && formatGain && <span className="stats-roll-gain">+{formatGain(roll.gain)}</span>}
    </span>
  );
}
