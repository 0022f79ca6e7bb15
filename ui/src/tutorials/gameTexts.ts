// Game texts the tutorial cards name (a zone, a resource), in the interface language.
import { useEffect } from "react";
import { create } from "zustand";
import { backendApi } from "../api/backend";
import { useAppStore } from "../stores/app";

type Row = { textId: number } & Record<string, string | number>;
const useGameTextStore = create<{ rows: Record<number, Row> }>(() => ({ rows: {} }));
const asked = new Set<number>();

export function useGameTexts(ids: number[]): Record<number, string> {
  const rows = useGameTextStore((s) => s.rows);
  const locale = useAppStore((s) => s.locale);
  const key = ids.join(",");
  useEffect(() => {
    const missing = ids.filter((id) => !asked.has(id));
    if (missing.length === 0) return;
    for (const id of missing) asked.add(id);
    backendApi.listGameTexts(missing).then(
      (list: unknown) => {
        if (!Array.isArray(list)) return;
        useGameTextStore.setState((s) => ({ rows: { ...s.rows, ...Object.fromEntries((list as Row[]).map((r) => [r.textId, r])) } }));
      },
      () => missing.forEach((id) => asked.delete(id)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  const out: Record<number, string> = {};
  for (const id of ids) {
    const r = rows[id];
    const text = r ? String(r[locale] || r.fr || "") : "";
    if (text) out[id] = text;
  }
  return out;
}
