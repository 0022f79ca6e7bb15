// The usage tab: a summary chart of the runs recorded on this computer, and the way to the
// statistics overlay.
import { useEffect, useState } from "react";
import { Bar, BarChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { formattingLocale, useT } from "../i18n";
import { useAppStore } from "../stores/app";
import { shortDuration } from "../stats/format";
import { recentSessionHistory } from "../stats/history";
import { openStats } from "../stats/open";
import { USAGE_DAYS, USAGE_ROWS, usageByDay, type UsageDay } from "./usage";

function UsageChart({ days }: { days: UsageDay[] }) {
  const t = useT();
  const locale = formattingLocale(useAppStore((st) => st.locale));
  const data = days.map((d) => ({ label: new Date(d.day).toLocaleDateString(locale, { weekday: "short", day: "numeric" }), hours: Math.round((d.playedS / 3600) * 10) / 10, playedS: d.playedS }));
  const totalS = days.reduce((a, d) => a + d.playedS, 0);
  const sessions = days.reduce((a, d) => a + d.sessions, 0);
  const summary = t("settings.usage.summary", { count: sessions, duration: shortDuration(t, totalS), days: USAGE_DAYS });
  return (
    <figure className="usage-chart" data-testid="usage-chart" data-sessions={sessions}>
      <figcaption>{summary}</figcaption>
      <div role="img" aria-label={`${t("settings.usage.chartTitle", { days: USAGE_DAYS })} — ${summary}`}>
        <ResponsiveContainer width="100%" height={160}>
          <BarChart data={data} margin={{ top: 8, right: 8, bottom: 0, left: 0 }}>
            <XAxis dataKey="label" tick={{ fill: "#9a9aae", fontSize: 11 }} interval="preserveStartEnd" />
            <YAxis tick={{ fill: "#9a9aae", fontSize: 11 }} width={44} tickFormatter={(v: number) => t("stats.durationShort.hours", { hours: v })} allowDecimals={false} />
            <Tooltip formatter={(_v, _n, item) => shortDuration(t, (item.payload as { playedS: number }).playedS)} contentStyle={{ background: "#17171f", border: "1px solid #2a2a36" }} />
            <Bar dataKey="hours" name={t("settings.usage.played")} fill="#4f8cff" isAnimationActive={false} />
          </BarChart>
        </ResponsiveContainer>
      </div>
    </figure>
  );
}

export function UsageTab() {
  const t = useT();
  // the last two weeks of this computer's runs (a failed read shows no chart)
  const [rows, setRows] = useState<Record<string, unknown>[] | null>(null);
  useEffect(() => {
    let live = true;
    recentSessionHistory(USAGE_ROWS).then(
      (read) => live && setRows(read as Record<string, unknown>[]),
      (err: unknown) => console.warn("⚠️ Résumé d'activité indisponible :", err),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <div className="settings-tab" data-testid="usage-tab">
      <section className="settings-section" aria-labelledby="usage-activity">
        <h3 id="usage-activity">{t("settings.usage.title")}</h3>
        <p className="muted">{t("settings.usage.description")}</p>
        {rows?.length === 0 && (
          <p className="muted" data-testid="usage-empty">
            {t("settings.usage.empty")}
          </p>
        )}
        {rows && rows.length > 0 && <UsageChart days={usageByDay(rows, Date.now())} />}
        <button type="button" data-testid="usage-open-stats" onClick={() => void openStats(null, t("stats.allSessions"), "global")}>
          {t("settings.usage.open")}
        </button>
      </section>
    </div>
  );
}
