// The game's day for treasure hunts: it starts at 07:00 Paris time, daylight saving included, and
// the daily mark of an account says whether its hunt of the day is done.
const PARIS = new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/Paris", year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" });
const RESET_HOUR = 7;

/** The Paris wall clock of an instant, read as if it were UTC. */
function parisWall(ms: number): { y: number; m: number; d: number; asUtc: number } {
  const p = Object.fromEntries(PARIS.formatToParts(new Date(ms)).map((x) => [x.type, x.value]));
  const [y, m, d] = [Number(p.year), Number(p.month), Number(p.day)];
  return { y, m, d, asUtc: Date.UTC(y, m - 1, d, Number(p.hour), Number(p.minute), Number(p.second)) + (ms % 1000 + 1000) % 1000 };
}

/** The instant of 07:00 Paris on a Paris date (the month and day may overflow). */
function resetOn(y: number, m: number, d: number): number {
  const wall = Date.UTC(y, m - 1, d, RESET_HOUR);
  let guess = wall;
  // the offset at the guess; twice settles it, as 07:00 never falls in a clock change
  for (let i = 0; i < 2; i++) guess = wall - (parisWall(guess).asUtc - guess);
  return guess;
}

/** The start of the hunt day holding an instant. */
export function huntDayStart(ms: number): number {
  const { y, m, d } = parisWall(ms);
  const today = resetOn(y, m, d);
  return ms >= today ? today : resetOn(y, m, d - 1);
}

/** When the hunt day holding an instant ends: 07:00 Paris of the next date. */
export function nextHuntDay(ms: number): number {
  const { y, m, d } = parisWall(huntDayStart(ms));
  return resetOn(y, m, d + 1);
}

/** Whether a hunt stored as done at `doneAt` is done for the day of `now`. */
export const doneForTheDay = (doneAt: number | null, now: number): boolean => doneAt !== null && doneAt >= huntDayStart(now);

/**
 * The daily mark after `bot:hunt_day_done`: a win stores its time; a day without a hunt left
 * stores it only when the mark is not already in that hunt day.
 */
export function markAfterDayDone(held: number | null, event: { won: boolean; at: number }): number | null {
  if (event.won) return event.at;
  return held !== null && huntDayStart(held) === huntDayStart(event.at) ? held : event.at;
}

/** The stored mark of an account ("pellmora.hunt.doneAt.<account>"); unreadable counts as none. */
export const huntMarkKey = (account: string): string => `pellmora.hunt.doneAt.${account}`;
export function readHuntMark(account: string): number | null {
  try {
    const raw = localStorage.getItem(huntMarkKey(account));
    const n = raw === null ? NaN : Number(raw);
    return Number.isFinite(n) && raw!.trim() !== "" ? n : null;
  } catch {
    return null;
  }
}
export function writeHuntMark(account: string, at: number): void {
  try {
    localStorage.setItem(huntMarkKey(account), String(at));
  } catch {
    // the mark stays in memory
  }
}
