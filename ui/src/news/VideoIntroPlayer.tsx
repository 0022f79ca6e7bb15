// The intro video: plays from its start point, zooms to cover the window at its drop point and
// stops at its end; a click or Space pauses, Escape or "Passer" ends, the sound can be toggled.
import { Pause, Play, Volume2, VolumeX } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { useT } from "../i18n";
import { sourcesOf, VideoController, VIDEOS, type VideoView } from "./video";

export function VideoIntroPlayer({ videoId, onDone, testId = "welcome-video" }: { videoId: string; onDone: () => void; testId?: string }) {
  const t = useT();
  const ref = useRef<HTMLVideoElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const controller = useRef<VideoController | null>(null);
  const doneRef = useRef(onDone);
  doneRef.current = onDone;
  const [view, setView] = useState<VideoView>({ muted: false, paused: true, started: false, progress: 0, dropped: false });
  const [cover, setCover] = useState<CSSProperties>({});
  const [sources] = useState(() => sourcesOf(videoId, window.innerWidth, window.devicePixelRatio || 1));
  const def = VIDEOS[videoId];

  useEffect(() => {
    const media = ref.current;
    if (!media || !def) return void doneRef.current();
    const c = new VideoController(media, def, () => doneRef.current(), setView);
    controller.current = c;
    c.start();
    return () => {
      c.dispose();
      // stop the download: no sources, element reset
      media.pause();
      for (const s of [...media.querySelectorAll("source")]) s.remove();
      media.removeAttribute("src");
      media.load();
    };
  }, [def]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && !e.repeat) {
        e.stopPropagation();
        controller.current?.skip();
      } else if (e.key === " " || e.code === "Space") {
        e.preventDefault();
        controller.current?.toggle();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  // at the drop point the video box zooms to cover the window (recomputed on resize)
  useLayoutEffect(() => {
    if (!view.dropped || !boxRef.current) return;
    const compute = () => {
      const el = boxRef.current;
      if (!el) return;
      el.style.transform = "none";
      const r = el.getBoundingClientRect();
      const scale = Math.max(window.innerWidth / r.width, window.innerHeight / r.height);
      const dx = window.innerWidth / 2 - (r.left + r.width / 2);
      const dy = window.innerHeight / 2 - (r.top + r.height / 2);
      el.style.transform = "";
      setCover({ transform: `translate(${dx}px, ${dy}px) scale(${scale})`, transition: "transform 900ms ease-in-out" });
    };
    compute();
    window.addEventListener("resize", compute);
    return () => window.removeEventListener("resize", compute);
  }, [view.dropped]);

  const lastSource = sources.length - 1;
  return (
    <div className={view.dropped ? "intro dropped" : "intro"} data-testid={testId}>
      <div className="video-box" ref={boxRef} style={cover}>
        <video ref={ref} playsInline preload="auto" onClick={() => controller.current?.toggle()}>
          {sources.map((s, i) => (
            <source key={s.src} src={s.src} type={s.type} onError={i === lastSource ? () => controller.current?.sourceFailed() : undefined} />
          ))}
        </video>
        {view.started && view.paused && view.progress < 1 && (
          <button type="button" className="video-resume" data-testid="video-resume" aria-label={t("welcomeDialog.video.resume")} onClick={() => controller.current?.play()}>
            <Play size={48} />
          </button>
        )}
      </div>
      <div className="video-controls">
        <div className="video-progress">
          <div className="bar" style={{ width: `${view.progress * 100}%` }} />
        </div>
        <button type="button" data-testid="video-pause" aria-label={view.paused ? t("welcomeDialog.video.resume") : "||"} onClick={() => controller.current?.toggle()}>
          {view.paused ? <Play size={16} /> : <Pause size={16} />}
        </button>
        <button type="button" data-testid="video-mute" aria-label={view.muted ? t("welcomeDialog.video.unmute") : t("welcomeDialog.video.mute")} title={view.muted ? t("welcomeDialog.video.unmute") : t("welcomeDialog.video.mute")} onClick={() => controller.current?.toggleMute()}>
          {view.muted ? <VolumeX size={16} /> : <Volume2 size={16} />}
        </button>
        <button type="button" data-testid="video-skip" onClick={() => controller.current?.skip()}>
          {t("welcomeDialog.video.skip")}
        </button>
      </div>
    </div>
  );
}
