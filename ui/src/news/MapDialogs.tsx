// The dialogs over the map: the welcome dialog when due, else the product news when idle.
import { lastActivityAt, useActivityTracker } from "../maintenance/activity";
import { isAppBusy } from "../maintenance/busy";
import { optionalOffer } from "../maintenance/optionalOffer";
import { useEffect, useRef, useState } from "react";
import { useAccountStore } from "../stores/account";
import { useAppStore } from "../stores/app";
import { useTutorialStore } from "../tutorials/store";
import { fetchNews, markSeen, mayShowNews, seenList, welcomeEligible, type NewsItem } from "./news";
import { NewsDialog } from "./NewsDialog";
import { WelcomeDialog, welcomeState, welcomeTimings } from "./WelcomeDialog";

export const newsTimings = { fetchMs: 1_800_000, checkMs: 5_000 };

export function MapDialogs() {
  useActivityTracker();
  const accountId = useAccountStore((s) => s.user?.id ?? null);
  const settled = useAppStore((s) => s.mapArrivalSettled);
  const shutdown = useAppStore((s) => s.maintenanceShutdown);
  const lang = useAppStore((s) => s.locale);
  const [welcomeOpen, setWelcomeOpen] = useState(false);
  const [welcomeShownHere, setWelcomeShownHere] = useState(false);
  const pending = useRef<NewsItem[]>([]);
  const [shown, setShown] = useState<NewsItem | null>(null);

  const eligible = welcomeEligible(localStorage, accountId, welcomeState.closed);
  useEffect(() => {
    if (!eligible || welcomeOpen) return;
    const timer = setTimeout(() => setWelcomeOpen(true), settled ? welcomeTimings.afterArrivalMs : welcomeTimings.latestMs);
    return () => clearTimeout(timer);
  }, [eligible, settled, welcomeOpen]);

  useEffect(() => {
    pending.current = [];
    setShown(null);
    if (!accountId) return;
    const fetchOnce = async () => {
      try {
        const items = await fetchNews();
        if (useAccountStore.getState().user?.id !== accountId) return;
        const seen = seenList(localStorage, accountId);
        pending.current = items.filter((i) => !seen.includes(i.key));
      } catch (err) {
        console.warn("⚠️ [productNews] relève des nouveautés impossible :", (err as Error).message);
      }
    };
    void fetchOnce();
    const fetcher = setInterval(fetchOnce, newsTimings.fetchMs);
    const checker = setInterval(() => {
      setShown((current) => {
        if (current) return current;
        const app = useAppStore.getState();
        const ok = mayShowNews({
          pending: pending.current.length,
          busy: isAppBusy() || !!app.maintenanceShutdown,
          screen: app.currentScreen,
          arrivalSettled: app.mapArrivalSettled,
          otherDialog: !!document.querySelector('[role="dialog"]') || optionalOffer.isActive(),
          welcomeDueOrShown: welcomeEligible(localStorage, accountId, welcomeState.closed) || welcomeState.closed.includes(accountId),
          lastActivityMs: lastActivityAt(),
          now: Date.now(),
        });
        return ok ? pending.current[0]! : null;
      });
    }, newsTimings.checkMs);
    return () => (clearInterval(fetcher), clearInterval(checker));
  }, [accountId]);

  if (shutdown || !accountId) return null;
  if (welcomeOpen && !welcomeShownHere)
    return (
      <WelcomeDialog
        accountId={accountId}
        onClose={(reason) => {
          setWelcomeOpen(false);
          setWelcomeShownHere(true);
          if (reason === "guided" && useAccountStore.getState().isAuthenticated) useTutorialStore.getState().start("menus");
        }}
      />
    );
  if (shown)
    return (
      <NewsDialog
        item={shown}
        lang={lang}
        onSeen={() => {
          markSeen(localStorage, accountId, shown.key);
          pending.current = pending.current.filter((i) => i !== shown);
          setShown(null);
        }}
      />
    );
  return null;
}
