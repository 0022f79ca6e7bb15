// One news item over the map; its button opens the link, dismissing marks it seen.
import { BarChart3, CalendarClock, Play, Radio, Route, ScrollText, Timer, type LucideIcon } from "lucide-react";
import { useState } from "react";
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { VideoIntroPlayer } from "./VideoIntroPlayer";
import { openExternal } from "../api/plugins";
import { useT } from "../i18n";
import { contentFor, localisedUrl, type NewsItem } from "./news";

/** Icons of the news features; any other name shows none. */
const FEATURE_ICONS: Record<string, LucideIcon> = { routes: Route, sessions: Timer, live: Radio, stats: BarChart3, schedule: CalendarClock, journal: ScrollText };

export function NewsDialog({ item, lang, onSeen }: { item: NewsItem; lang: string; onSeen: () => void }) {
  const t = useT();
  const c = contentFor(item, lang);
  const [playing, setPlaying] = useState(false);
  if (!c) return null;
  return (
    <DialogShell testId="news-dialog" onCancel={playing ? undefined : onSeen}>
        <span className="badge">{t("productNews.badge")}</span>
        <DialogTitle>{c.title}</DialogTitle>
        {playing && item.video ? (
          <VideoIntroPlayer videoId={item.video} testId="news-video" onDone={() => setPlaying(false)} />
        ) : item.video ? (
          <button type="button" className="video-still" data-testid="news-play" onClick={() => setPlaying(true)}>
            <Play size={32} /> {t("productNews.playVideo")}
          </button>
        ) : (
          c.imageUrl && <img src={c.imageUrl} alt="" style={{ maxWidth: "100%" }} onError={(e) => (e.currentTarget.style.display = "none")} />
        )}
        <p>{c.lead}</p>
        <div className="features">
          {(c.features ?? []).map((f, i) => {
            const Icon = FEATURE_ICONS[f.icon ?? ""];
            return (
              <div key={i} className="feature">
                {Icon ? <Icon size={18} aria-hidden /> : <span />}
                <div>
                  <b>{f.title}</b> {f.text}
                </div>
              </div>
            );
          })}
        </div>
        <div className="actions">
          <button type="button" onClick={onSeen} data-testid="news-dismiss">
            {t("common.close")}
          </button>
          <button
            type="button"
            data-testid="news-cta"
            onClick={() => {
              openExternal(localisedUrl(item.ctaUrl, lang)).catch((err: unknown) => console.warn("⚠️ [productNews] lien impossible à ouvrir :", err));
              onSeen();
            }}
          >
            {c.cta}
          </button>
        </div>
    </DialogShell>
  );
}
