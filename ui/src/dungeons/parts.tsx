// Small pieces the dungeon screens share: labels and the grade's skulls.
import { useT } from "../i18n";
import type { Label } from "./catalogue";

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

