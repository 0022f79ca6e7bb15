// Small pieces the dungeon screens share: game texts by id, labels, the grade's skulls.
import { useEffect, useState } from "react";
import { gameTexts } from "../bot/accessSteps";
import { i18n, useT } from "../i18n";
import { useAppStore } from "../stores/app";
import type { Label } from "./catalogue";

/** Game texts by id, fetched once per set of ids and language. */
export function useGameTextMap(ids: readonly number[]): Map<number, string> {
  const locale = useAppStore((s) => s.locale);
  const [texts, setTexts] = useState<Map<number, string>>(new Map());
  const key = ids.join(",");
  useEffect(() => {
    let live = true;
    void gameTexts(ids, i18n().language)
      .catch(() => new Map<number, string>())
      .then((m) => live && setTexts(m));
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, locale]);
  return texts;
}

export const labelText = (t: (k: string, v?: Record<string, unknown>) => string, l: Label): string => ("text" in l ? l.text : t(l.key, l.values));

/** Five skulls filled up to the grade, with its name and how it was given. */
export function GradeSkulls({ grade }: { grade: number | null }) {
  const t = useT();
  if (grade === null) return null;
  const label = t(`dungeon.difficulty.grade${grade}`);
  return (
    <span role="img" className="dungeon-grade" data-testid="dungeon-grade" data-grade={grade} title={`${t("dungeon.difficulty.title", { label })}\n${t("dungeon.difficulty.desc")}`} aria-label={t("dungeon.difficulty.title", { label })}>
      {[1, 2, 3, 4, 5].map((i) => (
        <span key={i} aria-hidden="true" className={i <= grade ? "skull on" : "skull"}>
          ☠
        </span>
      ))}
    </span>
  );
}

