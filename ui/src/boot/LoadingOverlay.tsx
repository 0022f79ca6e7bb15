// The full-window boot overlay: mascot, optional error, status text, progress and steps, retry.
import { useEffect, useState } from "react";
import { useT } from "../i18n";

export interface LoadingOverlayProps {
  progress: number;
  text?: string;
  sizeBadge?: string | null;
  errorTitle?: string;
  errorDesc?: string;
  steps?: { current: number; total: number };
  onRetry?: () => void;
}

export function LoadingOverlay({ progress, text, sizeBadge, errorTitle, errorDesc, steps, onRetry }: LoadingOverlayProps) {
  const t = useT();
  const [showRetry, setShowRetry] = useState(false);
  useEffect(() => {
    if (!onRetry) return setShowRetry(false);
    const timer = setTimeout(() => setShowRetry(true), 50);
    return () => clearTimeout(timer);
  }, [onRetry]);
  return (
    <div className="boot-overlay" data-testid="loading-overlay">
      <div className="glow" />
      <img className="mascot" src={onRetry ? "/status-broken.svg" : "/loader-gelee.svg"} alt="" width={112} height={112} />
      {errorTitle && <h2 className="error-title">{errorTitle}</h2>}
      {errorDesc && <p className="error-desc">{errorDesc}</p>}
      {text && (
        <div className="status" data-testid="overlay-text">
          {text}
          {sizeBadge && <span className="badge">{sizeBadge}</span>}
        </div>
      )}
      <div className="track">
        <div className="bar" style={{ width: `${Math.max(0, Math.min(100, progress))}%` }} />
      </div>
      {steps && steps.total > 0 && (
        <div className="dots">
          {Array.from({ length: steps.total }, (_, i) => (
            <span key={i} className={i + 1 < steps.current ? "dot done" : i + 1 === steps.current ? "dot current" : "dot"} />
          ))}
        </div>
      )}
      {onRetry && (
        <button type="button" className={showRetry ? "retry shown" : "retry"} onClick={onRetry}>
          {t("app.reload")}
        </button>
      )}
    </div>
  );
}
