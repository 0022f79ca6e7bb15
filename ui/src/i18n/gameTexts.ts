// The game's own texts (names of zones, items, monsters, dungeons…) by text id, read through
// `list_game_texts`: the rows with every language, the names in one language, and a hook that
// names ids in the interface language.
import { useEffect, useState } from "react";
import { backendApi } from "../api/backend";
import { useAppStore } from "../stores/app";

export type GameTextRow = { textId: number } & Record<string, unknown>;

/** A row's text in a language, French when it has none; "" without a row. */
export const textIn = (row: GameTextRow | undefined, locale: string): string => (row ? String(row[locale] || row.fr || "") : "");

/**
 * The rows of these ids, each asked once. A failure is not kept (the next caller asks again):
 * it is logged with `warning` when one is given, and thrown.
 */
export async function gameTextRows(ids: readonly number[], warning?: string): Promise<Map<number, GameTextRow>> {
  const wanted = [...new Set(ids)];
  if (wanted.length === 0) return new Map();
  try {
    const rows = await backendApi.listGameTexts(wanted);
    const out = new Map<number, GameTextRow>();
    for (const row of Array.isArray(rows) ? (rows as GameTextRow[]) : []) {
      const id = row?.textId;
      if (typeof id === "number" && Number.isSafeInteger(id)) out.set(id, row);
    }
    return out;
  } catch (err) {
    if (warning) console.warn(warning, err);
    throw err;
  }
}

/** The texts of these ids in a language (French when it has none); a failure gives none. */
export async function gameTextNames(ids: readonly number[], language: string): Promise<Map<number, string>> {
  const rows = await gameTextRows(ids).catch(() => new Map<number, GameTextRow>());
  const out = new Map<number, string>();
  const pick = (v: unknown): string | null => (typeof v === "string" && v.trim() !== "" ? v : null);
  for (const [id, row] of rows) {
    const value = pick(row[language]) ?? pick(row.fr);
    if (value !== null) out.set(id, value);
  }
  return out;
}

/** The texts of these ids in the interface language, read again when the ids or the language change. */
export function useGameTextMap(ids: readonly number[]): Map<number, string> {
  const locale = useAppStore((s) => s.locale);
  const [texts, setTexts] = useState<Map<number, string>>(() => new Map());
  const key = ids.join(",");
  useEffect(() => {
    let live = true;
    void gameTextNames(ids, locale).then((m) => live && setTexts(m));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, locale]);
  return texts;
}
